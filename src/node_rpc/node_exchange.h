#pragma once
// The one exchange with a node: the JSON-RPC 1.0 request, the credentials,
// the HTTP round trip, the bound on the answer, the decoding of the reply
// and the wiping of what held a secret. It decides nothing about failure
// texts; each way of calling the node (the call path with its gates, the
// restore's own calls, the sales account's secret path) turns the outcome
// into texts of its own.
//
// Wiping, the same for every caller: the credentials always; for a secret
// method (is_secret_method) also the request body, the raw answer and the
// decoded reply (the result handed back is the caller's to wipe).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qs {

class FairSemaphore;

// Bounds on the answer text, by method: a larger answer is cut off while it
// is read and never parsed (parsing takes many times the text's size).
inline constexpr std::size_t kNodeAnswerBound = 8u * 1024 * 1024;
inline constexpr std::size_t kNodeLargeAnswerBound = 64u * 1024 * 1024;
inline constexpr std::size_t kNodeSecretAnswerBound = 1024 * 1024;
std::size_t node_answer_bound(std::string_view method);

// Where an exchange goes.
struct NodeRoute {
  // Nothing: the program's node (node_call_endpoint). Otherwise a
  // node of its own on 127.0.0.1:port whose ".cookie" is this file.
  std::optional<std::filesystem::path> cookie;
  int port = 0;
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
  // A journal method (is_journal_method) is sent only when this is set,
  // which the call path's journal entries alone do (node_rpc.cpp); without
  // it the exchange asks nothing and answers NoCredentials naming it.
  bool journal_entry = false;
};

enum class NodeOutcome {
  Result,         // the reply's "result", null included
  NodeError,      // the reply's "error" was set
  NoResult,       // JSON with neither (or not an object)
  NotJson,        // an answer that does not parse; detail: the parser's words
  TooLarge,       // the answer passed node_answer_bound: not read on, not parsed
  NoAnswer,       // see sent and timed_out; detail: the client's words
  NoCredentials,  // detail: the call path's text for it
};

struct NodeExchangeOutcome {
  NodeOutcome kind = NodeOutcome::NoAnswer;
  std::optional<Json> result;
  std::optional<std::string> error_message;  // error.message when it is a text
  std::optional<std::int64_t> error_code;    // error.code when it is an integer
  std::string detail;
  std::string url;   // "http://127.0.0.1:<port>"
  long status = 0;   // the HTTP status when an answer came
  bool sent = false;       // the request may have reached the node
  bool timed_out = false;  // the limit ran out (a permit wait included)
};

NodeExchangeOutcome node_exchange(const NodeExchange& call);

}  // namespace qs
