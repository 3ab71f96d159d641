// The Nostr event readers on any text a relay or a phone may send: the
// check of an event read from anywhere (id and signature), the rules an
// event must meet before it leaves this computer, its canonical text and
// the relay filter test. Nothing crashes; an event's members, signed here,
// give an event that checks and whose canonical text differs from the
// original's only by its author; a filter with no conditions matches every
// event.
//
// Input: one byte that picks the reader (0 the event, 1 [event, filter]),
// then the JSON text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json.h"
#include "check.h"
#include "nostr/events.h"

namespace {

using qs::Json;

constexpr int64_t kNow = 1'700'000'000;

const std::array<uint8_t, 32>& key() {
  static const std::array<uint8_t, 32> k = [] {
    std::array<uint8_t, 32> out;
    out.fill(1);
    return out;
  }();
  return k;
}

void event(const Json& e) {
  (void)qs::nostr::event_from_json(e);
  (void)qs::nostr::check_event_json(e);
  (void)qs::nostr::canonical_event_text(e);
  if (!e.is_object()) return;
  const auto member = [&](const char* name) { return e.contains(name) ? e[name] : Json(); };
  const Json kind = member("kind"), created = member("created_at"), tags = member("tags"), content = member("content");
  const auto int64 = [](const Json& v) {
    return v.is_number_integer() && !(v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX));
  };
  if (!int64(kind) || !int64(created) || !tags.is_array() || !content.is_string()) return;
  auto signed_event =
      qs::nostr::sign_nostr_event(key(), kind.get<int64_t>(), tags, content.get<std::string>(), created.get<int64_t>());
  if (!signed_event) return;
  qs::fuzz::check(qs::nostr::event_from_json(*signed_event), "an event signed here checks");
  Json same_author = e;
  same_author["pubkey"] = (*signed_event)["pubkey"];
  qs::fuzz::check(qs::nostr::canonical_event_text(same_author) == qs::nostr::canonical_event_text(*signed_event),
                  "the signed event's canonical text is the original's under its author");
}

void filter(const Json& pair) {
  if (!pair.is_array() || pair.size() != 2) return;
  (void)qs::nostr::event_matches_filter(pair[0], pair[1]);
  qs::fuzz::check(qs::nostr::event_matches_filter(pair[0], Json::object()), "an empty filter matches every event");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const bool clock_set = [] {
    qs::set_test_clock_ms(kNow * 1000);
    return true;
  }();
  (void)clock_set;
  const auto value = qs::json_parse(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (!value) return 0;
  if (data[0] % 2 == 0)
    event(*value);
  else
    filter(*value);
  return 0;
}
