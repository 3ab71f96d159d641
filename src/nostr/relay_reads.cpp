/*
 * Asks several relays the same question at once and turns their answers into one checked list. A
 * query trims its inputs, builds one filter, wraps it in a REQ frame and hands it with a single
 * deadline to ask_every_relay, which runs query_one_relay for each relay. The same filter is then
 * applied again to what came back, since a relay may send something else. A relay that fails
 * counts as one that had nothing, so a read in which all of them fail still succeeds with an empty
 * list.
 */
#include "nostr/relay_reads.h"

#include <algorithm>
#include <future>
#include <map>
#include <string_view>
#include <unordered_set>

#include "base/json.h"
#include "nostr/events.h"
#include "nostr/relay_list.h"
#include "nostr/relay_socket.h"
#include "nostr/relay_store.h"
#include "nostr/relay_tasks.h"
#include "records/json_members.h"
#include "records/list_filters.h"
#include "records/orderings.h"

namespace qs::nostr {

namespace {

using Clock = std::chrono::steady_clock;

// Counts only payloads kept for the subscription; skipped frames do not use it up, and for those
// the deadline is the bound.
constexpr size_t kMaxPayloads = 200;
// A read whose time had all gone before it could ask.
constexpr std::string_view kNoTimeLeftText = "릴레이 읽기가 밀려 있습니다. 잠시 뒤 다시 해 주세요.";

// Zero and negative limits become 1 rather than a default: -5 asks for 1, 500 asks for 200.
int64_t clamp_limit(int64_t limit) { return std::clamp<int64_t>(limit, 1, 200); }

// A relay's exchange still out this long after the read's deadline, by
// which its own waits have ended, gives nothing: a task the blocking pool
// started late ends by itself.
constexpr auto kLateGrace = std::chrono::milliseconds(500);
constexpr std::string_view kLateText = "연결이 오래 걸립니다";

// Shared by the tasks through a shared_ptr, so one given up as late can still read it after
// ask_every_relay has returned.
struct AskContext {
  std::string subscription;
  ReadDeadline by;
};

// Every relay of the reach at once with the same frame, all by `by`.
std::vector<Result<std::vector<Json>>> ask_every_relay(const std::string& frame, const std::string& subscription,
                                                       ReadDeadline by, Reach reach = Reach::every) {
  const std::vector<std::string> relays = relays_of(reach);
  auto context = std::make_shared<const AskContext>(AskContext{subscription, by});
  auto tasks = per_relay_tasks(relays, frame, context, [](std::string url, std::string text, auto ask) {
    return query_one_relay(url, text, ask->subscription, ask->by);
  });
  std::vector<Result<std::vector<Json>>> out;
  out.reserve(tasks.size());
  for (auto& t : tasks) {
    // Every wait is until the same instant, so waits do not add up: three stuck relays cost the
    // deadline plus 500 ms once, not three times.
    if (t.wait_until(by + kLateGrace) != std::future_status::ready) {
      out.emplace_back(fail(std::string(kLateText)));
      continue;
    }
    // get() rethrows what the task threw; caught here, it costs that relay's answer and not the
    // others'.
    try {
      out.push_back(t.get());
    } catch (const std::exception& e) {
      out.emplace_back(fail(std::string("연결 실패: ") + e.what()));
    }
  }
  return out;
}

// The filter comes by value because callers still need their own copy to check the answers.
std::string request_frame(const std::string& subscription, Json filter) {
  Json frame = Json::array();
  frame.push_back("REQ");
  frame.push_back(subscription);
  frame.push_back(std::move(filter));
  return json_write(frame);
}

}  // namespace

ReadDeadline read_deadline_from(std::chrono::steady_clock::time_point start) {
  const RelayClientSettings settings = relay_client_settings();
  return start + settings.query_open + settings.query_read;
}

bool public_key_text(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::vector<std::string> first_keys(const std::vector<std::string>& texts, size_t count) {
  std::vector<std::string> out;
  for (const std::string& t : texts) {
    // Tested before each text, so a count of 0 gives an empty list.
    if (out.size() == count) break;
    // Letter case is kept and repeats are not dropped: the same key given twice takes two of the
    // `count` places.
    if (public_key_text(t)) out.push_back(t);
  }
  return out;
}

Result<std::vector<Json>> query_one_relay(const std::string& url, const std::string& frame,
                                          const std::string& subscription, std::optional<ReadDeadline> by) {
  const RelayClientSettings settings = relay_client_settings();
  std::chrono::milliseconds open_limit = settings.query_open;
  if (by) {
    // Rounded up so that a remaining 0.4 ms does not become 0. With a limit of 5000 ms, 3000 ms
    // left gives 3000, and a deadline already 20 ms past gives 1. query_open must be at least 1
    // ms, since std::clamp needs its bounds in order.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*by - Clock::now());
    open_limit = std::clamp(left, std::chrono::milliseconds(1), open_limit);
  }
  auto opened = RelaySocket::open(url, open_limit);
  if (!opened) return std::move(opened).take_error();
  RelaySocket& socket = **opened;
  if (Status sent = socket.send_text(frame, by); !sent) return fail("보내지 못했습니다: " + sent.message());
  // The reading time starts once the request is sent. It is a fixed instant, so a relay that keeps
  // sending frames cannot extend it.
  auto deadline = Clock::now() + settings.query_read;
  if (by) deadline = std::min(deadline, *by);
  std::vector<Json> collected;
  using Kind = RelaySocket::Incoming::Kind;
  while (collected.size() < kMaxPayloads) {
    RelaySocket::Incoming in = socket.receive(deadline);
    if (in.kind == Kind::other) continue;
    // The end of the connection or of the time is no failure here: what was collected so far is
    // returned as the answer.
    if (in.kind != Kind::text) break;
    auto message = json_parse(in.text);
    if (!message || !message->is_array() || message->empty()) continue;
    const Json& m = *message;
    const std::string* verb = json_text(&m[0]);
    if (verb == nullptr) continue;
    const std::string* about = m.size() >= 2 ? json_text(&m[1]) : nullptr;
    const bool ours = about != nullptr && *about == subscription;
    if (*verb == "EOSE" && ours) break;

    // The move comes last because `m`, `verb` and `about` all point into the same message.
    if (*verb == "EVENT" && ours && m.size() >= 3) collected.push_back(std::move((*message)[2]));
  }
  socket.close(by);
  return collected;
}

std::vector<Json> merge_relay_events(const std::vector<Result<std::vector<Json>>>& per_relay, const Json& filter) {
  std::vector<Json> merged;
  std::unordered_set<std::string> seen;
  for (const auto& relay : per_relay) {
    if (!relay) continue;
    for (const Json& payload : *relay) {
      const std::string* id = member_str(payload, "id");
      if (id == nullptr || !payload.is_object() || seen.contains(*id)) continue;
      if (!event_matches_filter(payload, filter) || !event_from_json(payload)) continue;
      // An id is marked only once its payload has passed, so a bad copy from one relay does not
      // hide a good one from the next.
      seen.insert(*id);
      merged.push_back(payload);
    }
  }
  sort_by_created_at(merged);
  return merged;
}

// The limit holds per relay, not for the merged list: three relays asked for 50 each can give 150
// different events.
Result<std::vector<Json>> query_events(const std::vector<int64_t>& kinds, const std::string& tag,
                                       const std::vector<std::string>& values, int64_t limit, Reach reach) {
  if (kinds.empty()) return fail("무엇을 읽을지 알려 주세요.");
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (tag.size() != 1 || !letter(tag[0])) return fail("태그가 올바르지 않습니다.");
  std::vector<std::string> kept;
  for (const std::string& v : values) {
    // Empty values take no place: of ten values whose first two are empty, the other eight are all
    // kept.
    if (kept.size() == 8) break;
    if (!v.empty()) kept.push_back(v);
  }
  if (kept.empty()) return fail("무엇으로 좁힐지 알려 주세요.");
  Json filter = Json::object();
  filter["kinds"] = json_array_of_i64s(kinds);
  filter["#" + tag] = json_array_of_strings(kept);
  filter["limit"] = clamp_limit(limit);
  // A fixed subscription name is enough, as query_one_relay opens a connection of its own for each
  // request.
  const std::string frame = request_frame("t1", filter);
  return merge_relay_events(ask_every_relay(frame, "t1", read_deadline_from(Clock::now()), reach), filter);
}

Result<std::vector<Json>> read_room_events(const std::vector<int64_t>& kinds, const std::string& tag,
                                           const std::vector<std::string>& values, int64_t limit, Reach reach) {
  if (const std::optional<std::string> unread = relay_store_unread()) return fail(shop_relay_unread_text(*unread));
  return query_events(kinds, tag, values, limit, reach);
}

Result<Json> query_events_by_author(const std::vector<int64_t>& kinds, const std::vector<std::string>& authors,
                                    const std::vector<std::string>& mentioned, const std::vector<std::string>& rooms,
                                    std::optional<ReadDeadline> until) {
  const std::vector<std::string> by = first_keys(authors, 10);
  const std::vector<std::string> about = first_keys(mentioned, 3);
  // Tested after first_keys, so a list holding only malformed keys counts as none given.
  if (by.empty() && about.empty() && rooms.empty()) return fail(ErrorKind::BadInput, "누구 글인지 알려 주세요.");
  Json filter = Json::object();
  filter["kinds"] = kinds.empty() ? json_array_of_i64s({30402}) : json_array_of_i64s(kinds);
  filter["limit"] = 200;
  // The members of a Nostr filter must all hold, so authors, mentions and rooms given together
  // narrow the read.
  if (!by.empty()) filter["authors"] = json_array_of_strings(by);
  if (!about.empty()) filter["#p"] = json_array_of_strings(about);
  if (!rooms.empty()) filter["#e"] = json_array_of_strings(rooms);
  const ReadDeadline end = until ? *until : read_deadline_from(Clock::now());
  if (Clock::now() >= end) return fail(ErrorKind::Unavailable, std::string(kNoTimeLeftText));
  const std::string frame = request_frame("q1", filter);
  Json out = Json::object();
  out["events"] = json_array_of_values(merge_relay_events(ask_every_relay(frame, "q1", end), filter));
  return out;
}

Result<std::vector<Json>> query_profiles(const std::vector<int64_t>& kinds, const std::vector<std::string>& authors,
                                         int64_t limit, Reach reach) {
  const std::vector<std::string> keys = first_keys(authors, 50);
  // Unlike query_events, having nothing to ask for is an empty success here.
  if (keys.empty() || kinds.empty()) return std::vector<Json>{};
  Json filter = Json::object();
  filter["kinds"] = json_array_of_i64s(kinds);
  filter["authors"] = json_array_of_strings(keys);
  // One limit covers all keys together: with 50 keys and a limit of 10, some keys may get no
  // event.
  filter["limit"] = clamp_limit(limit);
  const std::string frame = request_frame("a1", filter);
  // The newest of each key, the earlier relay's (and frame's) on a tie.
  std::map<std::string, Json> newest;
  for (const auto& relay : ask_every_relay(frame, "a1", read_deadline_from(Clock::now()), reach)) {
    if (!relay) continue;
    for (const Json& e : *relay) {
      const std::string* key = member_str(e, "pubkey");
      const std::optional<int64_t> at = member_i64(e, "created_at");
      if (!e.is_object() || key == nullptr || !at || !event_matches_filter(e, filter) || !event_from_json(e)) continue;
      auto it = newest.find(*key);
      if (it == newest.end())
        newest.emplace(*key, e);
      else if (*member_i64(it->second, "created_at") < *at)
        it->second = e;
    }
  }
  std::vector<Json> out;
  out.reserve(newest.size());
  // The result is in key order, that of the map, not newest first.
  for (auto& [key, e] : newest) out.push_back(std::move(e));
  return out;
}

}  // namespace qs::nostr
