#pragma once
// The server's pool of workers, on which every handler that may wait runs,
// and the requests waiting for one: each in its turn, round by round across
// clients, one client's at most a few at once. A WebSocket session keeps
// the worker that upgraded it, and another takes its place in the pool, up
// to a fixed number of sessions; so the threads stay under a bound whatever
// the clients do. Inside the server.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace qs::serving {

// A parsed request waiting for a worker.
class PoolJob {
 public:
  virtual ~PoolJob() = default;
  // On a worker: answers it.
  virtual void answer() = 0;
  // It is not answered (its connection was closed meanwhile).
  virtual void drop() = 0;
};

struct PoolBounds {
  size_t workers = 0;   // handlers running at once
  size_t waiting = 0;   // requests waiting for one
  size_t sessions = 0;  // WebSocket sessions open at once
};

class WorkerPool {
 public:
  explicit WorkerPool(PoolBounds bounds);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts the workers (as many as threads can be had).
  void start();
  // Takes the job's turn; false when no turn is left for it.
  bool submit(std::shared_ptr<PoolJob> job, std::string client);
  // The worker running a handler turns to a WebSocket session (false when
  // there is no room for one), and back when it ends.
  bool session_begins();
  void session_ends();
  // The waiting jobs `closed` picks go unrun, each told so.
  void drop_if(const std::function<bool(const PoolJob&)>& closed);
  // Ends the workers once their handlers return, and waits for them.
  void stop();

  size_t waiting() const;
  // Worker threads alive, sessions' included.
  size_t threads() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qs::serving
