#pragma once
// The one exchange with a node beneath the call path: the JSON-RPC 1.0
// request, the credentials, the HTTP round trip, the bound on the answer,
// the decoding of the reply and the wiping of what held a secret. It
// decides nothing about failure texts; the call path and node_own_call turn
// the outcome into texts of their own. A header of the module's own.
//
// Wiping, the same for every caller: the credentials always; for a secret
// method (is_secret_method) also the request body, the raw answer and the
// decoded reply (the result handed back is the caller's to wipe).
#include <chrono>
#include <string_view>

#include "base/json.h"
#include "node_rpc/node_rpc.h"

namespace qs {

class FairSemaphore;

// What lets an exchange send a journal method (is_journal_method), for one
// method: made only in node_rpc.cpp, from a live journal ticket that lets
// this very call through, or by the entries that fix a method and pay
// nobody. An exchange of another method under it asks nothing.
class JournalPass {
 public:
  JournalPass(const JournalPass&) = delete;
  JournalPass& operator=(const JournalPass&) = delete;
  std::string_view method() const { return method_; }

 private:
  explicit JournalPass(std::string_view method) : method_(method) {}
  friend class JournalPassDesk;
  std::string_view method_;
};

struct NodeExchange {
  std::string_view method;
  const Json& params;
  std::string_view id;
  // The whole call: waiting for a permit, connecting, sending, the answer.
  std::chrono::milliseconds limit;
  NodeRoute route{};
  // Never sent twice: always on a fresh connection (a write, a rescan).
  bool send_once = false;
  // Taken before the request goes out, within the limit; none: no permit.
  FairSemaphore* permits = nullptr;
  // Taken before `permits`, within the same limit, and held with it: the
  // part of them a stranger's request may hold. None: no part.
  FairSemaphore* share = nullptr;
  // A journal method is sent only with a pass made for it; without one the
  // exchange asks nothing and answers NoCredentials naming it.
  const JournalPass* journal = nullptr;
};

NodeExchangeOutcome node_exchange(const NodeExchange& call);

}  // namespace qs
