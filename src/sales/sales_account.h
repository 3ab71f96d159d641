#pragma once
// The node entry of the sales account (the wallet-link code): the same
// arguments and outcome as node_rpc, but the two calls that carry a secret
// (the wallet passphrase, the recovery words) take a path of their own that
// wipes every buffer it held and tells nothing about a failure.
#include <chrono>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qs::sales {

// The one failure text of the secret path.
inline constexpr std::string_view kSalesAuthFailedText = "판매 계정 인증 실패";
inline constexpr std::string_view kSalesRpcId = "sales";
inline constexpr int kSalesSecretSeconds = 15;

// Exactly "getmywords" and "walletpassphrase" (case-sensitive).
bool is_sales_secret_method(std::string_view method);

// The two secret methods go to secret_node_call, every other method to
// node_rpc unchanged (with all of its gates and texts).
Result<Json> sales_account_rpc(std::string_view method, Json params);

// The secret path: its own request (id "sales"), 15 s for the whole
// exchange, no permit, no quit gate, no rescan guard. Refuses any method
// that is not secret. Every failure is kSalesAuthFailedText.
Result<Json> secret_node_call(std::string_view method, Json params);

// Test hook: a shorter time limit for the secret path; zero restores 15 s.
void set_secret_call_limit_for_tests(std::chrono::milliseconds limit);

}  // namespace qs::sales
