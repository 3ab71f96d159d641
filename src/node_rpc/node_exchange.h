#pragma once
// The one exchange with a node beneath the call path: the JSON-RPC 1.0
// request, the credentials, the HTTP round trip, the bound on the answer,
// the decoding of the reply and the wiping of what held a secret. It
// decides nothing about failure texts; the call path and node_own_call turn
// the outcome into texts of their own. A header of the module's own.
//
// Wiping, the same for every caller: the credentials always; for a secret
// method (kSecretMethod) also the request body, the raw answer and the
// decoded reply (the result handed back is the caller's to wipe).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "node_rpc/node_rpc.h"

namespace qs {

class FairSemaphore;

// node_answer_bound of a method of these kinds (node_method_kinds).
std::size_t node_answer_bound_of(std::uint8_t kinds);

// What a pass is asked for: the call a journal ticket was made for, or one
// of the entries that fix their method and pay nobody (`count` ends them).
enum class PassFor : uint8_t { ticket, message, own_transfer, count };
struct PassAsk {
  PassFor what;
  std::string_view method;
  const Json& params;
  const JournalTicket* ticket = nullptr;  // PassFor::ticket's
};

// What lets an exchange send a journal method (kJournalMethod): one
// method over the very params it was made for (the exchange compares their
// address), made only by `journal_pass`. An exchange of another method or
// other params under it asks nothing.
class JournalPass {
 public:
  JournalPass(const JournalPass&) = delete;
  JournalPass& operator=(const JournalPass&) = delete;
  std::string_view method() const { return method_; }
  const Json* params() const { return params_; }

 private:
  JournalPass(std::string_view method, const Json* params) : method_(method), params_(params) {}
  friend JournalPass journal_pass(const PassAsk& ask, NodeAnswer& refused);
  std::string_view method_;
  const Json* params_;
};

// The one maker of a pass, each kind checking what it may send: a ticket
// the very call it was made for; a message a channel and a hash (the
// channel's token comes back to the wallet); a transfer an asset to an
// address the node calls the wallet's (asked here). Otherwise a pass of no
// method, with why in `refused`. Defined in node_rpc.cpp alone.
JournalPass journal_pass(const PassAsk& ask, NodeAnswer& refused);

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
