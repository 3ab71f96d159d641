#pragma once
// Reading events back from every relay of the relay list at once: one
// request frame per read, each relay's EVENT frames until its EOSE or the
// deadline, then one list without copies, newest first.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"
#include "nostr/relay_list.h"

namespace qs::nostr {

// When a read must have ended, each relay's opening, request, reading and
// close included; a relay still out then gives nothing. By default the
// opening's limit and the reading's after the read starts.
using ReadDeadline = std::chrono::steady_clock::time_point;
ReadDeadline read_deadline_from(std::chrono::steady_clock::time_point start);

// One relay: the payloads of the subscription's EVENT frames in arrival
// order (at most 200), or why the relay could not be asked. Each step
// keeps its own limit, and all of them end by `by`.
Result<std::vector<Json>> query_one_relay(const std::string& url, const std::string& frame,
                                          const std::string& subscription,
                                          std::optional<ReadDeadline> by = std::nullopt);

// Relays that failed give nothing; every payload must be an object with a
// text `id` that matches the filter it was asked with and that
// event_from_json accepts (a relay's other signed events are not taken for
// what was asked); one copy per id (the earlier relay's, then the earlier
// frame's), newest first.
std::vector<Json> merge_relay_events(const std::vector<Result<std::vector<Json>>>& per_relay, const Json& filter);

// Events of the kinds carrying tag `tag` (one ASCII letter) with one of the
// values (the first 8 non-empty ones); `limit` clamped to 1..200 per relay.
// Subscription "t1".
Result<std::vector<Json>> query_events(const std::vector<int64_t>& kinds, const std::string& tag,
                                       const std::vector<std::string>& values, int64_t limit,
                                       Reach reach = Reach::every);
// The talk rooms' reads: the same routine, but while the shop's relay
// cannot read the posts it keeps, the read fails saying so (which file,
// and why) rather than answering without them.
Result<std::vector<Json>> read_room_events(const std::vector<int64_t>& kinds, const std::string& tag,
                                           const std::vector<std::string>& values, int64_t limit,
                                           Reach reach = Reach::every);

// {"events": [...]} written by the first 10 authors or mentioning the first
// 3 keys (64 hex digits each; other texts dropped), and tagged with one of
// `rooms` (event ids, checked by the caller); kind 30402 when no kind is
// given. Subscription "q1". Nothing is asked once `until` has passed (an
// Unavailable failure).
Result<Json> query_events_by_author(const std::vector<int64_t>& kinds, const std::vector<std::string>& authors,
                                    const std::vector<std::string>& mentioned,
                                    const std::vector<std::string>& rooms = {},
                                    std::optional<ReadDeadline> until = std::nullopt);

// The newest event of each of the first 50 keys among the kinds (only
// events that match the filter asked); nothing is asked when no key or no
// kind remains. Subscription "a1".
Result<std::vector<Json>> query_profiles(const std::vector<int64_t>& kinds, const std::vector<std::string>& authors,
                                         int64_t limit, Reach reach = Reach::every);

// Exactly 64 hex digits, either case.
bool public_key_text(const std::string& text);
// The first `count` texts that are public keys, unchanged; the rest of the
// list is not looked at once `count` have passed.
std::vector<std::string> first_keys(const std::vector<std::string>& texts, size_t count);

}  // namespace qs::nostr
