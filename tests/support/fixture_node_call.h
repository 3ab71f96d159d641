#pragma once
// The tests' own call of the program's node, past the call path: a fixture
// that funds, issues or sends on the simulated node before the code under
// test looks. It speaks to the node through the call path's transport and
// endpoint (headers of the node_rpc module's own, which tests reach), so
// the program's way to the node holds nothing that lets it do so.
#include <chrono>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "node_rpc/node_conf_read.h"
#include "node_rpc/node_transport.h"

namespace qs::test {

inline Result<Json> fixture_node_call(std::string_view method, const Json& params) {
  const auto at = node_call_endpoint();
  if (!at->auth) return fail(at->auth_missing);
  const std::string body =
      json_write(Json{{"jsonrpc", "1.0"}, {"id", "fixture"}, {"method", std::string(method)}, {"params", params}});
  NodePost post;
  post.port = at->port;
  post.body = body;
  post.head = at->post_head;
  post.limit = std::chrono::seconds(60);
  post.idempotent = false;
  const HttpResponse answer = node_post(post);
  if (!answer.ok()) return fail(std::string(method) + ": " + answer.error);
  auto reply = json_parse(answer.body);
  if (!reply || !reply->is_object()) return fail(std::string(method) + ": not JSON");
  if (const auto e = reply->find("error"); e != reply->end() && !e->is_null())
    return fail(std::string(method) + ": " + e->value("message", std::string("error")));
  return reply->value("result", Json());
}

}  // namespace qs::test
