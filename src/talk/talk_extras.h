#pragma once
// The talk screen's helpers: the wallet's asset names, and translation
// through the product's web service (whose address is a setting, empty
// until the service exists: then nothing is sent).
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "base/result.h"

namespace qs::talk {

struct MyAssets {
  bool ok = true;
  std::optional<std::string> why;  // the node's text when it could not be asked
  std::vector<std::string> assets;  // byte order
};
const RecordForm<MyAssets>& record_form(Tag<MyAssets>);
MyAssets talk_my_assets();

// The service's base address ("https://host"), from QS_TRANSLATE_URL at
// start; empty by default.
std::string translate_service_base();
void set_translate_service_base(std::string base);

struct Translation {
  std::string translation;
};
const RecordForm<Translation>& record_form(Tag<Translation>);
// POST {text, to} to <base>/api/translate (20 s).
Result<Translation> talk_translate(const std::string& text, const std::string& to);

// Publishes {"from", "text"} (text trimmed) on a topic of the local IPFS
// daemon's publish-subscribe (20 s).
Status pubsub_send(const std::string& topic, const std::string& from, const std::string& text);

struct PubsubReady {
  bool ready = false;
  std::string how;  // what the owner can do; empty when ready
};
const RecordForm<PubsubReady>& record_form(Tag<PubsubReady>);
// Whether the daemon answers with publish-subscribe switched on (8 s).
PubsubReady pubsub_ready();

}  // namespace qs::talk
