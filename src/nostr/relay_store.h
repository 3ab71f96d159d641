#pragma once
// What the local relay keeps and what it takes in: the post store (shop
// posts, kept in "relay-events.json" and its journal across restarts, at
// most 5,000), the channel store (phone-channel messages, in memory, 24
// hours, at most 2,000) and the live feed that tells each open relay
// connection of every event newly taken in that it wants.
//
// Events are held as shared immutable values in the form they arrived, so
// queries, live delivery and the save pass pointers around and never copy
// an event. Each store has one lock, held for one operation only (queries
// share it; changes hold it alone); no operation holds both.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "records/event_checks.h"

namespace qs::nostr {

struct RelayVerdict {
  bool accepted = false;
  std::string message;  // empty: taken in as new
};

// The desk side of the phone channel, filled by the pairing. Until then no
// room is allowed, and no event is a channel message.
struct PhoneChannelHooks {
  // The room is one the desk serves now.
  std::function<bool(std::string_view room)> room_allowed;
  // The event is a well-formed channel message whose id and signature verify.
  std::function<bool(const Json& event)> channel_event_ok;
  // The desk's handling of one message, run in a task of its own.
  std::function<void(const Json& event, int64_t now)> handle_channel_event;
};
void set_phone_channel_hooks(PhoneChannelHooks hooks);
bool relay_room_allowed(std::string_view room);

// ---- the live feed: a backlog of 256 per listener, the oldest lost first.
class LiveListener {
 public:
  explicit LiveListener(std::function<void()> wake) : wake_(std::move(wake)) {}
  // What was sent since the last take, oldest first.
  std::vector<HeldEvent> take();
  // Events lost so far because the backlog was full.
  uint64_t lost() const;
  // From now on only events matching one of the filters are queued and
  // wake the listener (every event until this is first called), so an
  // event costs nothing to a connection that does not want it.
  void want(std::shared_ptr<const std::vector<Json>> filters);

 private:
  friend void relay_live_send(const HeldEvent& event);
  void push(const HeldEvent& event);
  mutable std::mutex mu_;
  std::deque<HeldEvent> backlog_;
  uint64_t lost_ = 0;
  std::shared_ptr<const std::vector<Json>> wanted_;
  std::function<void()> wake_;
};
inline constexpr size_t kLiveBacklog = 256;
// How long the channel store keeps a message, in seconds.
inline constexpr int64_t kChannelKeepSeconds = 86'400;

// `wake` is called (from the sending thread) after each event is queued.
std::shared_ptr<LiveListener> relay_live_listen(std::function<void()> wake);
// After this returns no wake of the listener runs or will run.
void relay_live_unlisten(const std::shared_ptr<LiveListener>& listener);
void relay_live_send(const HeldEvent& event);

// ---- admission
// Into the channel store (older than 24 hours pruned first, a known id
// dropped silently, 2,000 at most) and onto the live feed.
void relay_store_event(const HeldEvent& event);
// A phone-channel message (kind 42 in an allowed room): stored, handed to
// the desk, answered; nothing for any other event.
std::optional<RelayVerdict> relay_accept_event(const HeldEvent& event);
// A shop post: kind, lower-case forms and signature, size, topic or shape,
// time, then stored. Of two addressable versions of one time the lower id
// is kept. Past the cap the earliest admitted goes, this computer's own
// posts (`own`) last. It announces nothing itself; the change waits for the
// next save pass.
RelayVerdict relay_accept_shop_post(const HeldEvent& event, bool own = false);

// ---- queries: matches of at least one filter, each once, in store order.
bool event_matches_any(const Json& event, const std::vector<Json>& filters);
std::vector<HeldEvent> relay_query_posts_for_tests(const std::vector<Json>& filters);
// The newest `limit` posts the filter matches, newest first and of one time
// the lowest id first: found through the store's indexes, read no further
// than the limit, under a lock queries share.
std::vector<HeldEvent> relay_query_newest_posts(const Json& filter, size_t limit);
// Channel events whose created_at is at least `cutoff`.
std::vector<HeldEvent> relay_query_channel(const std::vector<Json>& filters, int64_t cutoff);

// The second element of the first tag when it is a text, else "".
std::string first_tag_value(const Json& event);

// ---- the file
// "relay-events.json" of the data folder: its "events" as they are; missing
// gives none. A file that cannot be read, is not JSON or has no array
// "events" is moved aside as "relay-events.json.bad-<unix>" (logged) and
// gives none.
//
// One pass of the save loop, also run by an admission before it answers:
// the changes since the last pass appended to "relay-events.journal" while
// that stays smaller than the file, else the whole list written through the
// atomic writer (compact {"events":[...]}, with "own":[ids] when this
// computer posted any) and the journal removed. True when written.
bool relay_save_once();
// Every interval (5 s) for the life of the process.
void relay_save_loop();
void set_relay_save_interval_for_tests(std::chrono::milliseconds interval);

// The number of shop posts, loading the store first; when there is no file
// yet, the next pass writes it. Nothing else is written for a read.
size_t relay_post_count_for_status();

// While "relay-events.json" or its journal is there but cannot be read,
// the store holds none of their posts (and takes none): the file's name
// and the system's reason ("relay-events.json: ..."), loading the store
// first; nothing once they read.
std::optional<std::string> relay_store_unread();
// What the owner's screens say of it: "가게 릴레이가 저장된 글을 읽지
// 못합니다 (<why>)".
std::string shop_relay_unread_text(std::string_view why);
// Whether the store keeps events of the kind as shop posts.
bool relay_shop_post_kind(int64_t kind);

// Empties both stores (not loaded again until next use) and the flag.
void reset_relay_stores_for_tests();

}  // namespace qs::nostr
