#pragma once
// How the server admits a request to its workers, by its route: the shop's
// own (its sealed requests, its pages, this computer's desk) have a reserve
// of workers strangers cannot take; a stranger's request that may wait
// (on the node, or on the internet) shares a bounded part of the pool with
// the others of its kind, a few at once per client, and a bounded part of
// the node's permits; those that wait on the internet (the public relays,
// an AI provider) hold a smaller part of that; and a stranger's order has a
// share of workers, waiting places and node permits of its own, which no
// read or send takes, so that it waits only behind other orders.
#include <cstdint>

namespace qs {

enum class RequestClass : uint8_t {
  own,          // the shop's own
  open,         // a stranger's that answers at once, its body in hand or not
  open_slow,    // a stranger's that may wait
  open_remote,  // a stranger's that waits on the internet: slow, in a part of the slow share
  intake,       // a stranger's order
};

// The class of the request whose handler runs on this thread; own outside
// any handler (the desk's commands, the program's own work).
RequestClass running_request_class();

// Makes `c` this thread's class for its lifetime (the server's workers).
class RequestClassScope {
 public:
  explicit RequestClassScope(RequestClass c);
  ~RequestClassScope();
  RequestClassScope(const RequestClassScope&) = delete;
  RequestClassScope& operator=(const RequestClassScope&) = delete;

 private:
  RequestClass before_;
};

}  // namespace qs
