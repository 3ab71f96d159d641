#include "nostr/relay_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <queue>
#include <set>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/clock.h"
#include "base/files.h"
#include "base/files_streamed.h"
#include "base/json.h"
#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/text.h"
#include "home/paths.h"
#include "nostr/events.h"
#include "records/json_members.h"
#include "records/list_filters.h"
#include "runtime/runtime.h"

namespace qs::nostr {

namespace {

constexpr size_t kMaxPosts = 5'000;
constexpr size_t kMaxChannelEvents = 2'000;
constexpr size_t kMaxPostBytes = 32'768;
constexpr int64_t kFutureSlack = 900;
constexpr int64_t kOldest = 7'776'000;  // 90 days
constexpr std::string_view kFileName = "relay-events.json";
// The kinds of shop posts: notes, rooms, their names and messages, records.
constexpr int64_t kShopKinds[] = {1, 40, 41, 42, 30078, 30402};
// The most of the file or its journal: the posts at their cap and size,
// and the journal is written whole once it would pass the file.
constexpr ReadMost kStoreMost{kMaxPosts * (kMaxPostBytes + 128) + (std::uint64_t{1} << 20)};
// What changed since the file was last written whole, one JSON line per
// change: {"add":event} (with "own":true for this computer's) or
// {"drop":id}.
constexpr std::string_view kJournalName = "relay-events.journal";

constexpr std::string_view kShopOnlyText = "restricted: 이 릴레이는 가게 글만 받습니다";
constexpr std::string_view kBadSignatureText = "invalid: 서명이 맞지 않습니다";
constexpr std::string_view kOffTopicText = "blocked: 레이븐 이야기가 아니라서 저장하지 않습니다";
constexpr std::string_view kPostShapeText = "invalid: 가게 글의 모양이 아닙니다";
constexpr std::string_view kNoShopText = "invalid: 어느 가게 것인지 적혀 있지 않습니다";
constexpr std::string_view kFutureText = "invalid: 시각이 미래입니다";
constexpr std::string_view kTooOldText = "invalid: 너무 오래된 글입니다";

int64_t clock_now() { return std::max<int64_t>(now_unix(), 0); }

// Stored events under a text key (an id, an address); a file written by
// hand may hold one key twice, so a key names a list.
using StoreIndex = std::unordered_map<std::string, std::vector<uint64_t>>;

// The address of an addressable event (kind, author, first "d" tag's text
// or ""); nothing for any other kind.
std::optional<std::string> address_key(const Json& event) {
  const std::optional<int64_t> kind = member_i64(event, "kind");
  if (!kind || *kind < 30000 || *kind > 39999) return std::nullopt;
  const Json* tags = json_member(event, "tags");
  std::string key = std::to_string(*kind);
  key += '\n';
  key += member_text(event, "pubkey");
  key += '\n';
  key += (tags != nullptr ? event_d_tag(*tags) : std::nullopt).value_or(std::string());
  return key;
}

// A stored event's place in the order answers go out in: newest first, of
// one time the lowest id first, then the earliest admitted.
struct AnswerKey {
  int64_t created_at = 0;
  std::string_view id;  // in the held event
  uint64_t seq = 0;
  bool operator<(const AnswerKey& o) const {
    if (created_at != o.created_at) return created_at > o.created_at;
    if (id != o.id) return id < o.id;
    return seq < o.seq;
  }
};
using AnswerIndex = std::set<AnswerKey>;

// The key of a tag whose first two elements are texts.
std::string tag_key(std::string_view name, std::string_view value) {
  std::string key = std::to_string(name.size());
  key += ':';
  key += name;
  key += value;
  return key;
}

// Each admission and each journal line costs the same however full the
// store is: events are found through the indexes, never by a walk. Queries
// share the lock; changes hold it alone.
struct PostStore {
  std::shared_mutex mu;
  // Store order: by admission number, the earliest first.
  std::map<uint64_t, HeldEvent> events;
  uint64_t next_seq = 0;
  std::set<uint64_t> others;  // events not this computer's, in eviction order
  StoreIndex by_id;
  StoreIndex by_address;
  // In answer order: all, and by kind (-1: none), author and tag, so that a
  // query reads its newest matches first and stops at its limit.
  AnswerIndex newest;
  std::unordered_map<int64_t, AnswerIndex> by_kind;
  std::unordered_map<std::string, AnswerIndex> by_author;
  std::unordered_map<std::string, AnswerIndex> by_tag;
  std::unordered_set<std::string> own;  // ids of events this computer posted
  bool loaded = false;
  // While a file is there but cannot be read: its name and the reason
  // (told once in the log, and to everyone who asks the store meanwhile).
  std::optional<std::string> unread;
  // The file: whether it exists as last read or written, the sizes of its
  // two parts, and the journal lines not written yet.
  bool on_disk = false;
  bool rewrite = false;
  size_t file_bytes = 0;
  size_t journal_bytes = 0;
  std::string pending;
};
PostStore& post_store() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<PostStore> store;
  return *store;
}

// One save pass at a time: the loop's and those of the admissions.
std::mutex g_save_mu;

const std::string* event_id_text(const Json& event) { return member_str(event, "id"); }

struct ChannelStore {
  std::shared_mutex mu;
  std::deque<HeldEvent> events;
  // The text ids held (with their counts) and every created_at, so that a
  // message walks the store only when some message is due to go or its
  // own id is no text.
  std::unordered_map<std::string, size_t> ids;
  std::multiset<int64_t> times;
};
ChannelStore& channel_store() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<ChannelStore> store;
  return *store;
}

void channel_keep(ChannelStore& store, const HeldEvent& event) {
  if (const std::string* id = event_id_text(*event)) ++store.ids[*id];
  store.times.insert(event_created_at(*event));
  store.events.push_back(event);
}

// Takes a message that is leaving the store out of the indexes.
void channel_forget(ChannelStore& store, const Json& event) {
  if (const std::string* id = event_id_text(event))
    if (auto found = store.ids.find(*id); found != store.ids.end() && --found->second == 0) store.ids.erase(found);
  if (auto found = store.times.find(event_created_at(event)); found != store.times.end()) store.times.erase(found);
}

struct LiveFeed {
  std::mutex mu;
  std::vector<std::shared_ptr<LiveListener>> listeners;
};
LiveFeed& live_feed() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<LiveFeed> feed;
  return *feed;
}

std::mutex g_hooks_mu;
PhoneChannelHooks& hooks_slot() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<PhoneChannelHooks> hooks;
  return *hooks;
}
PhoneChannelHooks current_hooks() {
  std::lock_guard lock(g_hooks_mu);
  return hooks_slot();
}

std::atomic<int64_t> g_save_interval_ms{5000};

void index_add(StoreIndex& index, const std::string& key, uint64_t seq) { index[key].push_back(seq); }
void index_remove(StoreIndex& index, const std::string& key, uint64_t seq) {
  auto found = index.find(key);
  if (found == index.end()) return;
  std::erase(found->second, seq);
  if (found->second.empty()) index.erase(found);
}
const std::vector<uint64_t>* index_find(const StoreIndex& index, std::string_view key) {
  auto found = index.find(std::string(key));
  return found != index.end() ? &found->second : nullptr;
}

// Calls `use` with each answer-order index the event is in.
template <class Use>
void for_answer_indexes(PostStore& store, const Json& event, bool adding, Use&& use) {
  const auto in = [&](auto& map, auto&& key) {
    if (adding) {
      use(map[key]);
    } else if (auto found = map.find(key); found != map.end()) {
      use(found->second);
      if (found->second.empty()) map.erase(found);
    }
  };
  use(store.newest);
  in(store.by_kind, member_i64(event, "kind").value_or(-1));
  if (const std::string* author = member_str(event, "pubkey")) in(store.by_author, *author);
  if (const Json* tags = json_member(event, "tags"); tags != nullptr && tags->is_array())
    for (const Json& tag : *tags) {
      if (!tag.is_array() || tag.size() < 2) continue;
      const std::string* name = json_text(&tag[0]);
      const std::string* value = json_text(&tag[1]);
      if (name != nullptr && value != nullptr) in(store.by_tag, tag_key(*name, *value));
    }
}

AnswerKey answer_key(const Json& event, uint64_t seq) {
  const std::string* id = event_id_text(event);
  return {event_created_at(event), id != nullptr ? std::string_view(*id) : std::string_view(), seq};
}

// Appends the event to the store order and its indexes.
void insert_post(PostStore& store, HeldEvent event) {
  const uint64_t seq = store.next_seq++;
  const std::string* id = event_id_text(*event);
  if (id != nullptr) index_add(store.by_id, *id, seq);
  if (std::optional<std::string> address = address_key(*event)) index_add(store.by_address, *address, seq);
  if (id == nullptr || !store.own.contains(*id)) store.others.insert(seq);
  const AnswerKey key = answer_key(*event, seq);
  for_answer_indexes(store, *event, true, [&](AnswerIndex& index) { index.insert(key); });
  store.events.emplace(seq, std::move(event));
}

void remove_post(PostStore& store, uint64_t seq) {
  auto found = store.events.find(seq);
  if (found == store.events.end()) return;
  const Json& event = *found->second;
  if (const std::string* id = event_id_text(event)) index_remove(store.by_id, *id, seq);
  if (std::optional<std::string> address = address_key(event)) index_remove(store.by_address, *address, seq);
  const AnswerKey key = answer_key(event, seq);
  for_answer_indexes(store, event, false, [&](AnswerIndex& index) { index.erase(key); });
  store.others.erase(seq);
  store.events.erase(found);
}

void clear_posts(PostStore& store) {
  store.events.clear();
  store.others.clear();
  store.by_id.clear();
  store.by_address.clear();
  store.newest.clear();
  store.by_kind.clear();
  store.by_author.clear();
  store.by_tag.clear();
}

void journal_drop(PostStore& store, const Json& event) {
  const std::string* id = event_id_text(event);
  if (id == nullptr) {
    // Only the whole file can say an event without an id is gone.
    store.rewrite = true;
    return;
  }
  Json line = Json::object();
  line["drop"] = *id;
  json_write_to(store.pending, line);
  store.pending += '\n';
  store.own.erase(*id);
}

void journal_add(PostStore& store, const HeldEvent& event, bool own) {
  store.pending += "{\"add\":";
  json_write_to(store.pending, *event);
  if (own) store.pending += ",\"own\":true";
  store.pending += "}\n";
  const std::string* id = event_id_text(*event);
  if (own && id != nullptr) store.own.insert(*id);
}

// The journal's changes over the loaded list. A torn last line (the
// process ended inside a write) is passed over; an event already held is
// not added twice (the file was rewritten but the journal not yet removed).
void replay_journal(PostStore& store, const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    auto line = json_parse(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (!line || !line->is_object()) continue;
    if (const std::string* drop = member_str(*line, "drop")) {
      if (const std::vector<uint64_t>* held = index_find(store.by_id, *drop))
        for (const uint64_t seq : std::vector<uint64_t>(*held)) remove_post(store, seq);
      store.own.erase(*drop);
    } else if (Json* add = line->contains("add") ? &(*line)["add"] : nullptr; add != nullptr && add->is_object()) {
      const std::string* add_id = event_id_text(*add);
      if (add_id != nullptr && index_find(store.by_id, *add_id) != nullptr) continue;
      const Json* own_mark = json_member(*line, "own");
      const bool own = own_mark != nullptr && own_mark->is_boolean() && own_mark->get<bool>();
      auto held = std::make_shared<const Json>(std::move(*add));
      if (const std::string* id = event_id_text(*held); own && id != nullptr) store.own.insert(*id);
      insert_post(store, std::move(held));
    }
  }
}

struct LoadedFile {
  std::vector<HeldEvent> events;
  std::vector<std::string> own;
  bool on_disk = false;
  size_t bytes = 0;
  // There but not read (no descriptor free, no permission, an I/O error):
  // the system's reason. Nothing of the file is taken, and it stays.
  std::optional<std::string> unreadable;
};
LoadedFile load_file();

// Loads the file and its journal on the store's first use; the caller
// holds the lock. While either is there but cannot be read the store stays
// unloaded, empty and never saved, so no write replaces the posts they
// hold; the next use tries again. Answers whether the store is loaded.
bool ensure_loaded(PostStore& store) {
  if (store.loaded) return true;
  LoadedFile file = load_file();
  // Logged once, not at every try.
  const auto unread = [&](std::string_view name, const std::string& why) {
    if (!store.unread)
      log_line("relay", std::string(name) + " 을 읽지 못해 읽을 때까지 글을 받지 않고 다시 읽습니다: " + why);
    store.unread = std::string(name) + ": " + why;
    return false;
  };
  if (file.unreadable) return unread(kFileName, *file.unreadable);
  std::optional<std::string> journal_text;
  const std::optional<std::string> journal_unread =
      read_file(app_home_path(kJournalName), kStoreMost)
          .match(
              [&](std::string journal) -> std::optional<std::string> {
                journal_text = std::move(journal);
                return std::nullopt;
              },
              []() -> std::optional<std::string> { return std::nullopt; },
              [](std::string why) -> std::optional<std::string> { return why; });
  if (journal_unread) return unread(kJournalName, *journal_unread);
  if (store.unread) log_line("relay", "저장된 글을 읽었습니다");
  store.unread.reset();
  clear_posts(store);
  store.own = std::unordered_set<std::string>(file.own.begin(), file.own.end());
  for (HeldEvent& e : file.events) insert_post(store, std::move(e));
  store.on_disk = file.on_disk;
  store.file_bytes = file.bytes;
  store.journal_bytes = journal_text ? journal_text->size() : 0;
  if (journal_text) {
    replay_journal(store, *journal_text);
    // A torn last line would run into the next append: start afresh.
    if (!journal_text->empty() && journal_text->back() != '\n') store.rewrite = true;
  }
  store.loaded = true;
  return true;
}

// The OK of a post refused while the store does not read; the caller
// holds the lock.
std::string store_unread_verdict(const PostStore& store) {
  return "error: 가게 릴레이가 저장된 글을 읽지 못해 지금은 받지 못합니다 (" +
         store.unread.value_or(std::string(kFileName)) + ")";
}

// Appends to the journal, creating it owner-only. Once written the bytes
// survive the process being killed.
Status append_journal(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(std::strerror(errno));
  Status out;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out = fail(std::strerror(errno));
      break;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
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
bool names_stored_room(const Json& event, const PostStore& store) {
  const Json* tags = json_member(event, "tags");
  if (tags == nullptr || !tags->is_array()) return false;
  for (const Json& tag : *tags) {
    if (!tag.is_array() || tag.empty()) continue;
    const std::string* name = json_text(&tag[0]);
    if (name == nullptr || *name != "e") continue;
    const std::string* room = tag.size() > 1 ? json_text(&tag[1]) : nullptr;
    if (room == nullptr) return false;
    const std::vector<uint64_t>* held = index_find(store.by_id, *room);
    return held != nullptr && std::any_of(held->begin(), held->end(), [&](uint64_t seq) {
             return member_i64(*store.events.at(seq), "kind") == 40;
           });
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

void LiveListener::want(std::shared_ptr<const std::vector<Json>> filters) {
  std::lock_guard lock(mu_);
  wanted_ = std::move(filters);
}

void LiveListener::push(const HeldEvent& event) {
  {
    std::lock_guard lock(mu_);
    if (wanted_ && !event_matches_any(*event, *wanted_)) return;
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
    if (!store.times.empty() && *store.times.begin() < bound)
      std::erase_if(store.events, [&](const HeldEvent& e) {
        if (event_created_at(*e) >= bound) return false;
        channel_forget(store, *e);
        return true;
      });
    const std::string* id = event_id_text(*event);
    if (id != nullptr ? store.ids.contains(*id) : event_id_known(store.events, *event)) return;
    channel_keep(store, event);
    while (store.events.size() > kMaxChannelEvents) {
      channel_forget(store, *store.events.front());
      store.events.pop_front();
    }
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

RelayVerdict relay_accept_shop_post(const HeldEvent& held, bool own) {
  const Json& event = *held;
  const auto refuse = [](std::string_view text) { return RelayVerdict{false, std::string(text)}; };
  // 1-3: kind, signature, size.
  const std::optional<int64_t> kind = member_i64(event, "kind");
  if (!kind || !relay_shop_post_kind(*kind)) return refuse(kShopOnlyText);
  if (!event_from_json(event)) return refuse(kBadSignatureText);
  // Only the lower-case form is taken, so no post is held twice under two
  // spellings of one id.
  if (!event_hex_forms_ok(event)) return refuse("invalid: " + std::string(event_form_text()));
  const bool record = *kind == 30078 || *kind == 30402;
  const size_t size = json_write(event).size();
  if (size > kMaxPostBytes)
    return refuse((record ? "invalid: 가게 글이 너무 큽니다(" : "invalid: 글이 너무 큽니다(") + std::to_string(size) +
                  "바이트)");
  // 4-5: topic of a post, shape of a shop record.
  if (!record && *kind != 40) {
    bool room = false;
    if (*kind == 42) {
      PostStore& store = post_store();
      std::lock_guard lock(store.mu);
      // Whether the room is stored here cannot be told while the store
      // does not read: that is the reason, not the topic.
      if (!ensure_loaded(store)) return refuse(store_unread_verdict(store));
      room = names_stored_room(event, store);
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
  if (!ensure_loaded(store)) return refuse(store_unread_verdict(store));
  const auto kept = [](std::string message) { return RelayVerdict{true, std::move(message)}; };
  if (const std::optional<std::string> address = address_key(event)) {
    const std::string_view id = member_text(event, "id");
    // The index gives the candidates and the address test decides, so no
    // odd pubkey of a hand-written file can join two addresses in one key.
    std::vector<uint64_t> versions;
    if (const std::vector<uint64_t>* listed = index_find(store.by_address, *address))
      std::copy_if(listed->begin(), listed->end(), std::back_inserter(versions), [&](uint64_t seq) {
        return same_replaceable(*store.events.at(seq), *kind, member_text(event, "pubkey"), d.value_or(std::string()));
      });
    // Of two versions of one time the lower id stays, whichever came first.
    const bool newer_kept = std::any_of(versions.begin(), versions.end(), [&](uint64_t seq) {
      const Json& e = *store.events.at(seq);
      const int64_t stored_at = event_created_at(e);
      return stored_at > at || (stored_at == at && member_text(e, "id") <= id);
    });
    if (newer_kept) return kept("duplicate: 옛 글입니다");
    for (const uint64_t seq : versions) {
      journal_drop(store, *store.events.at(seq));
      remove_post(store, seq);
    }
  } else if (index_find(store.by_id, member_text(event, "id")) != nullptr) {
    return kept("duplicate: 이미 있습니다");
  }
  journal_add(store, held, own);
  insert_post(store, held);
  // Past the cap the earliest admitted goes, never one of this computer's
  // while another's is left.
  while (store.events.size() > kMaxPosts) {
    const uint64_t victim = store.others.empty() ? store.events.begin()->first : *store.others.begin();
    journal_drop(store, *store.events.at(victim));
    remove_post(store, victim);
  }
  return kept({});
}

// ---------------------------------------------------------------- queries

bool event_matches_any(const Json& event, const std::vector<Json>& filters) {
  return std::any_of(filters.begin(), filters.end(), [&](const Json& f) { return event_matches_filter(event, f); });
}

namespace {

// The stored events that filters which all name their ids can match, in
// store order; nothing when some filter names none.
std::optional<std::vector<uint64_t>> listed_posts(const PostStore& store, const std::vector<Json>& filters) {
  std::vector<uint64_t> seqs;
  for (const Json& f : filters) {
    const Json* ids = json_member(f, "ids");
    if (ids == nullptr || !ids->is_array()) return std::nullopt;
    for (const Json& id : *ids)
      if (const std::string* text = json_text(&id))
        if (const std::vector<uint64_t>* held = index_find(store.by_id, *text))
          seqs.insert(seqs.end(), held->begin(), held->end());
  }
  std::sort(seqs.begin(), seqs.end());
  seqs.erase(std::unique(seqs.begin(), seqs.end()), seqs.end());
  return seqs;
}

}  // namespace

namespace {

// The post store under its shared lock, loaded.
// While the files cannot be read it answers the empty store, unloaded.
std::shared_lock<std::shared_mutex> read_post_store(PostStore& store) {
  for (;;) {
    {
      std::shared_lock lock(store.mu);
      if (store.loaded) return lock;
    }
    std::lock_guard lock(store.mu);
    if (!ensure_loaded(store)) break;
  }
  return std::shared_lock(store.mu);
}

// The answer-order indexes holding every event a filter can match, by the
// condition that names the fewest: kinds, authors or one tag's texts;
// nothing when the filter names none of them.
std::optional<std::vector<const AnswerIndex*>> narrowest_indexes(const PostStore& store, const Json& filter) {
  std::optional<std::vector<const AnswerIndex*>> best;
  size_t best_size = 0;
  const auto consider = [&](std::vector<const AnswerIndex*> lists) {
    std::sort(lists.begin(), lists.end());
    lists.erase(std::unique(lists.begin(), lists.end()), lists.end());
    size_t size = 0;
    for (const AnswerIndex* l : lists) size += l->size();
    if (!best || size < best_size) {
      best = std::move(lists);
      best_size = size;
    }
  };
  const auto listed = [](const auto& map, const auto& key, std::vector<const AnswerIndex*>& lists) {
    if (auto found = map.find(key); found != map.end()) lists.push_back(&found->second);
  };
  if (const Json* kinds = json_member(filter, "kinds"); kinds != nullptr && kinds->is_array()) {
    std::vector<const AnswerIndex*> lists;
    for (const Json& k : *kinds)
      if (const std::optional<int64_t> kind = json_i64(&k)) listed(store.by_kind, *kind, lists);
    consider(std::move(lists));
  }
  if (const Json* authors = json_member(filter, "authors"); authors != nullptr && authors->is_array()) {
    std::vector<const AnswerIndex*> lists;
    for (const Json& a : *authors)
      if (const std::string* author = json_text(&a)) listed(store.by_author, *author, lists);
    consider(std::move(lists));
  }
  for (const auto& [name, wanted] : filter.items()) {
    if (name.empty() || name[0] != '#' || !wanted.is_array()) continue;
    // A wanted value other than a text matches tags the index leaves out.
    if (!std::all_of(wanted.begin(), wanted.end(), [](const Json& w) { return w.is_string(); })) continue;
    std::vector<const AnswerIndex*> lists;
    for (const Json& w : wanted) listed(store.by_tag, tag_key(std::string_view(name).substr(1), *json_text(&w)), lists);
    consider(std::move(lists));
  }
  return best;
}

}  // namespace

std::vector<HeldEvent> relay_query_posts_for_tests(const std::vector<Json>& filters) {
  std::vector<HeldEvent> out;
  if (filters.empty()) return out;
  PostStore& store = post_store();
  const auto lock = read_post_store(store);
  if (std::optional<std::vector<uint64_t>> listed = listed_posts(store, filters)) {
    for (const uint64_t seq : *listed)
      if (const HeldEvent& e = store.events.at(seq); event_matches_any(*e, filters)) out.push_back(e);
    return out;
  }
  for (const auto& [seq, e] : store.events)
    if (event_matches_any(*e, filters)) out.push_back(e);
  return out;
}

std::vector<HeldEvent> relay_query_newest_posts(const Json& filter, size_t limit) {
  std::vector<HeldEvent> out;
  if (limit == 0) return out;
  PostStore& store = post_store();
  const auto lock = read_post_store(store);
  const std::vector<Json> filters = {filter};
  if (std::optional<std::vector<uint64_t>> listed = listed_posts(store, filters)) {
    std::vector<AnswerKey> keys;
    for (const uint64_t seq : *listed)
      if (const HeldEvent& e = store.events.at(seq); event_matches_filter(*e, filter))
        keys.push_back(answer_key(*e, seq));
    std::sort(keys.begin(), keys.end());
    if (keys.size() > limit) keys.resize(limit);
    for (const AnswerKey& k : keys) out.push_back(store.events.at(k.seq));
    return out;
  }
  const std::vector<const AnswerIndex*> lists =
      narrowest_indexes(store, filter).value_or(std::vector<const AnswerIndex*>{&store.newest});
  // The lists walked side by side from the filter's `until`, newest first,
  // until the limit is met or the events are older than its `since`.
  const std::optional<int64_t> since = member_i64(filter, "since");
  const std::optional<int64_t> until = member_i64(filter, "until");
  using Head = std::pair<AnswerIndex::const_iterator, AnswerIndex::const_iterator>;
  const auto later = [](const Head& a, const Head& b) { return *b.first < *a.first; };
  std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
  for (const AnswerIndex* list : lists) {
    auto it = until ? list->lower_bound(AnswerKey{*until, {}, 0}) : list->begin();
    if (it != list->end()) heads.emplace(it, list->end());
  }
  std::optional<uint64_t> last;
  while (!heads.empty() && out.size() < limit) {
    Head head = heads.top();
    heads.pop();
    const AnswerKey key = *head.first;
    if (since && key.created_at < *since) break;
    if (++head.first != head.second) heads.push(head);
    // One event may be in several of the lists.
    if (last == key.seq) continue;
    last = key.seq;
    if (const HeldEvent& e = store.events.at(key.seq); event_matches_filter(*e, filter)) out.push_back(e);
  }
  return out;
}

std::vector<HeldEvent> relay_query_channel(const std::vector<Json>& filters, int64_t cutoff) {
  std::vector<HeldEvent> out;
  ChannelStore& store = channel_store();
  std::shared_lock lock(store.mu);
  for (const HeldEvent& e : store.events)
    if (event_created_at(*e) >= cutoff && event_matches_any(*e, filters)) out.push_back(e);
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

// ---------------------------------------------------------------- the file

namespace {

LoadedFile load_file() {
  const fs::path path = app_home_path(kFileName);
  LoadedFile out;
  // Why a file that is there was not taken; nothing when all went well.
  using Refused = std::optional<std::string>;
  const Refused why = read_file(path, kStoreMost)
                          .match(
                              [&](std::string_view bytes) -> Refused {
                                auto parsed = json_parse(bytes);
                                if (!parsed) return parsed.message();
                                const Json* events = json_member(*parsed, "events");
                                if (events == nullptr || !events->is_array()) return "\"events\" is not an array";
                                out.events.reserve(events->size());
                                for (Json& e : parsed->at("events"))
                                  out.events.push_back(std::make_shared<const Json>(std::move(e)));
                                if (const Json* own = json_member(*parsed, "own"); own != nullptr && own->is_array())
                                  for (const Json& id : *own)
                                    if (const std::string* text = json_text(&id)) out.own.push_back(*text);
                                out.on_disk = true;
                                out.bytes = bytes.size();
                                return std::nullopt;
                              },
                              []() -> Refused { return std::nullopt; },
                              [&](std::string error) -> Refused {
                                out.unreadable = std::move(error);
                                return std::nullopt;
                              });
  if (!why || out.unreadable) return out;
  auto moved = move_aside(path, ".bad-" + std::to_string(std::max<int64_t>(now_unix(), 0)));
  log_line("relay", std::string(kFileName) + " 을 읽지 못했습니다 (" + *why + "): " +
                        (moved ? "옮겨 두었습니다: " + path_text(*moved) : "옮기지 못했습니다: " + moved.message()));
  return out;
}

// The whole list, written event by event: only one event's text is held
// at a time. This computer's ids go in "own", left out when there are none.
Result<size_t> write_whole_file(const std::vector<HeldEvent>& events, const std::vector<std::string>& own) {
  size_t bytes = 0;
  const auto produce = [&](FileSink& sink) -> Status {
    std::string piece = "{\"events\":[";
    for (size_t i = 0; i < events.size(); ++i) {
      if (i > 0) piece += ',';
      json_write_to(piece, *events[i]);
      bytes += piece.size();
      sink.append(piece);
      piece.clear();
    }
    piece += ']';
    if (!own.empty()) {
      piece += ",\"own\":";
      json_write_to(piece, json_array_of_strings(own));
    }
    piece += '}';
    bytes += piece.size();
    sink.append(piece);
    return {};
  };
  const fs::path home = app_home_dir();
  (void)ensure_owner_only_dir(home);
  if (Status written = write_file_atomic_streamed(home / kFileName, produce); !written)
    return std::move(written).take_error();
  return bytes;
}

}  // namespace

bool relay_save_once() {
  std::lock_guard save(g_save_mu);
  PostStore& store = post_store();
  std::unique_lock lock(store.mu);
  if (!store.loaded || (!store.rewrite && store.pending.empty())) return false;
  // Appends while the journal stays smaller than the whole file, so each
  // change is written about twice at most however large the store grows.
  if (!store.rewrite && store.on_disk && store.journal_bytes + store.pending.size() <= store.file_bytes) {
    std::string lines = std::move(store.pending);
    store.pending.clear();
    lock.unlock();
    const Status appended = append_journal(app_home_path(kJournalName), lines);
    lock.lock();
    if (!appended) {
      log_line("relay", std::string(kJournalName) + " 에 덧붙이지 못했습니다: " + appended.message());
      store.pending.insert(0, lines);
      return false;
    }
    store.journal_bytes += lines.size();
    return true;
  }
  std::vector<HeldEvent> copy;
  copy.reserve(store.events.size());
  std::vector<std::string> own;
  for (const auto& [seq, e] : store.events) {
    copy.push_back(e);
    if (const std::string* id = event_id_text(*e); id != nullptr && store.own.contains(*id)) own.push_back(*id);
  }
  std::string lines = std::move(store.pending);
  store.pending.clear();
  store.rewrite = false;
  lock.unlock();
  const Result<size_t> written = write_whole_file(copy, own);
  std::error_code ignored;
  if (written) fs::remove(app_home_path(kJournalName), ignored);
  lock.lock();
  if (!written) {
    log_line("relay", std::string(kFileName) + " 을 쓰지 못했습니다: " + written.message());
    store.pending.insert(0, lines);
    store.rewrite = true;
    return false;
  }
  store.on_disk = true;
  store.file_bytes = *written;
  store.journal_bytes = 0;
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

std::string shop_relay_unread_text(std::string_view why) {
  return "가게 릴레이가 저장된 글을 읽지 못합니다 (" + std::string(why) + ")";
}

std::optional<std::string> relay_store_unread() {
  PostStore& store = post_store();
  {
    std::shared_lock lock(store.mu);
    if (store.loaded) return std::nullopt;
  }
  std::lock_guard lock(store.mu);
  if (ensure_loaded(store)) return std::nullopt;
  return store.unread.value_or(std::string(kFileName));
}

bool relay_shop_post_kind(int64_t kind) {
  return std::find(std::begin(kShopKinds), std::end(kShopKinds), kind) != std::end(kShopKinds);
}

size_t relay_post_count_for_status() {
  PostStore& store = post_store();
  std::lock_guard lock(store.mu);
  // A missing file is written at the next pass; a read changes nothing else.
  if (ensure_loaded(store) && !store.on_disk) store.rewrite = true;
  return store.events.size();
}

void reset_relay_stores_for_tests() {
  {
    PostStore& store = post_store();
    std::lock_guard lock(store.mu);
    clear_posts(store);
    store.own.clear();
    store.loaded = false;
    store.unread.reset();
    store.on_disk = false;
    store.rewrite = false;
    store.file_bytes = 0;
    store.journal_bytes = 0;
    store.pending.clear();
  }
  {
    ChannelStore& store = channel_store();
    std::lock_guard lock(store.mu);
    store.events.clear();
    store.ids.clear();
    store.times.clear();
  }
}

}  // namespace qs::nostr
