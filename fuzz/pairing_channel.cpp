// The pairing channel's readers on any text a paired phone or a relay may
// send: the channel message of either side, the sealed kind-42 event that
// carries it, and the desk's decision on a phone's request under its
// permissions. Nothing crashes; a message that reads is built again from
// its members; a message sealed here in a room opens there to the same
// message; a request is never allowed under permissions that do not read.
//
// Input: one byte that picks the reader (0 a message from the phone, 1 from
// the desk, 2 either, 3 a sealed event, 4 [perms, type, body, sats counted
// today]), then the JSON text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "check.h"
#include "crypto/ec.h"
#include "pairing/channel_messages.h"
#include "pairing/sealed_events.h"
#include "pairing/wire_rules.h"

namespace {

using namespace qs::pairing;
using qs::Json;

constexpr int64_t kNow = 1'700'000'000'999;

const RoomKey& room() {
  static const RoomKey r = [] {
    RoomKey out;
    out.room = std::string(64, 'd');
    for (int i = 0; i < 32; ++i) out.key[i] = static_cast<uint8_t>(0x40 + i);
    return out;
  }();
  return r;
}

const EventSigner& signer() {
  static const EventSigner s = [] {
    EventSigner out;
    for (int i = 0; i < 32; ++i) out.secret[i] = static_cast<uint8_t>(i + 1);
    out.pubkey = lower_hex_of(*qs::schnorr_pubkey(out.secret.view()));
    return out;
  }();
  return s;
}

void message(const Json& m, MessageDirection direction) {
  if (!parse_channel_message(m, direction).ok() || m.size() != 6) return;
  for (const char* name : {"v", "seq", "ts"})
    if (!m[name].is_number_integer()) return;
  const auto built = build_channel_message(m["t"].get<std::string>(), m["id"].get<std::string>(),
                                           m["seq"].get<int64_t>(), m["ts"].get<int64_t>(), m["body"]);
  qs::fuzz::check(built.ok(), "a message that reads is built from its members");
  qs::fuzz::check(nlohmann::json::parse(qs::json_write(*built)) == nlohmann::json::parse(qs::json_write(m)),
                  "the built message is the one read");
}

void sealed(const Json& value) {
  (void)parse_channel_event(value);
  (void)open_channel_event(room(), value);
  FixedRandomness fixed;
  fixed.nonce.fill(7);
  fixed.aux.fill(9);
  const auto event = seal_channel_event(room(), signer(), value, kNow, fixed);
  if (!event.ok()) return;
  const auto opened = open_channel_event(room(), channel_event_json(*event));
  qs::fuzz::check(opened.ok(), "what is sealed in a room opens there");
  qs::fuzz::check(qs::json_write(opened->message) == qs::json_write(value), "it opens to the message sealed");
}

void request(const Json& v) {
  if (!v.is_array() || v.size() != 4 || !v[1].is_string() || !v[3].is_number_integer()) return;
  const auto sats = v[3].get<int64_t>();
  if (sats < 0 || sats > qs::Amount::kMaxSats) return;
  const RequestDecision d = decide_phone_request(v[0], v[1].get<std::string>(), v[2], qs::Amount::from_sats(sats));
  qs::fuzz::check(!d.allowed || perms_valid(v[0]), "nothing is allowed under permissions that do not read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto value = qs::json_parse(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (!value) return 0;
  switch (data[0] % 5) {
    case 0: message(*value, MessageDirection::FromPhone); break;
    case 1: message(*value, MessageDirection::FromDesk); break;
    case 2: message(*value, MessageDirection::Either); break;
    case 3: sealed(*value); break;
    case 4: request(*value); break;
  }
  return 0;
}
