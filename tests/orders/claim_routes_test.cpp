// Offers, claims and the sale payment poll over real HTTP, against the
// simulated node.
#include "orders/claim_routes.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/files.h"
#include "devfee/devfee_address.h"
#include "home/paths.h"
#include "intake_test_support.h"
#include "orders/order_intake.h"
#include "orders/order_progress.h"
#include "progress_server.h"
#include "support/failing_opens.h"
#include "support/file_text.h"
#include "support/json_text.h"
#include "support/order_views.h"

namespace qs::orders {
namespace {

using test_progress::json_keys;
using test_progress::RawAnswer;
using test_progress::error_json;

const char* const kFeeAddress = "RDevFeeAddressForTheTests00000000x";

class ClaimRoutes : public test_progress::ProgressServer {
 protected:
  void SetUp() override {
    ProgressServer::SetUp();
    devfee::set_devfee_address_for_tests(std::string(kFeeAddress));
  }
  void TearDown() override {
    devfee::set_devfee_address_for_tests(std::nullopt);
    ProgressServer::TearDown();
  }
  void publish(const std::string& id, const Json& offer) { order_book(state_).publish_offer(id, offer); }
  Json claim(const std::string& id, const std::string& deliver_to, int status = 200) {
    return json_of(post("/api/claim", Json{{"id", id}, {"deliver_to", deliver_to}}), status);
  }
  // The parameters of every `method` call the node received, oldest first.
  Json params_of(const std::string& method) {
    Json out = Json::array();
    for (const Json& call : env_->result("sim_call_log"))
      if (call["method"] == method) out.push_back(call["params"]);
    return out;
  }
  Json last_params(const std::string& method) {
    const Json all = params_of(method);
    return all.empty() ? Json() : all.back();
  }
  // Each answer of the node's that names no receive address of its wallet
  // is refused with no claim kept; the node's own fresh one is taken.
  void expect_only_vouched_addresses_handed_out(bool node_on_main) {
    publish("song", Json{{"rvn", 10}});
    const std::string buyer = new_address("");
    for (const auto& [what, answer] : test_intake::unvouched_addresses(new_address(""), node_on_main)) {
      env_->node.fault("result", "getnewaddress", 0, 1, R"("result":)" + json_write(Json(answer)));
      const Json refused = claim("song", buyer, 502);
      EXPECT_EQ(refused.size(), 1u) << what << ": " << json_write(refused);
      EXPECT_TRUE(order_book(state_).claims().empty()) << what;
    }
    const Json taken = claim("song", buyer);
    const Json checked = env_->result("validateaddress", json_write(Json::array({taken["address"]})));
    EXPECT_EQ(checked["ismine"], true) << json_write(checked);
  }
};

// A node on the test chains (regtest shares their version bytes).
class ClaimRoutesOnTestChain : public ClaimRoutes {
 protected:
  static void SetUpTestSuite() {
    env_ = new test::SimEnv(test::SimNodeOptions{});
    register_progress_routes();
  }
};

TEST_F(ClaimRoutes, NoAddressTheNodeCannotVouchForIsHandedOut) { expect_only_vouched_addresses_handed_out(true); }
TEST_F(ClaimRoutesOnTestChain, NoAddressTheNodeCannotVouchForIsHandedOut) {
  expect_only_vouched_addresses_handed_out(false);
}

TEST_F(ClaimRoutes, OfferIsAnsweredAsPublishedOrNotAtAll) {
  const Json offer = test::parse(R"({"rvn":10,"asset":"QS.S.CAFE/SONG","qty":1,"extra":{"kept":[1,2]}})");
  publish("song", offer);
  const RawAnswer found = get("/api/offer?id=song");
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(found.body, json_write(offer));
  for (const char* target : {"/api/offer", "/api/offer?id=", "/api/offer?id=Song", "/api/offer?id=song%20"})
    EXPECT_EQ(json_of(get(target), 404), error_json("지금은 팔지 않는 물건입니다.")) << target;
}

TEST_F(ClaimRoutes, ClaimHandsOutASellAddressRecordsItAndSplitsTheFee) {
  publish("song", Json{{"rvn", 10}});
  const std::string buyer = new_address("");
  const Json first = claim("song", buyer);
  EXPECT_EQ(json_keys(first), (std::vector<std::string>{"address", "fee"}));
  EXPECT_EQ(json_keys(first["fee"]), (std::vector<std::string>{"total", "shop_gets", "fee", "fee_rate", "fee_address",
                                                                "collected", "skip_reason"}));
  EXPECT_EQ(first["fee"]["fee"], 0.1);
  EXPECT_EQ(first["fee"]["shop_gets"], 9.9);
  EXPECT_EQ(first["fee"]["collected"], true);
  EXPECT_EQ(last_params("getnewaddress"), Json::array({"sell:song"}));

  const std::string address = first["address"];
  const auto claims = order_book(state_).claims();
  ASSERT_EQ(claims.count(address), 1u);
  EXPECT_EQ(claims.at(address).offer_id, "song");
  EXPECT_EQ(claims.at(address).deliver_to, buyer);
  EXPECT_EQ(test::side_of(state_, &Order::fee).at(address), test::rvn(0.1));
  EXPECT_NE(file_text(app_home_dir() / "orders.json").find(address), std::string::npos);

  // The same offer again: another address. An unknown offer: price 0.
  const Json second = claim("song", buyer);
  EXPECT_NE(second["address"], first["address"]);
  const Json unknown = claim("gone", buyer);
  EXPECT_EQ(unknown["fee"]["total"], 0);
  EXPECT_EQ(unknown["fee"]["fee"], 0);
  EXPECT_EQ(unknown["fee"]["collected"], false);
  EXPECT_EQ(order_book(state_).claims().size(), 3u);
}

TEST_F(ClaimRoutes, RefusedClaimsStoreNothing) {
  publish("song", Json{{"rvn", 10}});
  const std::string buyer = new_address("");
  std::optional<test::FailingOpens> full;  // as a full disk or a read-only folder
  struct Case {
    const char* what;
    std::string deliver_to;
    std::function<void()> fault;
    int status;
    std::string error;
  } cases[] = {
      {"not an address", "hello", [] {}, 400, "받을 주소가 올바르지 않습니다."},
      {"node cannot check", buyer,
       [&] { env_->node.fault("error", "validateaddress", 0, 1, R"("code":-1,"message":"down")"); }, 400,
       "받을 주소가 올바르지 않습니다."},
      {"no new address", buyer,
       [&] { env_->node.fault("error", "getnewaddress", 0, 1, R"("code":-12,"message":"Keypool ran out")"); }, 502,
       "Keypool ran out"},
      {"new address not a text", buyer, [&] { env_->node.fault("result", "getnewaddress", 0, 1, R"("result":7)"); },
       502, "getnewaddress did not return an address"},
      // Refused as an order is: no buyer pays an address a restart forgets.
      {"its record cannot be saved", buyer, [&] { full.emplace(std::vector<std::string>{"orders.json"}, true); }, 503,
       std::string(kOrderNotSavedText)},
  };
  for (auto& c : cases) {
    c.fault();
    const Json answer = claim("song", c.deliver_to, c.status);
    EXPECT_NE(answer.value("error", "").find(c.error), std::string::npos) << c.what << ": " << json_write(answer);
    env_->node.clear_faults();
    full.reset();
  }
  EXPECT_TRUE(order_book(state_).claims().empty());
  EXPECT_TRUE(test::side_of(state_, &Order::fee).empty());
  // The address goes to the node as sent: the page trims, not the route.
  const size_t checks_before = params_of("validateaddress").size();
  post("/api/claim", Json{{"id", "song"}, {"deliver_to", " " + buyer + " "}});
  const Json checks = params_of("validateaddress");
  ASSERT_GT(checks.size(), checks_before);
  EXPECT_EQ(checks[checks_before], Json::array({" " + buyer + " "}));
}

TEST_F(ClaimRoutes, ClaimBodyIsCheckedBeforeTheNode) {
  const int before = env_->calls_of("validateaddress");
  const RawAnswer plain = send("POST", "/api/claim", R"({"id":"a","deliver_to":"b"})", "text/plain");
  EXPECT_EQ(plain.status, 415);
  const RawAnswer missing = post("/api/claim", Json{{"id", "a"}});
  EXPECT_EQ(missing.status, 422);
  const RawAnswer numeric = post("/api/claim", Json{{"id", 5}, {"deliver_to", "b"}});
  EXPECT_EQ(numeric.status, 422);
  EXPECT_EQ(env_->calls_of("validateaddress"), before);
}

TEST_F(ClaimRoutes, FeeTableBeyondItsLimitKeepsOrdersAndClaimsOnly) {
  const std::string buyer = new_address("");
  // 500 entries: a till order, a sale claim and 498 leftovers.
  test::edit_till(state_, [](auto& orders) { orders["Rtill"] = {"waiting", 1, 0}; });
  test::edit_claims(state_, [](auto& claims) { claims["Rsold"] = {"x", "Rbuyer"}; });
  test::edit_side(state_, &Order::fee, [](auto& fees) {
    fees["Rtill"] = test::rvn(0.5);
    fees["Rsold"] = test::rvn(0.25);
    for (int i = 0; fees.size() < 500; ++i) fees["Rleft" + std::to_string(i)] = test::rvn(1);
  });
  // At the limit nothing is dropped; past it only known addresses stay.
  test::edit_side(state_, &Order::fee, [](auto& fees) { fees.erase("Rleft0"); });
  const Json at_limit = claim("song", buyer);
  EXPECT_EQ(test::side_of(state_, &Order::fee).size(), 500u);
  const Json past = claim("song", buyer);
  const auto fees = test::side_of(state_, &Order::fee);
  std::set<std::string> kept;
  for (const auto& [address, fee] : fees) kept.insert(address);
  EXPECT_EQ(kept, (std::set<std::string>{"Rtill", "Rsold", at_limit["address"], past["address"]}));
  EXPECT_EQ(fees.at("Rtill"), test::rvn(0.5));
}

// The buyer's poll is answered from what the payment pass saw, never
// waiting on the node: the poll keeps the pass looking at the claims.
TEST_F(ClaimRoutes, PaidFollowsTheSaleAddressOnly) {
  set_test_clock_ms(1'900'000'000'000);
  const auto pass = [&] {
    advance_test_clock_ms(5'000);
    return payment_pass(state_);
  };
  const std::string sale = new_address("sell:song");
  const std::string till = new_address("order");
  test::edit_claims(state_, [&](auto& claims) { claims[sale] = {"song", "Rbuyer"}; });
  // No till order waits: only the buyer's poll keeps the pass running.
  test::edit_till(state_, [&](auto& orders) { orders[till] = {"paid", 1, 3}; });

  EXPECT_EQ(json_of(get("/api/paid"), 400), error_json("주소 없음"));
  EXPECT_EQ(json_of(get("/api/paid?a="), 400), error_json("주소 없음"));
  EXPECT_EQ(json_of(get("/api/paid?a=" + till), 404), error_json("모르는 주문"));
  const int listed = env_->calls_of("listtransactions");
  int passes = 0;
  // With no peers a payment may not show: the answer says why it waits.
  env_->node.set_peers(0);
  EXPECT_EQ(get("/api/paid?a=" + sale).body, R"({"paid":false,"confirmations":0,"sent":false})");
  ++passes;
  EXPECT_EQ(pass(), PassRun::ran);
  EXPECT_EQ(get("/api/paid?a=" + sale).body, R"({"paid":false,"confirmations":0,"sent":false,"node_offline":true})");
  env_->node.set_peers(2);
  ++passes;
  EXPECT_EQ(pass(), PassRun::ran);
  EXPECT_EQ(get("/api/paid?a=" + sale).body, R"({"paid":false,"confirmations":0,"sent":false})");
  env_->node.set_peers(0);

  env_->node.receive(sale, "3", 0);
  EXPECT_EQ(get("/api/paid?a=" + sale).body, R"({"paid":false,"confirmations":0,"sent":false})");
  ++passes;
  EXPECT_EQ(pass(), PassRun::ran);
  EXPECT_EQ(get("/api/paid?a=" + sale).body, R"({"paid":true,"confirmations":0,"sent":false})");
  env_->node.generate(2);
  ++passes;
  EXPECT_EQ(pass(), PassRun::ran);
  EXPECT_EQ(get("/api/paid?a=" + sale).body, R"({"paid":true,"confirmations":2,"sent":false})");
  // Only the passes asked the node.
  EXPECT_EQ(env_->calls_of("listtransactions") - listed, passes);

  // The node down: the claim table is asked first, and the poll answers
  // what the last pass saw.
  env_->node.fault("error", "listtransactions", 0, 2, R"("code":-4,"message":"wallet busy")");
  EXPECT_EQ(pass(), PassRun::check_failed);
  EXPECT_EQ(json_of(get("/api/paid?a=" + till), 404), error_json("모르는 주문"));
  EXPECT_EQ(get("/api/paid?a=" + sale).body, R"({"paid":true,"confirmations":2,"sent":false})");
  // Paid out: nothing more for the pass to watch.
  order_book(state_).mark_sent({sale});
  EXPECT_EQ(get("/api/paid?a=" + sale).body, R"({"paid":true,"confirmations":2,"sent":true})");
  EXPECT_EQ(pass(), PassRun::idle);
}

}  // namespace
}  // namespace qs::orders
