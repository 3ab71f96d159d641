#pragma once
// The one node call of the recovery-words restore that may run for hours:
// the rescan of the wallet. It bypasses the ordinary call path's gates (the
// rescan guard would refuse it, the 20 s limit would cut it off) and waits
// as long as the caller says.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qs::wallet {

// A node instance of the restore's own, apart from the program's node.
struct SeparateNode {
  std::filesystem::path cookie_path;  // its ".cookie" file
  int rpc_port = 0;
};

// What the restore hands to its node calls.
struct WordsRestoreContext {
  std::optional<SeparateNode> separate_node;
};

inline constexpr std::string_view kRestoreRescanMethod = "rescanblockchain";
inline constexpr std::uint64_t kRestoreRescanSeconds = 259200;  // 72 hours
inline constexpr std::string_view kSeparateNodeRpcId = "words";

// One call with a time limit of timeout_secs whole seconds for the whole
// exchange: no quit gate, no rescan guard, no permit, no retry. With a
// separate node in the context the call goes to restore_separate_node_call.
// Failures: "노드와의 연결이 끊겼습니다 (<method>): 시간 초과|연결" when no answer
// came, "노드와의 연결이 끊겼습니다 (<method>)" for a non-JSON body or one over
// the method's bound (node_answer_bound), "<method>: <message>" for a node error, "<method>: response had no
// result", or the credentials' own text.
Result<Json> restore_node_call(const WordsRestoreContext& context, std::string_view method,
                               std::uint64_t timeout_secs, const Json& params);

// The call to a separate node: credentials from its cookie file, the
// request id "words", a reply without "result" counting as null. Failures:
// "노드에 닿지 못했습니다.", "노드와의 연결이 끊겼습니다." or "<method>: <message>".
Result<Json> restore_separate_node_call(const SeparateNode& node, std::string_view method, const Json& params,
                                        std::uint64_t timeout_secs);

}  // namespace qs::wallet
