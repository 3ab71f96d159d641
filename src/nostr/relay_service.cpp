#include "nostr/relay_service.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_set>

#include "base/clock.h"
#include "base/json.h"
#include "base/never_destroyed.h"
#include "base/shares.h"
#include "base/text.h"
#include "net/server_request.h"
#include "nostr/events.h"
#include "nostr/relay_store.h"
#include "records/event_checks.h"
#include "records/json_members.h"

namespace qs::nostr {

namespace {

using Steady = std::chrono::steady_clock;

constexpr size_t kMaxSubscriptions = 16;
constexpr size_t kMaxFilters = 10;
constexpr size_t kMaxIdChars = 64;
constexpr int64_t kDefaultLimit = 200;
constexpr int64_t kMaxLimit = 500;
constexpr size_t kChannelBudget = 180;
constexpr auto kChannelWindow = std::chrono::seconds(60);

constexpr std::string_view kCrowdedText = "지금 연결이 너무 많습니다. 잠시 뒤에 다시 붙어 주세요.";
constexpr std::string_view kNoticeTooBig = "글이 너무 큽니다";
constexpr std::string_view kRateText = "rate-limited: 한 번에 너무 많습니다";
constexpr std::string_view kUnreadableEventText = "invalid: 이벤트를 읽지 못했습니다";
constexpr std::string_view kUnreadableRequestText = "invalid: 요청을 읽지 못했습니다";
constexpr std::string_view kFilterText = "invalid: 필터는 JSON 객체여야 합니다";
constexpr std::string_view kTagFilterText = "invalid: 태그 조건은 글자들의 배열이어야 합니다";
constexpr std::string_view kEmptyIdText = "invalid: 구독 ID가 비어 있습니다";
constexpr std::string_view kIdNotTextText = "invalid: 구독 ID는 글자여야 합니다";
constexpr std::string_view kLongIdText = "invalid: 구독 ID는 64자까지입니다";
constexpr std::string_view kTooManySubsText = "restricted: 구독은 한 연결에 16개까지입니다";
constexpr std::string_view kTooManyFiltersText = "invalid: 필터는 한 구독에 10개까지입니다";

std::mutex g_shares_mu;
RelayShares& shares_slot() {
  static NeverDestroyed<RelayShares> shares;
  return *shares;
}

std::mutex g_clock_mu;
RelayMonotonicClock& clock_slot() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<RelayMonotonicClock> clock;
  return *clock;
}
Steady::time_point monotonic_now() {
  std::lock_guard lock(g_clock_mu);
  return clock_slot() ? clock_slot()() : Steady::now();
}

// The 64 places and each client's share of them. When all are taken, a
// client that holds none takes, in this order: a place of the client that
// holds the most (its longest-idle one, else its longest-held), also where
// tunnel clients hold many under one wider block (an IPv6 /56, then /48;
// an IPv4 /24), so a handful of clients or one network cannot shut
// everyone else out; else the place idle longest. A place that holds a
// subscription is in use (a phone waiting for its order sends nothing
// until the order's event comes) and is given up only by a client or block
// holding more than one; when every place is in use the newcomer is turned
// away. The program's own connections (its publishing and reads) have 32
// places of their own beside the 64, in a list of their own: no search for
// a place to give up sees them, so the shop's posts always reach its relay.
struct Place {
  std::string client;
  bool forwarded = false;  // came through the tunnel
  WebSocket* ws = nullptr;
  std::atomic<bool> given_up{false};
  // In use: a subscription open, or a message heard within the shares'
  // `idle_after` (steady clock ticks).
  std::atomic<bool> subscribed{false};
  std::atomic<Steady::rep> heard_at{0};
};
using PlaceList = std::vector<std::shared_ptr<Place>>;  // oldest first
struct Places {
  std::mutex mu;
  PlaceList strangers;
  PlaceList own;
};
Places& places() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<Places> p;
  return *p;
}
std::atomic<size_t> g_connections{0};

size_t places_of(const PlaceList& held, std::string_view client) {
  return static_cast<size_t>(
      std::count_if(held.begin(), held.end(), [&](const auto& place) { return place->client == client; }));
}

Steady::rep steady_ticks() { return monotonic_now().time_since_epoch().count(); }
Steady::rep ticks_of(std::chrono::milliseconds d) { return std::chrono::duration_cast<Steady::duration>(d).count(); }

// A tunnel client's key widened to a block of `bits`; "" for a client of
// the shop's network.
std::string wider_block(const Place& place, int bits) {
  return place.forwarded ? client_block(place.client, bits) : std::string();
}

// Under the places' lock: the place of those `which` picks that no
// subscription holds and that has heard nothing longest, once that is at
// least `idle_after`; else the end.
template <class Which>
auto longest_idle(PlaceList& held, std::chrono::milliseconds idle_after, Which which) {
  const Steady::rep now = steady_ticks();
  const auto after = ticks_of(idle_after);
  auto idlest = held.end();
  for (auto it = held.begin(); it != held.end(); ++it) {
    const Place& place = **it;
    if (!which(place) || place.subscribed || now - place.heard_at < after) continue;
    if (idlest == held.end() || place.heard_at < (*idlest)->heard_at) idlest = it;
  }
  return idlest;
}

// Under the places' lock: of the group that holds the most places (named
// by `group_of`, "" naming none) and at least two, its idle place, else its
// oldest; the end when no group holds two or the newcomer is of it.
template <class GroupOf>
auto place_of_the_most(PlaceList& held, const RelayShares& shares, GroupOf group_of, const std::string& newcomer) {
  std::vector<std::string> groups;
  groups.reserve(held.size());
  for (const auto& place : held) groups.push_back(group_of(*place));
  const auto most = client_holding_most(
      groups, [](const std::string& g) -> const std::string& { return g; },
      [](const std::string& g) { return !g.empty(); });
  if (!most || most->second < 2 || most->first == newcomer) return held.end();
  const auto theirs = [&](const Place& place) { return group_of(place) == most->first; };
  const auto idle = longest_idle(held, shares.idle_after, theirs);
  if (idle != held.end()) return idle;
  return std::find_if(held.begin(), held.end(), [&](const auto& place) { return theirs(*place); });
}

// Under the places' lock: the strangers' place a newcomer takes, or the end
// when every place is in use.
auto place_to_give_up(PlaceList& held, const RelayShares& shares, const Place& newcomer) {
  if (auto it = place_of_the_most(
          held, shares, [](const Place& place) { return place.client; }, newcomer.client);
      it != held.end())
    return it;
  for (const int bits : {56, 48, 24}) {
    const auto wide = [bits](const Place& place) { return wider_block(place, bits); };
    if (auto it = place_of_the_most(held, shares, wide, wide(newcomer)); it != held.end()) return it;
  }
  return longest_idle(held, shares.idle_after, [](const Place&) { return true; });
}

// Takes one place for the client; nothing when the client holds its share,
// or all are taken and none can be given up.
std::shared_ptr<Place> take_place(const RelayClient& client, WebSocket& ws) {
  const RelayShares shares = relay_shares();
  Places& p = places();
  std::lock_guard lock(p.mu);
  const Steady::rep now = steady_ticks();
  auto place = std::make_shared<Place>();
  place->client = client.address;
  place->forwarded = client.forwarded;
  place->ws = &ws;
  place->heard_at = now;
  if (client.own) {
    if (p.own.size() >= kOwnRelayConnections) return nullptr;
    p.own.push_back(place);
  } else {
    const size_t mine = places_of(p.strangers, client.address);
    if (mine >= shares.places_per_client) return nullptr;
    if (p.strangers.size() >= kMaxRelayConnections) {
      if (mine > 0) return nullptr;
      const auto victim = place_to_give_up(p.strangers, shares, *place);
      if (victim == p.strangers.end()) return nullptr;
      // Its session sees the wake, says it is crowded out and ends; the
      // socket lives until its place is given back, which waits for this lock.
      (*victim)->given_up = true;
      (*victim)->ws->wake();
      p.strangers.erase(victim);
    }
    p.strangers.push_back(place);
  }
  g_connections = p.strangers.size() + p.own.size();
  return place;
}

void give_place(const std::shared_ptr<Place>& place) {
  Places& p = places();
  std::lock_guard lock(p.mu);
  std::erase(p.strangers, place);
  std::erase(p.own, place);
  g_connections = p.strangers.size() + p.own.size();
}

// Gives the place back and stops listening however the connection ends.
struct PlaceHeld {
  std::shared_ptr<Place> place;
  std::shared_ptr<LiveListener> listener;
  ~PlaceHeld() {
    if (listener) relay_live_unlisten(listener);
    give_place(place);
  }
};

// Whom a client's EVENT budget is counted under: its address, but through
// the tunnel its network, so that one network's many addresses have one
// budget.
std::string budget_key(const RelayClient& client) {
  return client.forwarded ? client_network(client.address) : client.address;
}

// Sliding windows of EVENT frames, one per key (a client address or an
// author), shared by all connections; keys whose window empties go.
class EventBudgets {
 public:
  // Counts one under the key; whether the window still holds no more than
  // `allowed` (a refused frame counts too).
  bool take(const std::string& key, size_t allowed, Steady::time_point now, Steady::duration window) {
    std::lock_guard lock(mu_);
    std::deque<Steady::time_point>& times = pruned(key, now, window);
    times.push_back(now);
    return times.size() <= allowed;
  }
  // Whether one more fits, counting nothing.
  bool room(const std::string& key, size_t allowed, Steady::time_point now, Steady::duration window) {
    std::lock_guard lock(mu_);
    return pruned(key, now, window).size() < allowed;
  }
  void count(const std::string& key, Steady::time_point now, Steady::duration window) {
    std::lock_guard lock(mu_);
    pruned(key, now, window).push_back(now);
  }
  void clear() {
    std::lock_guard lock(mu_);
    windows_.clear();
  }

 private:
  std::deque<Steady::time_point>& pruned(const std::string& key, Steady::time_point now, Steady::duration window) {
    if (++since_sweep_ >= 4096) {
      since_sweep_ = 0;
      std::erase_if(windows_, [&](const auto& e) { return e.second.empty() || now - e.second.back() >= window; });
    }
    std::deque<Steady::time_point>& times = windows_[key];
    while (!times.empty() && now - times.front() >= window) times.pop_front();
    return times;
  }
  std::mutex mu_;
  std::map<std::string, std::deque<Steady::time_point>, std::less<>> windows_;
  size_t since_sweep_ = 0;
};
EventBudgets& event_budgets() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<EventBudgets> b;
  return *b;
}

std::string text_frame(std::string_view verb, std::string_view a) {
  std::string out = "[";
  json_write_to(out, Json(std::string(verb)));
  out += ',';
  json_write_to(out, Json(std::string(a)));
  out += ']';
  return out;
}

std::string closed_frame(std::string_view id, std::string_view why) {
  Json frame = Json::array({"CLOSED", std::string(id), std::string(why)});
  return json_write(frame);
}

std::string event_frame(const std::string& subscription, const Json& event) {
  std::string out = "[\"EVENT\",";
  json_write_to(out, Json(subscription));
  out += ',';
  json_write_to(out, event);
  out += ']';
  return out;
}

std::string ok_frame(const std::string& id, const RelayVerdict& v) {
  Json frame = Json::array();
  frame.push_back("OK");
  frame.push_back(id);
  frame.push_back(v.accepted);
  frame.push_back(v.message);
  return json_write(frame);
}

void skip_space(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
}

// The JSON text at the front of `text` ("..." with its escapes), taken off
// it; nothing when there is none.
std::optional<std::string_view> take_json_text(std::string_view& text) {
  if (!text.starts_with('"')) return std::nullopt;
  for (size_t at = 1; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++at;
      continue;
    }
    if (text[at] != '"') continue;
    const std::string_view token = text.substr(0, at + 1);
    text.remove_prefix(at + 1);
    return token;
  }
  return std::nullopt;
}

// The text a JSON text token reads as; nothing when it does not read.
std::optional<std::string> json_text_token(std::string_view token) {
  auto text = json_parse(token);
  if (!text || !text->is_string()) return std::nullopt;
  return text->get<std::string>();
}

// Of a frame that is no JSON (a lone surrogate in it, or nesting past the
// reader's depth): its verb as it reads (escapes and all), and the text
// after it; nothing when it does not open as a frame.
struct UnreadableFrame {
  std::string verb;
  std::string_view rest;
};
std::optional<UnreadableFrame> unreadable_frame(std::string_view text) {
  skip_space(text);
  if (!text.starts_with('[')) return std::nullopt;
  text.remove_prefix(1);
  skip_space(text);
  const std::optional<std::string_view> token = take_json_text(text);
  if (!token) return std::nullopt;
  std::optional<std::string> verb = json_text_token(*token);
  if (!verb) return std::nullopt;
  return UnreadableFrame{std::move(*verb), text};
}

// For an EVENT frame that is no JSON: the event's id as written, found
// where a key "id" is followed by a text of 64 characters; "" when there is
// none. Inside a JSON text a quote is escaped, so a bare "id" before a
// colon can only be an object's key.
std::string unreadable_event_id(std::string_view text) {
  for (size_t at = text.find("\"id\""); at != std::string_view::npos; at = text.find("\"id\"", at + 1)) {
    std::string_view rest = text.substr(at + 4);
    skip_space(rest);
    if (!rest.starts_with(':')) continue;
    rest.remove_prefix(1);
    skip_space(rest);
    if (rest.size() < 66 || rest[0] != '"' || rest[65] != '"') continue;
    const std::string_view id = rest.substr(1, 64);
    if (id.find_first_of("\"\\") != std::string_view::npos) continue;
    return std::string(id);
  }
  return std::string();
}

// For a REQ frame that is no JSON: its subscription id when that text
// itself reads; nothing when it does not.
std::optional<std::string> unreadable_request_id(std::string_view rest) {
  skip_space(rest);
  if (!rest.starts_with(',')) return std::nullopt;
  rest.remove_prefix(1);
  skip_space(rest);
  const std::optional<std::string_view> token = take_json_text(rest);
  if (!token) return std::nullopt;
  return json_text_token(*token);
}

// Newest first; of one time the lowest id first.
bool answer_order(const HeldEvent& a, const HeldEvent& b) {
  const int64_t ta = event_created_at(*a), tb = event_created_at(*b);
  if (ta != tb) return ta > tb;
  return member_text(*a, "id") < member_text(*b, "id");
}

// A filter no shop post can match: its kinds are none of theirs, or only
// messages (42) in rooms the desk serves, which the channel store holds.
bool wants_no_shop_post(const Json& filter) {
  const Json* kinds = json_member(filter, "kinds");
  if (kinds == nullptr || !kinds->is_array() || kinds->empty()) return false;
  const auto kind_of = [](const Json& k) { return json_i64(&k); };
  if (std::none_of(kinds->begin(), kinds->end(), [&](const Json& k) {
        const std::optional<int64_t> kind = kind_of(k);
        return kind && relay_shop_post_kind(*kind);
      }))
    return true;
  const bool messages_only = std::all_of(kinds->begin(), kinds->end(),
                                         [&](const Json& k) { return kind_of(k) == std::optional<int64_t>(42); });
  const Json* rooms = json_member(filter, "#e");
  return messages_only && rooms != nullptr && rooms->is_array() && !rooms->empty() &&
         std::all_of(rooms->begin(), rooms->end(), [](const Json& room) {
           const std::string* id = json_text(&room);
           return id != nullptr && relay_room_allowed(*id);
         });
}

size_t filter_limit(const Json& filter) {
  const std::optional<int64_t> l = member_i64(filter, "limit");
  if (!l || *l < 0) return static_cast<size_t>(kDefaultLimit);
  return static_cast<size_t>(std::min(*l, kMaxLimit));
}

class RelayConnection {
 public:
  RelayConnection(WebSocket& ws, const RelayClient& client, std::shared_ptr<LiveListener> listener, Place& place)
      : ws_(ws), client_(client), listener_(std::move(listener)), place_(place) {
    listener_->want(std::make_shared<const std::vector<Json>>());
  }

  void on_text(const std::string& text) {
    if (text.size() > kRelayTextLimit) {
      ws_.write(text_frame("NOTICE", kNoticeTooBig));
      return;
    }
    auto parsed = json_parse(text);
    if (!parsed) return on_unreadable(text);
    if (!parsed->is_array() || parsed->empty()) return;
    Json& frame = *parsed;
    const std::string* verb = json_text(&frame[0]);
    if (verb == nullptr) return;
    if (*verb == "REQ")
      on_req(frame);
    else if (*verb == "EVENT")
      on_event(frame);
    else if (*verb == "CLOSE")
      on_close(frame);
  }

  void on_live(const HeldEvent& event) {
    for (const Subscription& sub : subscriptions_) {
      const bool match = std::any_of(sub.filters.begin(), sub.filters.end(),
                                     [&](const Json& f) { return event_matches_filter(*event, f); });
      if (match) ws_.write(event_frame(sub.id, *event));
    }
  }

 private:
  void on_req(Json& frame) {
    const std::string* given = frame.size() > 1 ? json_text(&frame[1]) : nullptr;
    // No subscription to close: the client is told why nothing comes.
    if (given == nullptr) return (void)ws_.write(text_frame("NOTICE", kIdNotTextText));
    const std::string& id = *given;
    if (id.empty()) return (void)ws_.write(closed_frame(id, kEmptyIdText));
    if (utf8_length(id) > kMaxIdChars) return (void)ws_.write(closed_frame(id, kLongIdText));
    const auto refuse_filters = [&](std::string_view text) {
      // The id is done with, also a subscription it named before.
      remove_subscription(subscriptions_, id);
      listen_for_subscriptions();
      ws_.write(closed_frame(id, text));
    };
    for (size_t i = 2; i < frame.size(); ++i)
      if (!frame[i].is_object()) return refuse_filters(kFilterText);
    for (size_t i = 2; i < frame.size(); ++i)
      if (!filter_tag_values_ok(frame[i])) return refuse_filters(kTagFilterText);
    if (frame.size() - 2 > kMaxFilters) return refuse_filters(kTooManyFiltersText);
    const bool replaces =
        std::any_of(subscriptions_.begin(), subscriptions_.end(), [&](const Subscription& s) { return s.id == id; });
    if (!replaces && subscriptions_.size() >= kMaxSubscriptions)
      return (void)ws_.write(closed_frame(id, kTooManySubsText));
    // While the post store does not read, a subscription it would answer is
    // closed saying so, rather than answered as if it held nothing; one for
    // phone-channel messages alone is served.
    if (!std::all_of(frame.begin() + 2, frame.end(), wants_no_shop_post))
      if (const std::optional<std::string> unread = relay_store_unread())
        return refuse_filters("error: 가게 릴레이가 저장된 글을 읽지 못해 지금은 보여 주지 못합니다 (" + *unread + ")");

    Subscription sub;
    sub.id = id;
    for (size_t i = 2; i < frame.size(); ++i) sub.filters.push_back(std::move(frame[i]));
    // Live events from here on are kept for the new subscription too; those
    // that come while the stored ones go out follow the EOSE.
    remove_subscription(subscriptions_, sub.id);
    subscriptions_.push_back(std::move(sub));
    listen_for_subscriptions();
    const Subscription& added = subscriptions_.back();

    // Each filter's limit is its own: its newest events, then the union.
    const int64_t cutoff = std::max<int64_t>(now_unix(), 0) - kChannelKeepSeconds;
    std::vector<HeldEvent> found;
    std::unordered_set<const Json*> sent;
    for (const Json& f : added.filters) {
      // A filter of limit 0 only listens: the stores are not walked for it.
      const size_t keep = filter_limit(f);
      if (keep == 0) continue;
      std::vector<HeldEvent> matches = relay_query_newest_posts(f, keep);
      for (HeldEvent& e : relay_query_channel({f}, cutoff)) matches.push_back(std::move(e));
      if (matches.size() > keep) {
        std::partial_sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(keep), matches.end(),
                          answer_order);
        matches.resize(keep);
      }
      for (HeldEvent& e : matches)
        if (sent.insert(e.get()).second) found.push_back(std::move(e));
    }
    std::sort(found.begin(), found.end(), answer_order);
    std::vector<std::string> frames;
    frames.reserve(found.size() + 1);
    for (const HeldEvent& e : found) frames.push_back(event_frame(added.id, *e));
    frames.push_back(text_frame("EOSE", added.id));
    ws_.write_all(frames);
  }

  // A frame that is no JSON is answered as one that reads but cannot be
  // served: an EVENT with its OK, a REQ closed (its id done with), or, when
  // its id does not read either, told in a NOTICE.
  void on_unreadable(std::string_view text) {
    const std::optional<UnreadableFrame> frame = unreadable_frame(text);
    if (!frame) return;
    if (frame->verb == "EVENT") {
      ws_.write(ok_frame(unreadable_event_id(frame->rest), RelayVerdict{false, std::string(kUnreadableEventText)}));
    } else if (frame->verb == "REQ") {
      const std::optional<std::string> id = unreadable_request_id(frame->rest);
      if (!id) return (void)ws_.write(text_frame("NOTICE", kUnreadableRequestText));
      remove_subscription(subscriptions_, *id);
      listen_for_subscriptions();
      ws_.write(closed_frame(*id, kUnreadableRequestText));
    }
  }

  void on_close(const Json& frame) {
    const std::string* id = frame.size() > 1 ? json_text(&frame[1]) : nullptr;
    if (id == nullptr) return;
    remove_subscription(subscriptions_, *id);
    listen_for_subscriptions();
  }

  // The live feed wakes this connection only for what some subscription
  // wants; the place is in use while one is open (said before any answer).
  void listen_for_subscriptions() {
    place_.subscribed = !subscriptions_.empty();
    auto all = std::make_shared<std::vector<Json>>();
    for (const Subscription& s : subscriptions_) all->insert(all->end(), s.filters.begin(), s.filters.end());
    listener_->want(std::move(all));
  }

  void on_event(Json& frame) {
    if (frame.size() < 2) return;
    auto event = std::make_shared<const Json>(std::move(frame[1]));
    const std::string* text_id = member_str(*event, "id");
    const std::string id = text_id != nullptr ? *text_id : std::string();
    const bool channel = member_i64(*event, "kind") == 42 && relay_room_allowed(first_tag_value(*event));
    if (channel ? !within_channel_budget() : !within_client_budget(*event)) {
      ws_.write(ok_frame(id, RelayVerdict{false, std::string(kRateText)}));
      return;
    }
    RelayVerdict verdict;
    if (std::optional<RelayVerdict> channel_verdict = relay_accept_event(event)) {
      verdict = std::move(*channel_verdict);
    } else {
      verdict = relay_accept_shop_post(event, client_.own);
      if (verdict.accepted && verdict.message.empty()) {
        author_spent(*event);
        // On disk before the OK says it is kept.
        relay_save_once();
        relay_live_send(event);
      }
    }
    ws_.write(ok_frame(id, verdict));
  }

  bool within_channel_budget() {
    const Steady::time_point now = monotonic_now();
    while (!channel_window_.empty() && now - channel_window_.front() >= kChannelWindow) channel_window_.pop_front();
    channel_window_.push_back(now);
    return channel_window_.size() <= kChannelBudget;
  }

  // Every frame counts for the client; an author's budget is spent only by
  // posts newly stored, so no one spends another's by sending forged or
  // repeated copies under their key.
  bool within_client_budget(const Json& event) {
    const RelayShares shares = relay_shares();
    const Steady::time_point now = monotonic_now();
    if (!event_budgets().take("client " + budget_key(client_), shares.events_per_client, now, shares.window))
      return false;
    const std::string* author = member_str(event, "pubkey");
    return author == nullptr || event_budgets().room("author " + *author, shares.events_per_author, now, shares.window);
  }

  void author_spent(const Json& event) {
    if (const std::string* author = member_str(event, "pubkey"))
      event_budgets().count("author " + *author, monotonic_now(), relay_shares().window);
  }

  WebSocket& ws_;
  RelayClient client_;
  std::shared_ptr<LiveListener> listener_;
  Place& place_;
  std::vector<Subscription> subscriptions_;
  std::deque<Steady::time_point> channel_window_;
};

}  // namespace

size_t relay_connection_count_for_tests() { return g_connections.load(); }

RelayShares relay_shares() {
  std::lock_guard lock(g_shares_mu);
  return shares_slot();
}

void set_relay_shares_for_tests(RelayShares shares) {
  {
    std::lock_guard lock(g_shares_mu);
    shares_slot() = shares;
  }
  event_budgets().clear();
}

void set_relay_monotonic_clock_for_tests(RelayMonotonicClock clock) {
  std::lock_guard lock(g_clock_mu);
  clock_slot() = std::move(clock);
}

void local_relay_server(WebSocket& ws, const RelayClient& client) {
  std::shared_ptr<Place> taken = take_place(client, ws);
  const auto crowded_out = [&ws] {
    ws.write(text_frame("NOTICE", kCrowdedText));
    ws.close();
  };
  if (!taken) return crowded_out();
  PlaceHeld place{std::move(taken), relay_live_listen([&ws] { ws.wake(); })};
  RelayConnection connection(ws, client, place.listener, *place.place);
  for (;;) {
    WebSocket::Next next = ws.next();
    using Kind = WebSocket::Next::Kind;
    if (next.kind == Kind::ended) return;
    if (next.kind == Kind::woken) {
      if (place.place->given_up) return crowded_out();
      for (const HeldEvent& e : place.listener->take()) connection.on_live(e);
      continue;
    }
    place.place->heard_at = steady_ticks();
    if (next.kind == Kind::binary) continue;
    connection.on_text(next.message);
  }
}

}  // namespace qs::nostr
