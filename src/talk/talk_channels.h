#pragma once
// The node's message channels on the owner's side: the channels the wallet
// may send on, subscribing, broadcasting a notice document through IPFS
// and "sendmessage", and the messages the node holds with their notices.
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::talk {

struct MyChannels {
  std::vector<std::string> channels;
};
const RecordForm<MyChannels>& record_form(Tag<MyChannels>);
// The roots of the owner tokens ("X!") the wallet holds, in the node's order.
Result<MyChannels> my_channels();

// "subscribetochannel" with `channel` + "!".
Status subscribe_owner_channel(const std::string& channel);

struct Broadcast {
  std::string txid;
  std::string cid;
};
const RecordForm<Broadcast>& record_form(Tag<Broadcast>);
// The notice document written pretty: {"quorn_notice": {version, title,
// body, image}}; a picture only for "Qm…" of at least 46 bytes.
std::string notice_document(const std::string& title, const std::string& body,
                            const std::optional<std::string>& image);
Result<Broadcast> broadcast_notice(const std::string& channel, const std::string& title, const std::string& body,
                                   const std::optional<std::string>& image);

struct InboxRow {
  Json channel;
  std::string cid;
  Json time;
  Json expires;
  Json notice;
};
const RecordForm<InboxRow>& record_form(Tag<InboxRow>);
struct Inbox {
  std::vector<InboxRow> messages;
};
const RecordForm<Inbox>& record_form(Tag<Inbox>);
// The node's first 40 messages, each notice read from the local gateway.
Result<Inbox> inbox();

}  // namespace qs::talk
