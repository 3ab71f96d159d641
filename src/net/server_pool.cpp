#include "net/server_pool.h"

#include <array>
#include <condition_variable>
#include <deque>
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
// One outside client's requests that may wait, running and waiting.
constexpr size_t kClientSlowWorkers = 2;
constexpr size_t kClientSlowWaiting = 4;

size_t index_of(RequestClass c) { return static_cast<size_t>(c); }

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
    size_t slow_running = 0;
    size_t slow_waiting = 0;
  };
  explicit State(PoolBounds b)
      : bounds(b),
        strangers_running(b.workers - b.workers / 4),
        slow_running_bound(std::max<size_t>(1, b.workers / 4)),
        strangers_waiting(b.waiting - b.waiting / 4),
        slow_waiting_bound(b.waiting / 2) {}

  const PoolBounds bounds;
  const size_t strangers_running;   // open and open_slow together
  const size_t slow_running_bound;  // open_slow
  const size_t strangers_waiting;
  const size_t slow_waiting_bound;
  mutable std::mutex mu;
  std::condition_variable wake;
  std::condition_variable changed;
  std::deque<Turn> turns;
  std::array<size_t, 3> running{};  // by class
  std::array<size_t, 3> waiting{};  // by class
  std::map<std::string, Held, std::less<>> clients;
  size_t workers = 0;   // worker threads alive, sessions' included
  size_t started = 0;   // worker threads ever started
  size_t sessions = 0;  // of them, running a WebSocket session
  bool stop = false;

  Held* held_by(const std::string& client) {
    if (client.empty()) return nullptr;
    return &clients[client];
  }
  void forget_if_idle(const std::string& client) {
    const auto it = clients.find(client);
    if (it != clients.end() && it->second.running == 0 && it->second.slow_waiting == 0) clients.erase(it);
  }
  void left_queue(const Turn& turn) {
    --waiting[index_of(turn.cls)];
    if (turn.cls != RequestClass::open_slow || turn.client.empty()) return;
    --clients[turn.client].slow_waiting;
    forget_if_idle(turn.client);
  }
  // The turn's handler ends, or turns to a session.
  void stops_running(const std::string& client, RequestClass cls) {
    --running[index_of(cls)];
    if (client.empty()) return;
    Held& h = clients[client];
    --h.running;
    if (cls == RequestClass::open_slow) --h.slow_running;
    forget_if_idle(client);
  }
  // Whether the turn may run now, by its class and its client.
  bool may_run(const Turn& turn) const {
    const Held* h = nullptr;
    if (!turn.client.empty())
      if (const auto it = clients.find(turn.client); it != clients.end()) h = &it->second;
    if (h && h->running >= kClientWorkers) return false;
    if (turn.cls == RequestClass::own) return true;
    if (running[index_of(RequestClass::open)] + running[index_of(RequestClass::open_slow)] >= strangers_running)
      return false;
    if (turn.cls != RequestClass::open_slow) return true;
    return running[index_of(RequestClass::open_slow)] < slow_running_bound &&
           !(h && h->slow_running >= kClientSlowWorkers);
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
  ++s->started;
  return true;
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
  std::unique_lock lock(s.mu);
  for (;;) {
    // A worker past the pool's number (one whose session ended) goes.
    if (s.workers - s.sessions > s.bounds.workers) break;
    std::optional<State::Turn> turn = next_turn(s);
    if (!turn) {
      if (s.stop) break;
      s.wake.wait(lock);
      continue;
    }
    HeldTurn held{&s, std::move(turn->client), turn->cls, true};
    ++s.running[index_of(held.cls)];
    if (State::Held* h = s.held_by(held.client)) {
      ++h->running;
      if (held.cls == RequestClass::open_slow) ++h->slow_running;
    }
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

void WorkerPool::start() {
  std::lock_guard lock(state_->mu);
  for (size_t i = 0; i < state_->bounds.workers; ++i)
    if (!start_worker_locked(state_)) break;
}

bool WorkerPool::submit(std::shared_ptr<PoolJob> job, std::string client, RequestClass c) {
  State& s = *state_;
  {
    std::lock_guard lock(s.mu);
    if (s.stop || s.turns.size() >= s.bounds.waiting) return false;
    if (c != RequestClass::own) {
      const size_t open = s.waiting[index_of(RequestClass::open)] + s.waiting[index_of(RequestClass::open_slow)];
      if (open >= s.strangers_waiting) return false;
      if (c == RequestClass::open_slow) {
        if (s.waiting[index_of(c)] >= s.slow_waiting_bound) return false;
        if (State::Held* h = s.held_by(client)) {
          if (h->slow_waiting >= kClientSlowWaiting) {
            s.forget_if_idle(client);
            return false;
          }
          ++h->slow_waiting;
        }
      }
    }
    ++s.waiting[index_of(c)];
    s.turns.push_back({std::move(job), std::move(client), c});
  }
  s.wake.notify_one();
  return true;
}

bool WorkerPool::session_begins() {
  std::lock_guard lock(state_->mu);
  State& s = *state_;
  if (s.sessions >= s.bounds.sessions) return false;
  ++s.sessions;
  // A session counts against no class or client, and the pool keeps its
  // number of workers for handlers.
  if (t_held && t_held->pool == &s && t_held->counted) {
    t_held->counted = false;
    s.stops_running(t_held->client, t_held->cls);
  }
  if (s.workers - s.sessions < s.bounds.workers) start_worker_locked(state_);
  return true;
}

void WorkerPool::session_ends() {
  std::lock_guard lock(state_->mu);
  --state_->sessions;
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

size_t WorkerPool::threads_started() const {
  std::lock_guard lock(state_->mu);
  return state_->started;
}

}  // namespace qs::serving
