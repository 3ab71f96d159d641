#include "sales/sales_account.h"

#include <atomic>
#include <optional>
#include <string>
#include <utility>

#include "crypto/secure.h"
#include "net/http_client.h"
#include "node_rpc/node_rpc.h"

namespace qs {

namespace {

// Node answers to these two calls are small; the cap only bounds memory.
constexpr std::size_t kSecretMaxBody = 1024 * 1024;

std::atomic<std::int64_t> g_test_limit_ms{0};

std::chrono::milliseconds secret_limit() {
  const std::int64_t ms = g_test_limit_ms.load();
  if (ms > 0) return std::chrono::milliseconds(ms);
  return std::chrono::seconds(kSalesSecretSeconds);
}

Error auth_failed() { return fail(std::string(kSalesAuthFailedText)); }

// Owns the texts that held a secret and zeroes them on every way out.
struct SecretTexts {
  std::string body;
  std::string credentials;
  std::string reply;
  ~SecretTexts() {
    secure_wipe(body);
    secure_wipe(credentials);
    secure_wipe(reply);
  }
};

// Zeroes the request's own copies of the body and password once it is sent.
struct RequestWipe {
  HttpRequest& req;
  ~RequestWipe() {
    secure_wipe(req.body);
    if (req.basic_auth) {
      secure_wipe(req.basic_auth->first);
      secure_wipe(req.basic_auth->second);
    }
  }
};

}  // namespace

bool is_sales_secret_method(std::string_view method) {
  return method == "getmywords" || method == "walletpassphrase";
}

Result<Json> sales_account_rpc(std::string_view method, Json params) {
  if (is_sales_secret_method(method)) return secret_node_call(method, std::move(params));
  return node_rpc(method, params);
}

Result<Json> secret_node_call(std::string_view method, Json params) {
  if (!is_sales_secret_method(method)) {
    wipe_json_value(params);
    return auth_failed();
  }
  SecretTexts texts;
  {
    Json request = Json::object();
    request["jsonrpc"] = "1.0";
    request["id"] = kSalesRpcId;
    request["method"] = method;
    request["params"] = std::move(params);
    texts.body = json_write(request);
    wipe_json_value(request);
  }

  auto auth = node_rpc_auth();
  if (!auth) return auth_failed();
  texts.credentials = std::move(*auth);
  const auto colon = texts.credentials.find(':');
  if (colon == std::string::npos) return auth_failed();

  HttpRequest req;
  RequestWipe req_wipe{req};
  req.method = "POST";
  req.url = node_rpc_url() + "/";
  req.headers = {{"Content-Type", "application/json"}};
  req.body = texts.body;
  req.timeout = secret_limit();
  req.max_body = kSecretMaxBody;
  req.basic_auth = std::make_pair(texts.credentials.substr(0, colon), texts.credentials.substr(colon + 1));
  secure_wipe(texts.credentials);
  secure_wipe(texts.body);

  HttpResponse resp = http_send(req);
  // Whatever came back may hold the secret (the words, an echo of the call).
  texts.reply = std::move(resp.body);
  secure_wipe(resp.body);
  if (!resp.ok()) return auth_failed();

  auto parsed = json_parse(texts.reply);
  secure_wipe(texts.reply);
  if (!parsed) return auth_failed();
  Json reply = std::move(*parsed);
  if (!reply.is_object()) {
    wipe_json_value(reply);
    return auth_failed();
  }
  if (auto e = reply.find("error"); e != reply.end() && !e->is_null()) {
    wipe_json_value(reply);
    return auth_failed();
  }
  auto r = reply.find("result");
  if (r == reply.end()) {
    wipe_json_value(reply);
    return auth_failed();
  }
  Json result = std::move(*r);
  wipe_json_value(reply);
  return result;
}

void set_secret_call_limit_for_tests(std::chrono::milliseconds limit) { g_test_limit_ms.store(limit.count()); }

}  // namespace qs
