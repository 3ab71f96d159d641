#pragma once
// The tests' own call of the program's node, past the call path: a fixture
// that funds, issues or sends on the simulated node before the code under
// test looks. The call path sends none of these outside the payout journal.
#include <chrono>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "node_rpc/node_exchange.h"

namespace qs::test {

inline Result<Json> fixture_node_call(std::string_view method, const Json& params) {
  NodeExchangeOutcome out = node_exchange(
      {.method = method, .params = params, .id = "fixture", .limit = std::chrono::seconds(60), .journal_entry = true});
  if (out.kind == NodeOutcome::Result && out.result) return std::move(*out.result);
  return fail(std::string(method) + ": " + out.error_message.value_or(out.detail));
}

}  // namespace qs::test
