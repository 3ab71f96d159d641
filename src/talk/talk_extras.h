#pragma once
// The talk screen's helpers: the wallet's asset names, and translation
// through the product's web service (whose address is a setting, empty
// until the service exists: then nothing is sent).
#include <optional>
#include <string>
#include <string_view>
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

// Whether a post can be translated here: only once the service's address
// is set (QS_TRANSLATE_URL), without which nothing is sent.
struct TranslateReady {
  bool ready = false;
};
const RecordForm<TranslateReady>& record_form(Tag<TranslateReady>);
TranslateReady talk_translate_ready();

struct Translation {
  std::string translation;
};
const RecordForm<Translation>& record_form(Tag<Translation>);
// POST {text, to} to <base>/api/translate (20 s).
Result<Translation> talk_translate(const std::string& text, const std::string& to);

// Publishes {"from", "text"} (text trimmed) on a topic of the local IPFS
// daemon's publish-subscribe (20 s).
Status pubsub_send(const std::string& topic, const std::string& from, const std::string& text);

// Publish-subscribe off: where the owner switches it on (the IPFS
// settings of the assets screen write Pubsub.Enabled).
inline constexpr std::string_view kPubsubOffText =
    "IPFS 파일창고의 서버끼리 대화가 꺼져 있습니다. 자산 → IPFS 파일창고 설정 → 세부 설정에서 「서버끼리 대화」를 "
    "켜고 IPFS 파일창고를 다시 시작해 주세요.";

struct PubsubReady {
  bool ready = false;
  std::string how;  // what the owner can do; empty when ready
};
const RecordForm<PubsubReady>& record_form(Tag<PubsubReady>);
// Whether the daemon answers with publish-subscribe switched on (8 s).
PubsubReady pubsub_ready();

}  // namespace qs::talk
