// The gate and the capabilities over a real socket: the route set as the
// program mounts it, and a body read on the connection's own thread for a
// handler that runs on another.
#include <gtest/gtest.h>

#include "companion_fixtures.h"

#include "base/clock.h"
#include "phone_api/phone_api_commands.h"
#include "shop_server/routes.h"
#include "support/raw_http_client.h"
#include "support/shop_server_loopback.h"

namespace qs::phone_api {
namespace {

// The companion routes run behind a loopback server and are asked over real connections, so gate,
// headers and body reading are tested together. The suite mounts the routes once, then adds its
// own handler for the send path, which answers with the number of body bytes it read or with 413.
// A server is started for each test, and its port makes up the host text that the requests and the
// origin check depend on.
class CompanionOverSocket : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    phone_api_subsystem().add_routes();
    // A stand-in for the send route that reports what body it read.
    shop_server::add_route(shop_server::RouteGroup::companion, "POST", "/api/chain/send", shop_server::gate::open,
                           shop_server::answers<FreeJson>(), [](const shop_server::ServerState&, ServerRequest& req) {
                             // The handler reads the body itself, so the size limit shows up as an
                             // error in the read result and has to be turned into a status here.
                             const BodyResult& b = req.read_body();
                             if (b.error == BodyError::too_large)
                               return ServerResponse::text(HttpStatus::payload_too_large, "too large");
                             return ServerResponse::json_text(HttpStatus::ok, std::to_string(b.bytes.size()));
                           });
  }
  void SetUp() override {
    shop_server::ServerState s = companion_server_state();
    server_.start(s);
    host_ = "127.0.0.1:" + std::to_string(server_.port());
  }
  test::LoopbackShopServer server_;
  std::string host_;
};

TEST_F(CompanionOverSocket, CapabilitiesCarryTheGateHeaders) {
  test::RawHttpClient c(server_.port());
  // The origin names the server's own host and port, so it is let in and echoed back. The second
  // request differs in its origin alone and gets 403.
  ASSERT_TRUE(c.send(test::raw_request("GET", "/api/capabilities", host_, "origin: http://" + host_ + "\r\n")));
  auto a = c.read_answer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 200);
  EXPECT_EQ(a->body, R"({"version":1,"chain":true,"discovery":true,"assets":true,"network":true,"auctions":false})");
  EXPECT_EQ(a->header("access-control-allow-origin"), "http://" + host_);
  EXPECT_EQ(a->header("cache-control"), std::optional<std::string>("no-store"));

  ASSERT_TRUE(c.send(test::raw_request("GET", "/api/capabilities", host_, "origin: http://elsewhere.example\r\n")));
  a = c.read_answer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 403);
}

TEST_F(CompanionOverSocket, ABodyAtTheLimitIsReadAndTheConnectionGoesOnOnePastItIs413) {
  test::RawHttpClient c(server_.port());
  const std::string json = "content-type: application/json\r\n";
  // 210,000 bytes is the largest body accepted. Spaces will do, since this handler counts bytes
  // and parses nothing.
  ASSERT_TRUE(c.send(test::raw_request("POST", "/api/chain/send", host_, json, std::string(210'000, ' '))));
  auto a = c.read_answer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 200);
  EXPECT_EQ(a->body, "210000");
  // The same connection carries the next request.
  ASSERT_TRUE(c.send(test::raw_request("GET", "/api/capabilities", host_)));
  // An answer here shows that the first body was consumed in full: leftover bytes would be read as
  // the start of this request.
  a = c.read_answer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 200);

  // The oversized body gets a connection of its own, so its outcome cannot depend on the earlier
  // exchange.
  test::RawHttpClient over(server_.port());
  ASSERT_TRUE(over.send(test::raw_request("POST", "/api/chain/send", host_, json, std::string(210'001, ' '))));
  a = over.read_answer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 413);
  // The refusal must carry the protective header as well, not just the successful answers.
  EXPECT_EQ(a->header("x-content-type-options"), std::optional<std::string>("nosniff"));
}

}  // namespace
}  // namespace qs::phone_api
