#include "nostr/relay_service.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

#include "base/clock.h"
#include "base/json.h"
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
constexpr uint64_t kEventBudget = 200;
constexpr auto kChannelWindow = std::chrono::seconds(60);

constexpr std::string_view kCrowdedText = "지금 연결이 너무 많습니다. 잠시 뒤에 다시 붙어 주세요.";
constexpr std::string_view kNoticeTooBig = "글이 너무 큽니다";
constexpr std::string_view kRateText = "rate-limited: 한 번에 너무 많습니다";

std::atomic<size_t> g_connections{0};

std::mutex g_clock_mu;
RelayMonotonicClock& clock_slot() {
  static RelayMonotonicClock clock;
  return clock;
}
Steady::time_point monotonic_now() {
  std::lock_guard lock(g_clock_mu);
  return clock_slot() ? clock_slot()() : Steady::now();
}

// Takes one of the 64 places; false when all are taken.
bool take_place() {
  size_t now = g_connections.load();
  do {
    if (now >= kMaxRelayConnections) return false;
  } while (!g_connections.compare_exchange_weak(now, now + 1));
  return true;
}

// Gives the place back and stops listening however the connection ends.
struct PlaceHeld {
  std::shared_ptr<LiveListener> listener;
  ~PlaceHeld() {
    if (listener) relay_live_unlisten(listener);
    g_connections.fetch_sub(1);
  }
};

std::string text_frame(std::string_view verb, std::string_view a) {
  std::string out = "[";
  json_write_to(out, Json(std::string(verb)));
  out += ',';
  json_write_to(out, Json(std::string(a)));
  out += ']';
  return out;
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

class RelayConnection {
 public:
  explicit RelayConnection(WebSocket& ws) : ws_(ws) {}

  void on_text(const std::string& text) {
    if (text.size() > kRelayTextLimit) {
      ws_.write(text_frame("NOTICE", kNoticeTooBig));
      return;
    }
    auto parsed = json_parse(text);
    if (!parsed || !parsed->is_array() || parsed->empty()) return;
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
    if (given == nullptr) return;
    Subscription sub;
    sub.id = std::string(utf8_prefix(*given, kMaxIdChars));
    for (size_t i = 2; i < frame.size() && sub.filters.size() < kMaxFilters; ++i)
      sub.filters.push_back(std::move(frame[i]));

    std::vector<HeldEvent> found = relay_query_posts(sub.filters);
    const int64_t cutoff = std::max<int64_t>(now_unix(), 0) - kChannelKeepSeconds;
    for (HeldEvent& e : relay_query_channel(sub.filters, cutoff)) found.push_back(std::move(e));
    std::stable_sort(found.begin(), found.end(), [](const HeldEvent& a, const HeldEvent& b) {
      return event_created_at(*a) > event_created_at(*b);
    });
    std::optional<int64_t> limit;
    for (const Json& f : sub.filters)
      if (const std::optional<int64_t> l = member_i64(f, "limit"); l && *l >= 0) limit = std::max(limit.value_or(0), *l);
    const size_t keep = static_cast<size_t>(limit ? std::min(*limit, kMaxLimit) : kDefaultLimit);
    if (found.size() > keep) found.resize(keep);
    for (const HeldEvent& e : found) ws_.write(event_frame(sub.id, *e));
    ws_.write(text_frame("EOSE", sub.id));

    remove_subscription(subscriptions_, sub.id);
    subscriptions_.push_back(std::move(sub));
    while (subscriptions_.size() > kMaxSubscriptions) subscriptions_.erase(subscriptions_.begin());
  }

  void on_close(const Json& frame) {
    const std::string* id = frame.size() > 1 ? json_text(&frame[1]) : nullptr;
    if (id != nullptr) remove_subscription(subscriptions_, *id);
  }

  void on_event(Json& frame) {
    if (frame.size() < 2) return;
    auto event = std::make_shared<const Json>(std::move(frame[1]));
    const std::string* text_id = member_str(*event, "id");
    const std::string id = text_id != nullptr ? *text_id : std::string();
    if (!within_budget(*event)) {
      ws_.write(ok_frame(id, RelayVerdict{false, std::string(kRateText)}));
      return;
    }
    RelayVerdict verdict;
    if (std::optional<RelayVerdict> channel = relay_accept_event(event)) {
      verdict = std::move(*channel);
    } else {
      verdict = relay_accept_shop_post(event);
      if (verdict.accepted && verdict.message.empty()) relay_live_send(event);
    }
    ws_.write(ok_frame(id, verdict));
  }

  bool within_budget(const Json& event) {
    if (member_i64(event, "kind") == 42 && relay_room_allowed(first_tag_value(event))) {
      const Steady::time_point now = monotonic_now();
      while (!channel_window_.empty() && now - channel_window_.front() >= kChannelWindow) channel_window_.pop_front();
      channel_window_.push_back(now);
      return channel_window_.size() <= kChannelBudget;
    }
    return ++event_count_ <= kEventBudget;
  }

  WebSocket& ws_;
  std::vector<Subscription> subscriptions_;
  std::deque<Steady::time_point> channel_window_;
  uint64_t event_count_ = 0;
};

}  // namespace

size_t relay_connection_count() { return g_connections.load(); }

void set_relay_monotonic_clock_for_tests(RelayMonotonicClock clock) {
  std::lock_guard lock(g_clock_mu);
  clock_slot() = std::move(clock);
}

void local_relay_server(WebSocket& ws) {
  if (!take_place()) {
    ws.write(text_frame("NOTICE", kCrowdedText));
    ws.close();
    return;
  }
  PlaceHeld place;
  place.listener = relay_live_listen([&ws] { ws.wake(); });
  RelayConnection connection(ws);
  for (;;) {
    WebSocket::Next next = ws.next();
    using Kind = WebSocket::Next::Kind;
    if (next.kind == Kind::ended) return;
    if (next.kind == Kind::binary) continue;
    if (next.kind == Kind::woken) {
      for (const HeldEvent& e : place.listener->take()) connection.on_live(e);
      continue;
    }
    connection.on_text(next.message);
  }
}

}  // namespace qs::nostr
