#include "net/server_pool.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/log.h"

namespace qs::serving {

namespace {

// One outside client's handlers running at once, at most: the others' turns
// come first.
constexpr size_t kClientWorkers = 16;

}  // namespace

// The workers and the requests waiting for one, in the order they came.
struct WorkerPool::State {
  struct Turn {
    std::shared_ptr<PoolJob> job;
    std::string client;  // empty: this computer's own
  };
  explicit State(PoolBounds b) : bounds(b) {}

  const PoolBounds bounds;
  mutable std::mutex mu;
  std::condition_variable wake;
  std::condition_variable changed;
  std::deque<Turn> turns;
  std::map<std::string, size_t, std::less<>> running;  // workers busy per outside client
  size_t workers = 0;                                  // worker threads alive, sessions' included
  size_t sessions = 0;                                 // of them, running a WebSocket session
  bool stop = false;
};

namespace {

using State = WorkerPool::State;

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
  return true;
}

// Under the pool's lock: the turn a worker takes next, if any may run now.
std::optional<State::Turn> next_turn(State& s) {
  // Round by round: the earliest turn of the client with the fewest
  // handlers running goes first.
  auto next = s.turns.end();
  size_t fewest = 0;
  for (auto it = s.turns.begin(); it != s.turns.end(); ++it) {
    const auto busy = it->client.empty() ? s.running.end() : s.running.find(it->client);
    const size_t mine = busy == s.running.end() ? 0 : busy->second;
    if (mine >= kClientWorkers) continue;
    if (next == s.turns.end() || mine < fewest) {
      next = it;
      fewest = mine;
      if (mine == 0) break;
    }
  }
  if (next == s.turns.end()) return std::nullopt;
  State::Turn turn = std::move(*next);
  s.turns.erase(next);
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
    const std::string client = std::move(turn->client);
    if (!client.empty()) ++s.running[client];
    lock.unlock();
    turn->job->answer();
    turn.reset();
    lock.lock();
    if (!client.empty()) {
      if (--s.running[client] == 0) s.running.erase(client);
      // A turn held back for that client's share may go now.
      if (!s.turns.empty()) s.wake.notify_one();
    }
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

bool WorkerPool::submit(std::shared_ptr<PoolJob> job, std::string client) {
  State& s = *state_;
  {
    std::lock_guard lock(s.mu);
    if (s.stop || s.turns.size() >= s.bounds.waiting) return false;
    s.turns.push_back({std::move(job), std::move(client)});
  }
  s.wake.notify_one();
  return true;
}

bool WorkerPool::session_begins() {
  std::lock_guard lock(state_->mu);
  State& s = *state_;
  if (s.sessions >= s.bounds.sessions) return false;
  ++s.sessions;
  // The pool keeps its number of workers for handlers.
  if (s.workers - s.sessions < s.bounds.workers) start_worker_locked(state_);
  return true;
}

void WorkerPool::session_ends() {
  std::lock_guard lock(state_->mu);
  --state_->sessions;
}

void WorkerPool::drop_if(const std::function<bool(const PoolJob&)>& closed) {
  std::lock_guard lock(state_->mu);
  std::erase_if(state_->turns, [&](const State::Turn& turn) {
    if (!closed(*turn.job)) return false;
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

}  // namespace qs::serving
