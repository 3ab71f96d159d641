#pragma once
// The server's pool of workers, on which every handler that may wait runs,
// and the requests waiting for one: each in its turn, the shop's own first,
// then round by round across clients, one client's at most a few at once.
// Admission by class (net/request_class.h): a quarter of the workers and of
// the waiting places are the shop's own, which strangers' requests cannot
// take, and an eighth are strangers' orders', which their other requests
// cannot take; an order runs two at once per client and waits in four
// places per client. Strangers' requests that may wait run a quarter of the
// workers at most, two at once per client, and wait in at most half the
// places, four per client; of them, those that wait on the internet run an
// eighth of the workers and wait in a quarter of the places at most. A
// WebSocket session keeps the worker that upgraded it, and another takes
// its place in the pool, up to a fixed number of sessions, a quarter of
// them kept for this computer's own; so the threads stay under a bound
// whatever the clients do. Inside the server.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "net/request_class.h"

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

  // Takes the job's turn; false when no turn is left for it. `client` is
  // empty for this computer's own, which no client's share bounds.
  bool submit(std::shared_ptr<PoolJob> job, std::string client, RequestClass c = RequestClass::own);
  // The worker running a handler turns to a WebSocket session (false when
  // there is no room for one), and back when it ends, told the same
  // `stranger`: whether the session is an outside client's (a tunnel's
  // forwarded one too), which leaves this computer's part of the sessions.
  // A session's handler counts no more against its class or its client.
  bool session_begins(bool stranger = false);
  void session_ends(bool stranger = false);
  // The waiting jobs `closed` picks go unrun, each told so.
  void drop_if(const std::function<bool(const PoolJob&)>& closed);
  // Ends the workers once their handlers return, and waits for them.
  void stop();

  size_t waiting() const;
  // Worker threads alive, sessions' included: started as turns find no idle
  // one, up to the bound, and kept.
  size_t threads() const;
  // Of them, those waiting for a turn (or started and not yet looking).
  size_t idle_threads() const;
  // Worker threads started since the pool was made.
  size_t threads_started() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qs::serving
