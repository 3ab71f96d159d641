#pragma once
// The shop server's router for a state, served on a free loopback port: the
// real HTTP path of the route tests. The router is built from the routes
// registered when the server starts.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "net/http_server.h"
#include "net/router.h"
#include "shop_server/routes.h"
#include "shop_server/server_start.h"
#include "shop_server/server_state.h"

namespace qs::test {

class LoopbackShopServer {
 public:
  LoopbackShopServer() = default;
  LoopbackShopServer(const LoopbackShopServer&) = delete;
  LoopbackShopServer& operator=(const LoopbackShopServer&) = delete;
  ~LoopbackShopServer() { stop(); }

  void start(const shop_server::ServerState& state) {
    HttpListener listener = HttpListener::bind("127.0.0.1", 0);
    ASSERT_TRUE(listener.ok()) << listener.error_text();
    port_ = listener.port();
    server_ = HttpServer::serve(std::move(listener), std::make_shared<const Router>(shop_server::build_router(state)),
                                shop_server::shop_server_limits());
  }
  void stop() {
    if (server_) server_->stop();
    server_.reset();
  }
  uint16_t port() const { return port_; }
  // The running server, for what tests count of it.
  const HttpServer& server() const { return *server_; }

 private:
  uint16_t port_ = 0;
  std::shared_ptr<HttpServer> server_;
};

}  // namespace qs::test
