#pragma once
// A shop server with role tokens and the sealed door, on a free loopback
// port, and the phone's sealed calls through it. Register the routes under
// test before start().
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "net/router.h"
#include "shop_server/routes.h"
#include "shop_server/sealed_route.h"
#include "shop_server/server_state.h"
#include "shop_server/shop_seal.h"
#include "support/shop_sealer.h"
#include "support/shop_server_loopback.h"

namespace qs::test {

class SealedShopDoor {
 public:
  // Tokens valid until `expires_at` (Unix seconds); `prepare` sets the rest
  // of the state before the server takes its copy.
  void start(const std::string& owner_token, const std::map<std::string, std::string>& role_tokens,
             int64_t expires_at, const std::function<void(shop_server::ServerState&)>& prepare = {}) {
    state_ = shop_server::empty_server_state();
    state_.owner_token->set(owner_token);
    state_.role_tokens->set(role_tokens);
    state_.expires_at->set(expires_at);
    if (prepare) prepare(state_);
    shop_server::register_sealed_route();
    auto desk = shop_server::shop_seal_public_key();
    ASSERT_TRUE(desk) << desk.message();
    desk_ = hex_encode(*desk);
    server_.start(state_);
  }
  void stop() { server_.stop(); }

  // The inner answer of one sealed call; the outer one must be a sealed 200.
  SealedAnswer call(const std::string& token, const std::string& method, const std::string& path, Json body,
                    int64_t ts) {
    SealedCall sealed{method, path, std::move(body), ts, ""};
    SealedHttpResult r = sealed_http_call(server_.port(), desk_, token, sealed);
    EXPECT_EQ(r.http_status, 200) << path << ": " << r.body;
    return r.reply.value_or(SealedAnswer{});
  }

  // The inner request as the door hands it on (opened, marked sealed, from
  // a phone on the shop network or, `forwarded`, through the tunnel), run
  // in this process.
  ServerResponse in_process(const std::string& path, const std::string& token, const std::string& body,
                            bool forwarded = false) {
    ServerRequest r;
    r.method = "POST";
    r.target = path;
    r.peer = PeerAddress{forwarded ? "127.0.0.1" : "192.168.0.20", 50000};
    r.headers.add("host", "192.168.0.12:8790");
    if (!token.empty()) r.headers.add("x-quorn-token", token);
    r.headers.add("content-type", "application/json");
    r.marks.sealed = true;
    r.marks.outer_forwarded = forwarded;
    r.body = body_from_text(body);
    Router router = shop_server::build_router_with(state_, shop_server::registered_route_handlers(), {}, {});
    return serve_in_process(router, r);
  }

  uint16_t port() const { return server_.port(); }
  const HttpServer& server() const { return server_.server(); }
  shop_server::ServerState& state() { return state_; }
  const std::string& desk() const { return desk_; }

 private:
  shop_server::ServerState state_;
  LoopbackShopServer server_;
  std::string desk_;
};

}  // namespace qs::test
