#pragma once
// Sending one signed event to every relay of the relay list at the same
// time, and the answer of each.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::nostr {

// The answer of a publish: the relays that took the event and why the
// others did not, each in relay-list order.
struct RelayRefusal {
  std::string relay;
  std::string why;
};
const RecordForm<RelayRefusal>& record_form(Tag<RelayRefusal>);
struct PublishOutcome {
  std::vector<std::string> ok;
  std::vector<RelayRefusal> failed;
};
const RecordForm<PublishOutcome>& record_form(Tag<PublishOutcome>);

// The event passes check_event_json, goes as ["EVENT", event] to every
// relay at once, and the answer names the relays that took it and those
// that did not, both in relay-list order. When no relay accepted: "3곳 모두
// 받지 않았습니다. …" with the last relay's reason. The check's message
// when it refuses, and then no relay is contacted. `extra_kinds` are
// admitted beside the relayed kinds (the map's own events).
Result<PublishOutcome> publish_event(const Json& event, std::span<const int64_t> extra_kinds = {});

// The shop's own relay first, for what the owner posts: once it took the
// event, that is the answer (`outside` the public relays still being sent
// it, beside the caller, their answers kept by the event's id for
// outside_sent). When it did not, or when too many events are still going
// out, every relay's answer is waited for and the outcome is publish_event's.
struct ShopFirstOutcome {
  PublishOutcome sent;
  uint32_t outside = 0;
};
Result<ShopFirstOutcome> publish_event_shop_first(const Json& event);

// What the public relays did with an event sent beside its post: how many
// were sent it, took it and refused it so far, and their reasons, each
// once, in the order they came (no addresses).
struct OutsideSent {
  bool done = false;
  uint32_t relays = 0;
  uint32_t took = 0;
  uint32_t refused = 0;
  std::vector<std::string> why;
};
const RecordForm<OutsideSent>& record_form(Tag<OutsideSent>);
// The last events sent out are kept (a few dozen); an older or unknown id
// fails.
Result<OutsideSent> outside_sent(const std::string& id);

// One relay: nothing when it accepted, else the reason.
std::optional<std::string> publish_to_relay(const std::string& url, const std::string& frame);

}  // namespace qs::nostr
