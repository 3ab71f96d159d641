/*
 * Makes a single node call with a time limit chosen by the caller and turns its outcome into the
 * result or an error text. The context decides the way: with a separate node the call uses that
 * node's cookie file and port, otherwise an empty route. Both ways share restore_exchange but word
 * their failures differently and disagree on a reply without a result.
 */
#include "wallet/restore_call.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "node_rpc/node_rpc.h"

namespace qs::wallet {

namespace {

std::chrono::milliseconds limit_of(std::uint64_t seconds) {
  // A limit of 0 would mean "no limit" to the HTTP client; the longest one
  // the client takes is bounded by its millisecond count.
  constexpr std::uint64_t kMaxSeconds = static_cast<std::uint64_t>(std::numeric_limits<long>::max() / 1000);
  if (seconds == 0) return std::chrono::milliseconds(1);
  // The cap keeps the conversion to milliseconds within a long; the rescan's 259200 seconds become
  // 259200000.
  return std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, kMaxSeconds)));
}

// Sent once, with no permit: the restore's calls pass none of the call
// path's gates.
NodeExchangeOutcome restore_exchange(NodeRoute route, std::string_view id, std::string_view method,
                                     const Json& params, std::uint64_t timeout_secs) {
  return node_own_call({.method = method,
                        .params = params,
                        .id = id,
                        .limit = limit_of(timeout_secs),
                        .route = std::move(route),
                        .send_once = true});
}

}  // namespace

Result<Json> restore_node_call(const WordsRestoreContext& context, std::string_view method,
                               std::uint64_t timeout_secs, const Json& params) {
  if (context.separate_node) return restore_separate_node_call(*context.separate_node, method, params, timeout_secs);

  NodeExchangeOutcome x = restore_exchange({}, kNodeRpcId, method, params, timeout_secs);
  const std::string lost = "노드와의 연결이 끊겼습니다 (" + std::string(method) + ")";
  switch (x.kind) {
    case NodeOutcome::NoCredentials:
      return fail(std::move(x.detail));
    case NodeOutcome::NoAnswer:
      return fail(lost + ": " + (x.timed_out ? "시간 초과" : "연결"));
    case NodeOutcome::TooLarge:
    case NodeOutcome::NotJson:
      return fail(lost);
    case NodeOutcome::NodeError:
      return fail(std::string(method) + ": " + x.error_message.value_or("unknown error"));
    case NodeOutcome::NoResult:
      return fail(std::string(method) + ": response had no result");
    case NodeOutcome::Result:
      break;
  }
  // Every other outcome has returned by now, so the result is read only for the kind Result.
  return std::move(*x.result);
}

Result<Json> restore_separate_node_call(const SeparateNode& node, std::string_view method, const Json& params,
                                        std::uint64_t timeout_secs) {
  NodeExchangeOutcome x =
      restore_exchange({node.cookie_path, node.rpc_port}, kSeparateNodeRpcId, method, params, timeout_secs);
  switch (x.kind) {
    case NodeOutcome::NoCredentials:
    case NodeOutcome::NoAnswer:
      // Missing credentials and no answer share one text, and the credentials' own detail is
      // dropped, unlike in restore_node_call.
      return fail(std::string("노드에 닿지 못했습니다."));
    case NodeOutcome::TooLarge:
    case NodeOutcome::NotJson:
      return fail(std::string("노드와의 연결이 끊겼습니다."));
    case NodeOutcome::NodeError:
      return fail(std::string(method) + ": " + x.error_message.value_or("error"));
    case NodeOutcome::NoResult:
      // A success here, where restore_node_call fails; callers that need a value must check for
      // null.
      return Json(nullptr);
    case NodeOutcome::Result:
      break;
  }
  return std::move(*x.result);
}

}  // namespace qs::wallet
