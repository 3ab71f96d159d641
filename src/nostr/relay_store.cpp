#include "nostr/relay_store.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/clock.h"
#include "base/files.h"
#include "base/files_streamed.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "home/paths.h"
#include "nostr/events.h"
#include "records/json_members.h"
#include "runtime/runtime.h"

namespace qs::nostr {

namespace {

constexpr size_t kMaxPosts = 5'000;
constexpr size_t kMaxChannelEvents = 2'000;
constexpr size_t kMaxPostBytes = 32'768;
constexpr int64_t kFutureSlack = 900;
constexpr int64_t kOldest = 7'776'000;  // 90 days
constexpr std::string_view kFileName = "relay-events.json";

constexpr std::string_view kShopOnlyText = "이 릴레이는 가게 글만 받습니다";
constexpr std::string_view kBadSignatureText = "invalid: 서명이 맞지 않습니다";
constexpr std::string_view kOffTopicText = "레이븐 이야기가 아니라서 저장하지 않습니다";
constexpr std::string_view kPostShapeText = "가게 글의 모양이 아닙니다";
constexpr std::string_view kNoShopText = "어느 가게 것인지 적혀 있지 않습니다";
constexpr std::string_view kFutureText = "invalid: 시각이 미래입니다";
constexpr std::string_view kTooOldText = "invalid: 너무 오래된 글입니다";

int64_t clock_now() { return std::max<int64_t>(now_unix(), 0); }

struct PostStore {
  std::mutex mu;
  std::vector<HeldEvent> events;
  bool loaded = false;
};
PostStore& post_store() {
  static PostStore store;
  return store;
}

std::atomic<bool> g_dirty{false};

struct ChannelStore {
  std::mutex mu;
  std::deque<HeldEvent> events;
};
ChannelStore& channel_store() {
  static ChannelStore store;
  return store;
}

struct LiveFeed {
  std::mutex mu;
  std::vector<std::shared_ptr<LiveListener>> listeners;
};
LiveFeed& live_feed() {
  static LiveFeed feed;
  return feed;
}

std::mutex g_hooks_mu;
PhoneChannelHooks& hooks_slot() {
  static PhoneChannelHooks hooks;
  return hooks;
}
PhoneChannelHooks current_hooks() {
  std::lock_guard lock(g_hooks_mu);
  return hooks_slot();
}

std::atomic<int64_t> g_save_interval_ms{5000};

// Loads the file on the store's first use; the caller holds the lock.
void ensure_loaded(PostStore& store) {
  if (store.loaded) return;
  store.events = relay_load_events();
  store.loaded = true;
}

// Some "t" tag's value or the content, lower-cased, names the topic.
bool names_topic(const Json& event) {
  static constexpr std::string_view kWords[] = {"ravencoin", "rvn", "quorn", "레이븐", "dorod", "asset"};
  const auto has_word = [](std::string_view text) {
    const std::string lower = to_lower_unicode(text);
    return std::any_of(std::begin(kWords), std::end(kWords),
                       [&](std::string_view w) { return lower.find(w) != std::string::npos; });
  };
  if (const Json* tags = json_member(event, "tags"); tags != nullptr && tags->is_array()) {
    for (const Json& tag : *tags) {
      if (!tag.is_array() || tag.empty()) continue;
      const std::string* name = json_text(&tag[0]);
      if (name == nullptr || *name != "t") continue;
      const std::string* value = tag.size() > 1 ? json_text(&tag[1]) : nullptr;
      if (has_word(value != nullptr ? *value : std::string())) return true;
    }
  }
  const std::string* content = member_str(event, "content");
  if (content == nullptr) return false;
  if (has_word(*content)) return true;
  // A word shaped like a Ravencoin address.
  const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  size_t start = 0;
  const std::string& text = *content;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && alnum(text[i])) continue;
    if (i - start == 34 && text[start] == 'R') return true;
    start = i + 1;
  }
  return false;
}

// The first "e" tag names a room (kind 40) stored here; the caller holds
// the post store's lock.
bool names_stored_room(const Json& event, const std::vector<HeldEvent>& posts) {
  const Json* tags = json_member(event, "tags");
  if (tags == nullptr || !tags->is_array()) return false;
  for (const Json& tag : *tags) {
    if (!tag.is_array() || tag.empty()) continue;
    const std::string* name = json_text(&tag[0]);
    if (name == nullptr || *name != "e") continue;
    const std::string* room = tag.size() > 1 ? json_text(&tag[1]) : nullptr;
    if (room == nullptr) return false;
    return std::any_of(posts.begin(), posts.end(),
                       [&](const HeldEvent& p) { return member_i64(*p, "kind") == 40 && member_text_is(*p, "id", *room); });
  }
  return false;
}

// The shop name of a "d" value: one leading "shop:" gone, the part before
// the first '/', '#' or '~', shaped like an asset name.
bool shop_name_ok(std::string_view d) {
  if (d.starts_with("shop:")) d.remove_prefix(5);
  d = d.substr(0, d.find_first_of("/#~"));
  if (d.size() < 3 || d.size() > 31 || !(d[0] >= 'A' && d[0] <= 'Z')) return false;
  return std::all_of(d.begin(), d.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.'; });
}

bool matches_any(const Json& event, const std::vector<Json>& filters) {
  return std::any_of(filters.begin(), filters.end(), [&](const Json& f) { return event_matches_filter(event, f); });
}

}  // namespace

void set_phone_channel_hooks(PhoneChannelHooks hooks) {
  std::lock_guard lock(g_hooks_mu);
  hooks_slot() = std::move(hooks);
}

bool relay_room_allowed(std::string_view room) {
  const PhoneChannelHooks hooks = current_hooks();
  return hooks.room_allowed && hooks.room_allowed(room);
}

// ---------------------------------------------------------------- live feed

std::vector<HeldEvent> LiveListener::take() {
  std::lock_guard lock(mu_);
  std::vector<HeldEvent> out(std::make_move_iterator(backlog_.begin()), std::make_move_iterator(backlog_.end()));
  backlog_.clear();
  return out;
}

uint64_t LiveListener::lost() const {
  std::lock_guard lock(mu_);
  return lost_;
}

void LiveListener::push(const HeldEvent& event) {
  {
    std::lock_guard lock(mu_);
    backlog_.push_back(event);
    if (backlog_.size() > kLiveBacklog) {
      backlog_.pop_front();
      ++lost_;
    }
  }
  if (wake_) wake_();
}

std::shared_ptr<LiveListener> relay_live_listen(std::function<void()> wake) {
  auto listener = std::make_shared<LiveListener>(std::move(wake));
  LiveFeed& feed = live_feed();
  std::lock_guard lock(feed.mu);
  feed.listeners.push_back(listener);
  return listener;
}

void relay_live_unlisten(const std::shared_ptr<LiveListener>& listener) {
  LiveFeed& feed = live_feed();
  std::lock_guard lock(feed.mu);
  std::erase(feed.listeners, listener);
}

void relay_live_send(const HeldEvent& event) {
  LiveFeed& feed = live_feed();
  // Held while waking, so that a listener once left is never woken.
  std::lock_guard lock(feed.mu);
  for (const auto& l : feed.listeners) l->push(event);
}

// ---------------------------------------------------------------- admission

void relay_store_event(const HeldEvent& event) {
  ChannelStore& store = channel_store();
  {
    std::lock_guard lock(store.mu);
    const int64_t bound = std::max<int64_t>(now_unix(), 0) - kChannelKeepSeconds;
    std::erase_if(store.events, [bound](const HeldEvent& e) { return event_created_at(*e) < bound; });
    if (event_id_known(store.events, *event)) return;
    store.events.push_back(event);
    while (store.events.size() > kMaxChannelEvents) store.events.pop_front();
  }
  relay_live_send(event);
}

std::optional<RelayVerdict> relay_accept_event(const HeldEvent& event) {
  if (member_i64(*event, "kind") != 42) return std::nullopt;
  const PhoneChannelHooks hooks = current_hooks();
  const std::string room = first_tag_value(*event);
  if (!hooks.room_allowed || !hooks.room_allowed(room)) return std::nullopt;
  if (!hooks.channel_event_ok || !hooks.channel_event_ok(*event))
    return RelayVerdict{false, std::string(kBadSignatureText)};
  relay_store_event(event);
  if (hooks.handle_channel_event) {
    const int64_t now = now_unix();
    rt_spawn([handle = hooks.handle_channel_event, event, now] { handle(*event, now); });
  }
  return RelayVerdict{true, {}};
}

RelayVerdict relay_accept_shop_post(const HeldEvent& held) {
  const Json& event = *held;
  const auto refuse = [](std::string_view text) { return RelayVerdict{false, std::string(text)}; };
  // 1-3: kind, signature, size.
  const std::optional<int64_t> kind = member_i64(event, "kind");
  static constexpr int64_t kShopKinds[] = {1, 40, 41, 42, 30078, 30402};
  if (!kind || std::find(std::begin(kShopKinds), std::end(kShopKinds), *kind) == std::end(kShopKinds))
    return refuse(kShopOnlyText);
  if (!event_from_json(event)) return refuse(kBadSignatureText);
  const bool record = *kind == 30078 || *kind == 30402;
  const size_t size = json_write(event).size();
  if (size > kMaxPostBytes)
    return refuse((record ? "가게 글이 너무 큽니다(" : "글이 너무 큽니다(") + std::to_string(size) + "바이트)");
  // 4-5: topic of a post, shape of a shop record.
  if (!record && *kind != 40) {
    bool room = false;
    if (*kind == 42) {
      PostStore& store = post_store();
      std::lock_guard lock(store.mu);
      room = names_stored_room(event, store.events);
    }
    if (!room && !names_topic(event)) return refuse(kOffTopicText);
  }
  const Json* tags = json_member(event, "tags");
  const std::optional<std::string> d = tags != nullptr ? event_d_tag(*tags) : std::nullopt;
  if (record) {
    const std::string* content = member_str(event, "content");
    if (content != nullptr && !trim_unicode_ws(*content).empty() && !json_parse(*content)) return refuse(kPostShapeText);
    if (!d || !shop_name_ok(*d)) return refuse(kNoShopText);
  }
  // 6: time.
  const int64_t now = clock_now();
  const int64_t at = event_created_at(event);
  if (at > now + kFutureSlack) return refuse(kFutureText);
  if (at < now - kOldest) return refuse(kTooOldText);
  // 7: store.
  PostStore& store = post_store();
  std::lock_guard lock(store.mu);
  ensure_loaded(store);
  const auto changed = [](std::string message) {
    g_dirty = true;
    return RelayVerdict{true, std::move(message)};
  };
  if (*kind >= 30000 && *kind <= 39999) {
    const std::string dv = d.value_or(std::string());
    const std::string* pubkey = member_str(event, "pubkey");
    const std::string_view author = pubkey != nullptr ? std::string_view(*pubkey) : std::string_view();
    const bool newer_kept = std::any_of(store.events.begin(), store.events.end(), [&](const HeldEvent& e) {
      return same_replaceable(*e, *kind, author, dv) && event_created_at(*e) > at;
    });
    if (newer_kept) return changed("옛 글입니다");
    drop_replaced_events(store.events, *kind, author, dv);
  } else if (event_id_known(store.events, event)) {
    return changed("이미 있습니다");
  }
  store.events.push_back(held);
  if (store.events.size() > kMaxPosts)
    store.events.erase(store.events.begin(), store.events.begin() + (store.events.size() - kMaxPosts));
  return changed({});
}

// ---------------------------------------------------------------- queries

std::vector<HeldEvent> relay_query_posts(const std::vector<Json>& filters) {
  std::vector<HeldEvent> out;
  if (filters.empty()) return out;
  PostStore& store = post_store();
  std::lock_guard lock(store.mu);
  ensure_loaded(store);
  for (const HeldEvent& e : store.events)
    if (matches_any(*e, filters)) out.push_back(e);
  return out;
}

std::vector<HeldEvent> relay_query_channel(const std::vector<Json>& filters, int64_t cutoff) {
  std::vector<HeldEvent> out;
  ChannelStore& store = channel_store();
  std::lock_guard lock(store.mu);
  for (const HeldEvent& e : store.events)
    if (event_created_at(*e) >= cutoff && matches_any(*e, filters)) out.push_back(e);
  return out;
}

std::string first_tag_value(const Json& event) {
  const Json* tags = json_member(event, "tags");
  if (tags == nullptr || !tags->is_array() || tags->empty()) return {};
  const Json& first = (*tags)[0];
  if (!first.is_array() || first.size() < 2) return {};
  const std::string* s = json_text(&first[1]);
  return s != nullptr ? *s : std::string();
}

std::optional<std::string> event_d_tag(const Json& tags) {
  if (!tags.is_array()) return std::nullopt;
  for (const Json& tag : tags) {
    if (!tag.is_array() || tag.empty()) continue;
    const std::string* name = json_text(&tag[0]);
    if (name == nullptr || *name != "d") continue;
    const std::string* value = tag.size() > 1 ? json_text(&tag[1]) : nullptr;
    if (value == nullptr) return std::nullopt;
    return *value;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- the file

std::vector<HeldEvent> relay_load_events() {
  const fs::path path = app_home_path(kFileName);
  const FileRead read = read_file(path);
  if (read.missing()) return {};
  std::string why;
  std::vector<HeldEvent> out;
  if (!read.ok()) {
    why = read.error;
  } else if (auto parsed = json_parse(read.content); !parsed) {
    why = parsed.error();
  } else if (const Json* events = json_member(*parsed, "events"); events == nullptr || !events->is_array()) {
    why = "\"events\" is not an array";
  } else {
    out.reserve(events->size());
    for (Json& e : parsed->at("events")) out.push_back(std::make_shared<const Json>(std::move(e)));
    return out;
  }
  auto moved = move_aside(path, ".bad-" + std::to_string(std::max<int64_t>(now_unix(), 0)));
  log_line("relay", std::string(kFileName) + " 을 읽지 못했습니다 (" + why + "): " +
                        (moved ? "옮겨 두었습니다: " + path_text(*moved) : "옮기지 못했습니다: " + moved.error()));
  return {};
}

bool relay_save_once() {
  if (!g_dirty.exchange(false)) return false;
  std::vector<HeldEvent> copy;
  {
    PostStore& store = post_store();
    std::lock_guard lock(store.mu);
    copy = store.events;
  }
  // Written event by event: only one event's text is held at a time.
  const auto produce = [&copy](FileSink& sink) -> Status {
    std::string piece = "{\"events\":[";
    for (size_t i = 0; i < copy.size(); ++i) {
      if (i > 0) piece += ',';
      json_write_to(piece, *copy[i]);
      sink.append(piece);
      piece.clear();
    }
    piece += "]}";
    sink.append(piece);
    return {};
  };
  const fs::path home = app_home_dir();
  (void)ensure_owner_only_dir(home);
  if (Status written = write_file_atomic_streamed(home / kFileName, produce); !written) {
    log_line("relay", std::string(kFileName) + " 을 쓰지 못했습니다: " + written.error());
    return false;
  }
  return true;
}

void relay_save_loop() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(g_save_interval_ms.load()));
    relay_save_once();
  }
}

void set_relay_save_interval_for_tests(std::chrono::milliseconds interval) {
  g_save_interval_ms = interval.count() > 0 ? interval.count() : 5000;
}

size_t relay_post_count_for_status() {
  PostStore& store = post_store();
  std::lock_guard lock(store.mu);
  ensure_loaded(store);
  g_dirty = true;
  return store.events.size();
}

void reset_relay_stores_for_tests() {
  {
    PostStore& store = post_store();
    std::lock_guard lock(store.mu);
    store.events.clear();
    store.loaded = false;
  }
  {
    ChannelStore& store = channel_store();
    std::lock_guard lock(store.mu);
    store.events.clear();
  }
  g_dirty = false;
}

}  // namespace qs::nostr
