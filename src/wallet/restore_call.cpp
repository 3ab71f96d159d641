#include "wallet/restore_call.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "base/files.h"
#include "base/text.h"
#include "crypto/secure.h"
#include "net/http_client.h"
#include "node_rpc/node_rpc.h"

namespace qs {

namespace {

// A rescan's answer is small; a whole wallet history is the most a call of
// this kind could bring, as on the ordinary path.
constexpr std::size_t kRestoreMaxBody = 256u * 1024 * 1024;

std::chrono::milliseconds limit_of(std::uint64_t seconds) {
  // A limit of 0 would mean "no limit" to the HTTP client; the longest one
  // the client takes is bounded by its millisecond count.
  constexpr std::uint64_t kMaxSeconds = static_cast<std::uint64_t>(std::numeric_limits<long>::max() / 1000);
  if (seconds == 0) return std::chrono::milliseconds(1);
  return std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, kMaxSeconds)));
}

std::string request_body(std::string_view id, std::string_view method, const Json& params) {
  Json request = Json::object();
  request["jsonrpc"] = "1.0";
  request["id"] = id;
  request["method"] = method;
  request["params"] = params;
  return json_write(request);
}

HttpResponse post(std::string url, std::string body, std::string_view credentials, std::uint64_t timeout_secs) {
  const auto colon = credentials.find(':');
  HttpRequest req;
  req.method = "POST";
  req.url = std::move(url);
  req.headers = {{"Content-Type", "application/json"}};
  req.body = std::move(body);
  req.timeout = limit_of(timeout_secs);
  req.max_body = kRestoreMaxBody;
  req.basic_auth = std::make_pair(std::string(credentials.substr(0, colon)), std::string(credentials.substr(colon + 1)));
  req.idempotent = false;  // sent once
  HttpResponse resp = http_send(req);
  secure_wipe(req.basic_auth->second);
  return resp;
}

// The reply's result, or "<method>: <message>" for a node error (no_message
// when the error carries no text); nothing when it holds neither.
std::optional<Result<Json>> reply_outcome(Json& reply, std::string_view method, std::string_view no_message) {
  if (!reply.is_object()) return std::nullopt;
  if (auto e = reply.find("error"); e != reply.end() && !e->is_null()) {
    std::string message(no_message);
    if (e->is_object())
      if (auto m = e->find("message"); m != e->end() && m->is_string()) message = m->get<std::string>();
    return Result<Json>(fail(std::string(method) + ": " + message));
  }
  if (auto r = reply.find("result"); r != reply.end()) return Result<Json>(std::move(*r));
  return std::nullopt;
}

}  // namespace

Result<Json> restore_node_call(const WordsRestoreContext& context, std::string_view method,
                               std::uint64_t timeout_secs, const Json& params) {
  if (context.separate_node) return restore_separate_node_call(*context.separate_node, method, params, timeout_secs);

  auto auth = node_rpc_auth();
  if (!auth) return std::move(auth).take_error();
  std::string credentials = std::move(*auth);
  if (credentials.find(':') == std::string::npos) {
    secure_wipe(credentials);
    return fail(std::string(kMalformedCookieText));
  }
  HttpResponse resp =
      post(node_rpc_url() + "/", request_body(kNodeRpcId, method, params), credentials, timeout_secs);
  secure_wipe(credentials);

  const std::string lost = "노드와의 연결이 끊겼습니다 (" + std::string(method) + ")";
  if (!resp.ok() && resp.failure != HttpFailure::BodyTooLarge)
    return fail(lost + ": " + (resp.timed_out ? "시간 초과" : "연결"));
  if (!resp.ok()) return fail(lost);
  auto reply = json_parse(resp.body);
  if (!reply) return fail(lost);

  if (auto out = reply_outcome(*reply, method, "unknown error")) return std::move(*out);
  return fail(std::string(method) + ": response had no result");
}

Result<Json> restore_separate_node_call(const SeparateNode& node, std::string_view method, const Json& params,
                                        std::uint64_t timeout_secs) {
  const std::string unreachable = "노드에 닿지 못했습니다.";
  FileRead cookie = read_file(node.cookie_path);
  if (!cookie.ok()) return fail(unreachable);
  std::string credentials(trim_unicode_ws(cookie.content));
  secure_wipe(cookie.content);
  if (credentials.find(':') == std::string::npos) {
    secure_wipe(credentials);
    return fail(unreachable);
  }
  HttpResponse resp = post("http://127.0.0.1:" + std::to_string(node.rpc_port) + "/",
                           request_body(kSeparateNodeRpcId, method, params), credentials, timeout_secs);
  secure_wipe(credentials);

  if (!resp.ok() && resp.failure != HttpFailure::BodyTooLarge) return fail(unreachable);
  const std::string lost = "노드와의 연결이 끊겼습니다.";
  if (!resp.ok()) return fail(lost);
  auto reply = json_parse(resp.body);
  if (!reply) return fail(lost);

  if (auto out = reply_outcome(*reply, method, "error")) return std::move(*out);
  return Json(nullptr);
}

}  // namespace qs
