#include "net/server_pool.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/log.h"

namespace qs {

namespace {

thread_local RequestClass t_running_class = RequestClass::own;

}  // namespace

RequestClass running_request_class() { return t_running_class; }

RequestClassScope::RequestClassScope(RequestClass c) : before_(t_running_class) { t_running_class = c; }

RequestClassScope::~RequestClassScope() { t_running_class = before_; }

}  // namespace qs

namespace qs::serving {

namespace {

// One outside client's handlers running at once, at most: the others' turns
// come first.
constexpr size_t kClientWorkers = 16;
// One outside client's requests that may wait, running and waiting; its
// orders count apart, as many again.
constexpr size_t kClientSlowWorkers = 2;
constexpr size_t kClientSlowWaiting = 4;

constexpr size_t kClasses = 5;
size_t index_of(RequestClass c) { return static_cast<size_t>(c); }
bool is_slow(RequestClass c) { return c == RequestClass::open_slow || c == RequestClass::open_remote; }

}  // namespace

// The workers and the requests waiting for one, in the order they came.
struct WorkerPool::State {
  struct Turn {
    std::shared_ptr<PoolJob> job;
    std::string client;  // empty: this computer's own
    RequestClass cls = RequestClass::own;
  };
  // What a client has running and waiting.
  struct Held {
    size_t running = 0;
    size_t slow_running = 0;  // open_slow and open_remote
    size_t slow_waiting = 0;
    size_t orders_running = 0;  // intake
    size_t orders_waiting = 0;
  };
  // A quarter of the workers and of the waiting places are the shop's own,
  // an eighth strangers' orders; strangers' other requests share the rest.
  explicit State(PoolBounds b)
      : bounds(b),
        strangers_running(b.workers - b.workers / 4 - b.workers / 8),
        slow_running_bound(std::max<size_t>(1, b.workers / 4)),
        remote_running_bound(std::max<size_t>(1, b.workers / 8)),
        orders_running_bound(std::max<size_t>(1, b.workers / 8)),
        strangers_waiting(b.waiting - b.waiting / 4 - b.waiting / 8),
        slow_waiting_bound(b.waiting / 2),
        remote_waiting_bound(b.waiting / 4),
        orders_waiting_bound(std::max<size_t>(1, b.waiting / 8)),
        strangers_sessions(b.sessions - b.sessions / 4) {}

  const PoolBounds bounds;
  const size_t strangers_running;     // open, open_slow and open_remote together
  const size_t slow_running_bound;    // open_slow and open_remote
  const size_t remote_running_bound;  // open_remote
  const size_t orders_running_bound;  // intake
  const size_t strangers_waiting;
  const size_t slow_waiting_bound;
  const size_t remote_waiting_bound;
  const size_t orders_waiting_bound;
  const size_t strangers_sessions;
  mutable std::mutex mu;
  std::condition_variable wake;
  std::condition_variable changed;
  std::deque<Turn> turns;
  std::array<size_t, kClasses> running{};  // by class
  std::array<size_t, kClasses> waiting{};  // by class
  std::map<std::string, Held, std::less<>> clients;
  size_t workers = 0;   // worker threads alive, sessions' included
  size_t idle = 0;      // of them, waiting for a turn or not yet looking
  size_t started = 0;   // worker threads ever started
  size_t sessions = 0;  // of them, running a WebSocket session
  size_t strangers_sessions_open = 0;
  bool stop = false;

  size_t of(const std::array<size_t, kClasses>& counts, std::initializer_list<RequestClass> classes) const {
    size_t n = 0;
    for (const RequestClass c : classes) n += counts[index_of(c)];
    return n;
  }
  size_t general_running() const {
    return of(running, {RequestClass::open, RequestClass::open_slow, RequestClass::open_remote});
  }
  Held* held_by(const std::string& client) {
    if (client.empty()) return nullptr;
    return &clients[client];
  }
  // The count of a client's waiting turns that `cls` is bounded by, if any.
  static size_t* waiting_of(Held& h, RequestClass cls) {
    if (cls == RequestClass::intake) return &h.orders_waiting;
    return is_slow(cls) ? &h.slow_waiting : nullptr;
  }
  void forget_if_idle(const std::string& client) {
    const auto it = clients.find(client);
    if (it != clients.end() && it->second.running == 0 && it->second.slow_waiting == 0 &&
        it->second.orders_waiting == 0)
      clients.erase(it);
  }
  void left_queue(const Turn& turn) {
    --waiting[index_of(turn.cls)];
    if (turn.client.empty()) return;
    if (size_t* mine = waiting_of(clients[turn.client], turn.cls)) --*mine;
    forget_if_idle(turn.client);
  }
  void starts_running(const std::string& client, RequestClass cls) {
    ++running[index_of(cls)];
    if (Held* h = held_by(client)) {
      ++h->running;
      if (is_slow(cls)) ++h->slow_running;
      if (cls == RequestClass::intake) ++h->orders_running;
    }
  }
  // The turn's handler ends, or turns to a session.
  void stops_running(const std::string& client, RequestClass cls) {
    --running[index_of(cls)];
    if (client.empty()) return;
    Held& h = clients[client];
    --h.running;
    if (is_slow(cls)) --h.slow_running;
    if (cls == RequestClass::intake) --h.orders_running;
    forget_if_idle(client);
  }
  // Whether the turn may run now, by its class and its client.
  bool may_run(const Turn& turn) const {
    const Held* h = nullptr;
    if (!turn.client.empty())
      if (const auto it = clients.find(turn.client); it != clients.end()) h = &it->second;
    if (h && h->running >= kClientWorkers) return false;
    switch (turn.cls) {
      case RequestClass::own: return true;
      case RequestClass::intake:
        return running[index_of(RequestClass::intake)] < orders_running_bound &&
               !(h && h->orders_running >= kClientSlowWorkers);
      case RequestClass::open: return general_running() < strangers_running;
      case RequestClass::open_slow:
      case RequestClass::open_remote: break;
    }
    if (general_running() >= strangers_running) return false;
    if (of(running, {RequestClass::open_slow, RequestClass::open_remote}) >= slow_running_bound) return false;
    if (turn.cls == RequestClass::open_remote && running[index_of(RequestClass::open_remote)] >= remote_running_bound)
      return false;
    return !(h && h->slow_running >= kClientSlowWorkers);
  }
  // Whether a turn of `cls` finds a waiting place, by its class alone.
  bool may_wait(RequestClass cls) const {
    switch (cls) {
      case RequestClass::own: return true;
      case RequestClass::intake: return waiting[index_of(cls)] < orders_waiting_bound;
      case RequestClass::open:
      case RequestClass::open_slow:
      case RequestClass::open_remote: break;
    }
    if (of(waiting, {RequestClass::open, RequestClass::open_slow, RequestClass::open_remote}) >= strangers_waiting)
      return false;
    if (cls == RequestClass::open) return true;
    if (of(waiting, {RequestClass::open_slow, RequestClass::open_remote}) >= slow_waiting_bound) return false;
    return cls != RequestClass::open_remote || waiting[index_of(cls)] < remote_waiting_bound;
  }
  size_t running_of(const std::string& client) const {
    if (client.empty()) return 0;
    const auto it = clients.find(client);
    return it == clients.end() ? 0 : it->second.running;
  }
};

namespace {

using State = WorkerPool::State;

// The turn a worker holds: what it counts against until its handler ends
// or turns to a session.
struct HeldTurn {
  State* pool = nullptr;
  std::string client;
  RequestClass cls = RequestClass::own;
  bool counted = false;
};
thread_local HeldTurn* t_held = nullptr;

void run_worker(State& s);

// Under the pool's lock: starts one more worker; false when none could start.
bool start_worker_locked(const std::shared_ptr<State>& s) {
  try {
    std::thread([s] { run_worker(*s); }).detach();
  } catch (const std::system_error& e) {
    log_line("http", std::string("no thread for the server: ") + e.what());
    return false;
  }
  ++s->workers;
  ++s->idle;
  ++s->started;
  return true;
}

// Under the pool's lock: a worker is started for a turn that no idle one
// can take, while the handlers' workers are under their number. Workers
// start as turns come, not all at once: a shop with a few phones keeps a
// few threads.
void start_worker_if_needed_locked(const std::shared_ptr<State>& s) {
  if (s->turns.size() > s->idle && s->workers - s->sessions < s->bounds.workers) (void)start_worker_locked(s);
}

// Under the pool's lock: the turn a worker takes next, if any may run now.
std::optional<State::Turn> next_turn(State& s) {
  // The shop's own first, then round by round: the earliest turn of the
  // client with the fewest handlers running goes first.
  auto next = s.turns.end();
  size_t fewest = 0;
  bool own = false;
  for (auto it = s.turns.begin(); it != s.turns.end(); ++it) {
    if (!s.may_run(*it)) continue;
    const bool its_own = it->cls == RequestClass::own;
    const size_t mine = s.running_of(it->client);
    if (next == s.turns.end() || (its_own && !own) || (its_own == own && mine < fewest)) {
      next = it;
      fewest = mine;
      own = its_own;
      if (own && mine == 0) break;
    }
  }
  if (next == s.turns.end()) return std::nullopt;
  State::Turn turn = std::move(*next);
  s.turns.erase(next);
  s.left_queue(turn);
  return turn;
}

void run_worker(State& s) {
  (void)::pthread_setname_np(::pthread_self(), "qs-worker");
  std::unique_lock lock(s.mu);
  // It counted as idle from its start: a turn that came meanwhile is its.
  --s.idle;
  for (;;) {
    // A worker past the pool's number (one whose session ended) goes.
    if (s.workers - s.sessions > s.bounds.workers) break;
    std::optional<State::Turn> turn = next_turn(s);
    if (!turn) {
      if (s.stop) break;
      ++s.idle;
      s.wake.wait(lock);
      --s.idle;
      continue;
    }
    HeldTurn held{&s, std::move(turn->client), turn->cls, true};
    s.starts_running(held.client, held.cls);
    lock.unlock();
    {
      t_held = &held;
      const RequestClassScope as(held.cls);
      turn->job->answer();
      turn.reset();
      t_held = nullptr;
    }
    lock.lock();
    if (held.counted) s.stops_running(held.client, held.cls);
    // A turn held back for a share may go now.
    if (!s.turns.empty()) s.wake.notify_one();
  }
  --s.workers;
  s.changed.notify_all();
}

}  // namespace

WorkerPool::WorkerPool(PoolBounds bounds) : state_(std::make_shared<State>(bounds)) {}

bool WorkerPool::submit(std::shared_ptr<PoolJob> job, std::string client, RequestClass c) {
  State& s = *state_;
  {
    std::lock_guard lock(s.mu);
    if (s.stop || s.turns.size() >= s.bounds.waiting || !s.may_wait(c)) return false;
    // A client's orders and its requests that may wait take a few places each.
    if (State::Held* h = c == RequestClass::intake || is_slow(c) ? s.held_by(client) : nullptr) {
      size_t& mine = *State::waiting_of(*h, c);
      if (mine >= kClientSlowWaiting) {
        s.forget_if_idle(client);
        return false;
      }
      ++mine;
    }
    ++s.waiting[index_of(c)];
    s.turns.push_back({std::move(job), std::move(client), c});
    start_worker_if_needed_locked(state_);
  }
  s.wake.notify_one();
  return true;
}

bool WorkerPool::session_begins(bool stranger) {
  std::lock_guard lock(state_->mu);
  State& s = *state_;
  if (s.sessions >= s.bounds.sessions) return false;
  if (stranger) {
    if (s.strangers_sessions_open >= s.strangers_sessions) return false;
    ++s.strangers_sessions_open;
  }
  ++s.sessions;
  // A session counts against no class or client, and the pool keeps its
  // number of workers for handlers.
  if (t_held && t_held->pool == &s && t_held->counted) {
    t_held->counted = false;
    s.stops_running(t_held->client, t_held->cls);
  }
  start_worker_if_needed_locked(state_);
  return true;
}

void WorkerPool::session_ends(bool stranger) {
  std::lock_guard lock(state_->mu);
  --state_->sessions;
  if (stranger) --state_->strangers_sessions_open;
}

void WorkerPool::drop_if(const std::function<bool(const PoolJob&)>& closed) {
  std::lock_guard lock(state_->mu);
  State& s = *state_;
  std::erase_if(s.turns, [&](const State::Turn& turn) {
    if (!closed(*turn.job)) return false;
    s.left_queue(turn);
    turn.job->drop();
    return true;
  });
}

void WorkerPool::stop() {
  std::unique_lock lock(state_->mu);
  state_->stop = true;
  state_->wake.notify_all();
  state_->changed.wait(lock, [&] { return state_->workers == 0; });
}

size_t WorkerPool::waiting() const {
  std::lock_guard lock(state_->mu);
  return state_->turns.size();
}

size_t WorkerPool::threads() const {
  std::lock_guard lock(state_->mu);
  return state_->workers;
}

size_t WorkerPool::idle_threads() const {
  std::lock_guard lock(state_->mu);
  return state_->idle;
}

size_t WorkerPool::threads_started() const {
  std::lock_guard lock(state_->mu);
  return state_->started;
}

}  // namespace qs::serving
