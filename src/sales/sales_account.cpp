#include "sales/sales_account.h"

#include <atomic>
#include <string>
#include <utility>

#include "crypto/secure.h"
#include "crypto/wipe_json.h"
#include "node_rpc/node_exchange.h"
#include "node_rpc/node_rpc.h"

namespace qs::sales {

namespace {

std::atomic<std::int64_t> g_test_limit_ms{0};

std::chrono::milliseconds secret_limit() {
  const std::int64_t ms = g_test_limit_ms.load();
  if (ms > 0) return std::chrono::milliseconds(ms);
  return std::chrono::seconds(kSalesSecretSeconds);
}

}  // namespace

bool is_sales_secret_method(std::string_view method) {
  return method == "getmywords" || method == "walletpassphrase";
}

Result<Json> sales_account_rpc(std::string_view method, Json params) {
  if (is_sales_secret_method(method)) return secret_node_call(method, std::move(params));
  return node_rpc(method, params);
}

Result<Json> secret_node_call(std::string_view method, Json params) {
  const Error auth_failed = fail(std::string(kSalesAuthFailedText));
  if (!is_sales_secret_method(method)) {
    wipe_json_value(params);
    return auth_failed;
  }
  // Both methods are secret ones: the exchange wipes the credentials, the
  // request, the raw answer and the decoded reply.
  NodeExchangeOutcome x =
      node_exchange({.method = method, .params = params, .id = kSalesRpcId, .limit = secret_limit()});
  wipe_json_value(params);
  // What comes back is ours to wipe; a failure tells nothing more.
  if (x.error_message) secure_wipe(*x.error_message);
  secure_wipe(x.detail);
  if (x.kind != NodeOutcome::Result) return auth_failed;
  return std::move(*x.result);
}

void set_secret_call_limit_for_tests(std::chrono::milliseconds limit) { g_test_limit_ms.store(limit.count()); }

}  // namespace qs::sales
