// The shop server under load over real loopback sockets: the whole route
// table behind both gates, with the node handlers against the simulated node.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "base/json.h"
#include "net/http_server.h"
#include "shop_server/core_routes.h"
#include "shop_server/routes.h"
#include "shop_server/server_state.h"
#include "support/node_sim_env.h"
#include "support/raw_http_client.h"
#include "support/server_threads.h"
#include "support/waiting.h"

namespace qs::shop_server {
namespace {

using test::raw_request;
using test::RawHttpClient;

const std::string kLoadPage = "<!doctype html><title>Shop</title><p>Latte</p>";

// One request and the answer it must get.
struct LoadRow {
  std::string method;
  std::string target;
  std::string extra_headers;
  int status;
  std::string body;
};

// None of these needs the node.
const std::vector<LoadRow>& node_free_rows() {
  static const std::vector<LoadRow> rows = {
      {"GET", "/", "", 200, kLoadPage},
      {"GET", "/admin", "x-forwarded-for: 1.2.3.4\r\n", 403, "이 주소는 가게 안에서만 열립니다."},
      {"GET", "/api/%61dmin/orders", "", 404, ""},
      {"GET", "/api/shop", "", 501, ""},
      {"DELETE", "/", "", 405, ""},
  };
  return rows;
}

class ServerLoad : public test::SimSuite {
 protected:
  void SetUp() override {
    test::SimSuite::SetUp();
    register_core_route_handlers();
    // Listed, answered below or not at all.
    add_route(RouteGroup::main, "GET", "/", gate::open, answers<RawBytes>(), {});
    add_route(RouteGroup::main, "GET", "/api/shop", gate::open, answers<FreeJson>(), {});
    RouteHandlers handlers = registered_route_handlers();
    handlers.set("GET", "/",
                 [](const ServerState&, ServerRequest&) { return ServerResponse::text(HttpStatus::ok, kLoadPage); });
    HttpListener listener = HttpListener::bind("127.0.0.1", 0);
    ASSERT_TRUE(listener.ok()) << listener.error_text();
    port_ = listener.port();
    server_ = HttpServer::serve(std::move(listener),
                                std::make_shared<Router>(build_router_with(state_, handlers, {}, {})));
  }
  void TearDown() override {
    if (server_) server_->stop();
  }
  std::string request(const LoadRow& row) const {
    return raw_request(row.method, row.target, "127.0.0.1:" + std::to_string(port_), row.extra_headers);
  }
  // `requests` on one kept-alive connection, cycling through the rows:
  // how many got their right answer.
  int run_connection(int requests, int offset) const {
    RawHttpClient c(port_);
    const auto& rows = node_free_rows();
    int right = 0;
    for (int n = 0; n < requests; ++n) {
      const LoadRow& row = rows[static_cast<std::size_t>(n + offset) % rows.size()];
      if (!c.send(request(row))) break;
      auto a = c.read_answer();
      if (!a) break;
      if (a->status == row.status && a->body == row.body) ++right;
    }
    return right;
  }
  int run_connections(int connections, int per_connection) const {
    std::atomic<int> right{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < connections; ++i)
      clients.emplace_back([&, i] { right += run_connection(per_connection, i); });
    for (auto& t : clients) t.join();
    return right.load();
  }

  ServerState state_ = empty_server_state();
  uint16_t port_ = 0;
  std::shared_ptr<HttpServer> server_;
};

TEST_F(ServerLoad, KeptAliveRequestsThroughTheGatesAllAnsweredRight) {
  EXPECT_EQ(run_connections(50, 400), 50 * 400);
  EXPECT_TRUE(test::eventually([&] { return server_->open_connections() == 0; }));
}

TEST_F(ServerLoad, RequestsParkedOnASlowNodeHoldUpNoOthers) {
  RawHttpClient first(port_);
  ASSERT_TRUE(first.send(raw_request("GET", "/api/network", "127.0.0.1:8790")));
  const auto unparked = first.read_answer();
  ASSERT_TRUE(unparked);

  // Four requests parked on the one node call that answers them all, held at the node.
  forget_network_status_for_tests();
  env_->node.fault("hold", "getblockchaininfo", 60, 1);
  std::vector<std::unique_ptr<RawHttpClient>> parked;
  for (int i = 0; i < 4; ++i) {
    parked.push_back(std::make_unique<RawHttpClient>(port_));
    ASSERT_TRUE(parked.back()->send(raw_request("GET", "/api/network", "127.0.0.1:8790")));
  }
  auto held = [&] { return env_->result("sim_stats")["in_flight"] == 1; };
  ASSERT_TRUE(test::eventually(held));

  EXPECT_EQ(run_connections(10, 100), 10 * 100);
  EXPECT_TRUE(held()) << "the parked requests are still waiting for the node";
  for (auto& p : parked) EXPECT_FALSE(p->closed_now());

  env_->node.result("sim_release", "[1]");
  for (auto& p : parked) {
    const auto a = p->read_answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, unparked->status);
  }
}

// Clients far past the server's workers, each asking what waits on a node
// call held at the node: the handlers wait on the workers, the requests
// past them wait their turn or are told at once to come back, the server's
// threads stay under its bound and the process starts no other for any of
// them, and every one waiting is answered once the node answers.
TEST_F(ServerLoad, ManyClientsWaitingOnAHeldNodeStartNoThread) {
  RawHttpClient first(port_);
  ASSERT_TRUE(first.send(raw_request("GET", "/api/network", "127.0.0.1:8790")));
  const auto unparked = first.read_answer();
  ASSERT_TRUE(unparked);

  forget_network_status_for_tests();
  env_->node.fault("hold", "getblockchaininfo", 60, 1);
  std::vector<std::unique_ptr<RawHttpClient>> clients;
  const auto client_asks = [&](int i) {
    clients.push_back(std::make_unique<RawHttpClient>(port_, "127.0.7." + std::to_string(1 + i % 200)));
    return clients.back()->send(raw_request("GET", "/api/network", "127.0.0.1:8790"));
  };
  // Counted once the one node call is under way, with whatever threads the
  // runtime runs it on: the clients past it start none anywhere.
  ASSERT_TRUE(client_asks(0));
  ASSERT_TRUE(test::eventually([&] { return env_->result("sim_stats")["in_flight"] == 1; }));
  const int threads_before = test::threads_beside(*server_);
  for (int i = 1; i < 400; ++i) ASSERT_TRUE(client_asks(i)) << i;
  // Every request read: the workers all wait, the turns are full, and the
  // rest were told to come back (their connections closed).
  const HttpServerLimits limits;
  const size_t waiting = limits.workers + limits.waiting_requests;
  ASSERT_TRUE(test::eventually([&] {
    size_t closed = 0;
    for (auto& c : clients) closed += c->closed_now() ? 1 : 0;
    return closed == clients.size() - waiting;
  }));
  EXPECT_EQ(server_->requests_waiting_for_tests(), limits.waiting_requests);
  EXPECT_LE(test::threads_beside(*server_), threads_before);
  EXPECT_LE(server_->threads_for_tests(), server_->thread_bound_for_tests());

  env_->node.result("sim_release", "[1]");
  size_t waited = 0, told = 0;
  for (auto& c : clients) {
    const auto a = c->read_answer();
    ASSERT_TRUE(a);
    if (a->status == 503 && a->header("retry-after") == std::optional<std::string>("1")) {
      ++told;
    } else {
      EXPECT_EQ(a->status, unparked->status);
      ++waited;
    }
  }
  EXPECT_EQ(waited, waiting);
  EXPECT_EQ(told, clients.size() - waited);
  EXPECT_TRUE(test::eventually([&] { return test::threads_beside(*server_) <= threads_before; }))
      << test::threads_beside(*server_) << " threads, " << threads_before << " before";
}

}  // namespace
}  // namespace qs::shop_server
