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

// What lets an exchange send a journal method (is_journal_method): made
// only by the call path's entries in node_rpc.cpp, each once it has read
// the journal's ticket or fixed a method that pays nobody.
class JournalPass {
 public:
  JournalPass(const JournalPass&) = delete;
  JournalPass& operator=(const JournalPass&) = delete;

 private:
  JournalPass() = default;
  friend class JournalPassDesk;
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
  // A journal method is sent only with this; without it the exchange asks
  // nothing and answers NoCredentials naming it.
  const JournalPass* journal = nullptr;
};

NodeExchangeOutcome node_exchange(const NodeExchange& call);

}  // namespace qs
