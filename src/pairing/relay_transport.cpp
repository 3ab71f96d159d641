/*
 * Runs one background task per relay address and feeds each through its own command queue.
 * refresh_channel_subscriptions starts and stops tasks and hands them room lists, while
 * queue_event_on_local_relay hands them events; neither writes to a socket itself. A task without
 * a connection folds queued commands into its room list and backlog (take_offline), and once
 * connected it acts on them directly (serve). g_tasks_mu guards the task map and is taken before a
 * channel's mu, so code holding a channel's mu must not ask for g_tasks_mu.
 */
#include "pairing/relay_transport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

#include "base/json.h"
#include "base/never_destroyed.h"
#include "nostr/relay_socket.h"
#include "nostr/relay_store.h"
#include "pairing/action_runner.h"
#include "pairing/channel_subscriptions.h"
#include "pairing/desk_access.h"
#include "pairing/sealed_events.h"
#include "runtime/runtime.h"

namespace qs::pairing {

namespace {

// The CLOSE text in RelayLink::subscribe spells this id out, so the two must change together.
constexpr std::string_view kSubscriptionId = "vu6";
constexpr std::chrono::milliseconds kRelayOpenLimit{8000};
constexpr int64_t kFirstBackoffSecs = 2;

struct Subscribe {
  std::vector<std::string> rooms;
};
// The event is shared by all relay tasks, hence const: several threads read it at once.
struct Publish {
  std::shared_ptr<const Json> event;
};
using RelayCommand = std::variant<Subscribe, Publish>;

// One relay task's commands, unbounded; closed when the task is to stop.
struct CommandChannel {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<RelayCommand> queue;
  bool closed = false;
  // Guarded by mu, like the other members. run clears it before the socket goes away, so notify
  // cannot reach a dead one.
  nostr::RelaySocket* socket = nullptr;  // while connected: its read is woken

  void push(RelayCommand command) {
    std::lock_guard lock(mu);
    if (closed) return;
    queue.push_back(std::move(command));
    notify();
  }
  void close() {
    std::lock_guard lock(mu);
    closed = true;
    notify();
  }
  // Called with mu held. A task waits either on cv (back-off) or in a socket read (connected), so
  // both are woken.
  void notify() {
    cv.notify_all();
    if (socket) socket->wake();
  }
};

std::mutex g_tasks_mu;
std::atomic<size_t> g_running{0};
// Callers hold g_tasks_mu for as long as they use the map.
std::map<std::string, std::shared_ptr<CommandChannel>>& relay_tasks() {
  static NeverDestroyed<std::map<std::string, std::shared_ptr<CommandChannel>>> tasks;
  return *tasks;
}

std::string event_frame(const Json& event) { return json_write(Json::array({"EVENT", event})); }

// The relay task's own state.
struct RelayLink {
  std::string url;
  std::shared_ptr<CommandChannel> channel;
  std::vector<std::string> rooms;
  std::deque<std::shared_ptr<const Json>> backlog;

  // Commands taken while no connection is open. False once closed.
  bool take_offline(std::unique_lock<std::mutex>&) {
    for (auto& command : channel->queue) {
      if (auto* sub = std::get_if<Subscribe>(&command)) {
        rooms = std::move(sub->rooms);
      } else {
        backlog.push_back(std::get<Publish>(command).event);
        if (backlog.size() > kRelayBacklog) backlog.pop_front();
      }
    }
    channel->queue.clear();
    return !channel->closed;
  }

  // Waits out the back-off, taking commands. False once closed.
  bool wait_out(int64_t backoff_secs) {
    const auto time = pairing_time();
    // Fixed once, so commands that wake the wait do not lengthen it.
    const int64_t deadline = time->steady_ms() + backoff_secs * 1000;
    std::unique_lock lock(channel->mu);
    for (;;) {
      if (!take_offline(lock)) return false;
      if (time->wait_until(channel->cv, lock, deadline)) return take_offline(lock);
    }
  }

  void subscribe(nostr::RelaySocket& socket, std::vector<std::string> next) {
    // A refresh sends the list even when nothing changed; equal lists leave the running
    // subscription alone. The comparison includes order, so the same rooms rearranged subscribe
    // again.
    if (next == rooms) return;
    rooms = std::move(next);
    (void)socket.send_text(R"(["CLOSE","vu6"])");
    if (!rooms.empty()) (void)socket.send_text(channel_subscription_request(rooms, pairing_now_ms()));
  }

  // Connected: commands and incoming frames until the connection ends
  // (false) or the task is to stop (true).
  bool serve(nostr::RelaySocket& socket) {
    for (;;) {
      std::deque<RelayCommand> batch;
      bool closed = false;
      {
        // The batch is swapped out so that no lock is held while sending, and callers can go on
        // pushing.
        std::lock_guard lock(channel->mu);
        batch.swap(channel->queue);
        closed = channel->closed;
      }
      for (auto& command : batch) {
        if (auto* sub = std::get_if<Subscribe>(&command))
          subscribe(socket, std::move(sub->rooms));
        else
          (void)socket.send_text(event_frame(*std::get<Publish>(command).event));
      }
      // Checked after the batch, so events queued before close() are still handed to the socket.
      if (closed) return true;
      const auto incoming = socket.receive_or_wake();
      // Nothing was read: go round again to pick up new commands.
      if (!incoming) continue;
      using Kind = nostr::RelaySocket::Incoming::Kind;
      if (incoming->kind == Kind::other) continue;
      if (incoming->kind != Kind::text) return false;
      if (incoming->text.size() > kChannelFrameLimit) continue;
      if (auto event = channel_event_in_frame(incoming->text, rooms)) spawn_incoming_channel_event(std::move(*event));
    }
  }

  void run() {
    ++g_running;
    // Lowers the count on whichever return ends the task.
    struct Done {
      ~Done() { --g_running; }
    } done;
    int64_t backoff = kFirstBackoffSecs;
    for (;;) {
      auto opened = nostr::RelaySocket::open(url, kRelayOpenLimit);
      if (!opened) {
        const int64_t wait = backoff;
        backoff = next_backoff_secs(backoff);
        if (!wait_out(wait)) return;
        continue;
      }
      backoff = kFirstBackoffSecs;
      nostr::RelaySocket& socket = **opened;
      {
        // Picks up what was queued while the connection opened, so the first request carries the
        // latest rooms.
        std::unique_lock lock(channel->mu);
        if (!take_offline(lock)) {
          socket.close();
          return;
        }
      }
      if (!rooms.empty() && !socket.send_text(channel_subscription_request(rooms, pairing_now_ms()))) continue;
      for (; !backlog.empty(); backlog.pop_front()) (void)socket.send_text(event_frame(*backlog.front()));
      {
        // A command pushed between take_offline and this point wakes no socket, but serve empties
        // the queue before its first read.
        std::lock_guard lock(channel->mu);
        channel->socket = &socket;
      }
      const bool stop = serve(socket);
      {
        // Must come before the next round or return destroys the socket.
        std::lock_guard lock(channel->mu);
        channel->socket = nullptr;
      }
      if (stop) {
        socket.close();
        return;
      }
    }
  }
};

}  // namespace

std::string channel_subscription_request(const std::vector<std::string>& rooms, int64_t now_ms) {
  // One day back, in seconds: now_ms 90,000,000 gives 90,000 - 86,400 = 3,600.
  const int64_t since = std::max<int64_t>(now_ms, 0) / 1000 - 86400;
  return json_write(Json::array(
      {"REQ", kSubscriptionId, Json{{"kinds", Json::array({42})}, {"#e", rooms}, {"since", since}, {"limit", 200}}}));
}

std::optional<Json> channel_event_in_frame(std::string_view text, const std::vector<std::string>& rooms) {
  auto frame = json_parse(text);
  if (!frame || !frame->is_array() || frame->size() < 3 || (*frame)[0] != "EVENT") return std::nullopt;
  Json& event = (*frame)[2];
  const std::string room = nostr::first_tag_value(event);
  // The relay's answer is held against the followed rooms again, so an event of a room already
  // left is dropped.
  if (room.empty() || std::find(rooms.begin(), rooms.end(), room) == rooms.end()) return std::nullopt;
  return std::move(event);
}

// From 2 the waits run 4, 8, 16, 32, 64 and then 120, since 128 is cut.
int64_t next_backoff_secs(int64_t secs) { return std::min<int64_t>(secs * 2, 120); }

void refresh_channel_subscriptions() {
  // Both lists stay empty if the callback does not run, and then all tasks are told to stop.
  std::vector<std::string> rooms, relays;
  (void)with_desk_state(DeskOpen::IfOpen, [&](DeskPairingState& s) { collect_channel_subscriptions(s, rooms, relays); });
  if (rooms.empty()) relays.clear();
  std::lock_guard lock(g_tasks_mu);
  auto& tasks = relay_tasks();
  for (auto it = tasks.begin(); it != tasks.end();) {
    if (std::find(relays.begin(), relays.end(), it->first) == relays.end()) {
      // The task ends on its own later; a relay that comes back gets a new channel, as a closed
      // one takes no more commands.
      it->second->close();
      it = tasks.erase(it);
    } else {
      ++it;
    }
  }
  for (const std::string& url : relays) {
    auto& channel = tasks[url];
    if (channel) {
      channel->push(Subscribe{rooms});
      continue;
    }
    channel = std::make_shared<CommandChannel>();
    // Queued before the task starts, so the rooms are there when it first connects.
    channel->push(Subscribe{rooms});
    auto link = std::make_shared<RelayLink>(RelayLink{url, channel, {}, {}});
    (void)rt_spawn_blocking([link] { link->run(); });
  }
}

void queue_event_on_local_relay(const ChannelEvent& event) {
  auto value = std::make_shared<const Json>(channel_event_json(event));
  nostr::relay_store_event(value);
  std::lock_guard lock(g_tasks_mu);
  for (auto& [url, channel] : relay_tasks()) channel->push(Publish{value});
}

std::vector<std::string> relay_task_urls_for_tests() {
  std::lock_guard lock(g_tasks_mu);
  std::vector<std::string> urls;
  for (const auto& [url, channel] : relay_tasks()) urls.push_back(url);
  return urls;
}

size_t relay_tasks_running_for_tests() { return g_running.load(); }

}  // namespace qs::pairing
