// The staff refund routes as the phones reach them: sealed envelopes from the
// test sealer over real HTTP, opened by the server and run through its router.
#include <gtest/gtest.h>

#include <chrono>

#include "base/clock.h"
#include "base/text.h"
#include "net/http_server.h"
#include "payout/payout_journal.h"
#include "prices/price_services.h"
#include "support/price_sim.h"
#include "home/app_lock.h"
#include "refunds/refund_journal_file.h"
#include "refunds/refund_routes.h"
#include "refunds/sale_payment_check.h"
#include "refunds/staff_refund.h"
#include "refunds_sim.h"
#include "sending/wallet_sends.h"
#include "shop_server/routes.h"
#include "shop_server/sealed_route.h"
#include "shop_server/server_state.h"
#include "shop_server/shop_seal.h"
#include "support/shop_sealer.h"
#include "ledger/ledger_book.h"
#include "support/shop_server_loopback.h"

namespace qs::refunds {
namespace {

// Three tokens that differ in each character. SetUp hands the first to the state as the owner's
// and files the other two under their role names. A fourth token, of 64 nines, is made up inside
// the first test and registered nowhere.
const std::string kRouteOwnerToken(64, '1');
const std::string kRouteStaffToken(64, '2');
const std::string kRouteScannerToken(64, '3');

// Each test gets its own server state and loopback server on top of the priced simulation. SetUp
// keeps the port and the server's sealing key, and sealed() uses both, so a test only names a
// token, a method, a path and a body.
class StaffRefundRoutes : public test::PricedRefundSimSuite {
 protected:
  void SetUp() override {
    test::PricedRefundSimSuite::SetUp();
    state_ = shop_server::empty_server_state();
    state_.owner_token->set(kRouteOwnerToken);
    state_.role_tokens->set({{"staff", kRouteStaffToken}, {"scanner", kRouteScannerToken}});
    // The state's expiry lies a day (86,400 seconds) ahead, so it cannot run out during a test.
    state_.expires_at->set(now_unix() + 86'400);
    register_refund_routes();
    shop_server::register_sealed_route();
    // Callers seal to this key, so without it no request could be made. The ASSERT leaves SetUp
    // before the server starts; gtest then skips the test body but still runs TearDown.
    auto desk = shop_server::shop_seal_public_key();
    ASSERT_TRUE(desk) << desk.message();
    desk_ = hex_encode(*desk);
    server_.start(state_);
    port_ = server_.port();
  }
  void TearDown() override {
    // The server is stopped before the probe is cleared and the lock looked at. A refund lock
    // still held here would mean that some path through the routes forgot to release it.
    server_.stop();
    set_app_lock_probe(nullptr);
    EXPECT_TRUE(staff_refund_lock_free_for_tests());
    test::PricedRefundSimSuite::TearDown();
  }
  // Two statuses are in play: the HTTP one belongs to the envelope and is expected to be 200 even
  // when the route inside refuses, while the route's own 401, 423 or 400 is in the returned
  // answer. Without a reply the caller gets a default answer, and its own checks then fail too.
  test::SealedAnswer sealed(const std::string& token, const std::string& method, const std::string& path,
                            Json body = Json()) {
    test::SealedCall call{method, path, std::move(body), now_unix(), ""};
    test::SealedHttpResult r = test::sealed_http_call(port_, desk_, token, call);
    EXPECT_EQ(r.http_status, 200) << path << ": " << r.body;
    return r.reply.value_or(test::SealedAnswer{});
  }
  // {order, payer} of a sale of 10,000 won paid with 100 RVN.
  std::pair<std::string, std::string> sale() {
    // The sale was priced at 100 won an RVN, but refunds are worked out at the current 101.5, so
    // won and RVN amounts below do not scale by the sale's price.
    test::StaffSale s = paid_sale(10000, 100);
    return {s.order, s.payer};
  }
  // The request as the phone writes it. The passphrase is present but null, and the amount is in
  // won; the server works out the RVN.
  static Json refund_body(const std::string& order, const std::string& to, const std::string& id, double krw) {
    return Json::object({{"order_address", order}, {"request_id", id}, {"to", to}, {"krw", krw},
                         {"reason", "불량"}, {"passphrase", nullptr}});
  }

  shop_server::ServerState state_;
  std::string desk_;
  uint16_t port_ = 0;
  qs::test::LoopbackShopServer server_;
};

// The tests compare the whole body with this, so an extra member in a refusal would fail them as
// well.
Json route_deny(const char* code) { return Json{{"error", "권한 없음"}, {"code", code}}; }

// Each refusal here must come before any money or journal work. The scanner's token opens the
// envelope but is turned away by the refund routes, so the outer status is still 200.
TEST_F(StaffRefundRoutes, GatesAndTheAppLock) {
  const auto [order, payer] = sale();
  const Json body = refund_body(order, payer, std::string(32, 'a'), 1000);
  struct Row {
    const char* what;
    std::string token;
    const char* method;
    const char* path;
    int status;
    const char* code;
  } rows[] = {
      {"scanner refund", kRouteScannerToken, "POST", "/api/staff/refund", 401, "FORBIDDEN_ROLE"},
      {"scanner limits", kRouteScannerToken, "GET", "/api/staff/refund/limits", 401, "FORBIDDEN_ROLE"},
  };
  // Later checks compare with this count, because preparing the sale may already have used the
  // node.
  const int sends = env_->calls_of("sendtoaddress");
  for (const Row& row : rows) {
    test::SealedAnswer a = sealed(row.token, row.method, row.path, row.method[0] == 'P' ? body : Json());
    EXPECT_EQ(a.status, row.status) << row.what;
    EXPECT_EQ(a.body, std::optional<Json>(route_deny(row.code))) << row.what;
  }
  // A token nobody holds never gets past the sealed route's own gate.
  for (const char* path : {"/api/staff/refund", "/api/staff/refund/limits"}) {
    // The string_view compares the characters; comparing the two pointers would not tell whether
    // the paths are equal.
    const bool post = std::string_view(path) == kStaffRefundPath;
    test::SealedCall call{post ? "POST" : "GET", path, post ? body : Json(), now_unix(), ""};
    // Called directly and not through sealed(), which expects an outer 200: here the 401 is the
    // HTTP status itself.
    test::SealedHttpResult r = test::sealed_http_call(port_, desk_, std::string(64, '9'), call);
    EXPECT_EQ(r.http_status, 401) << path << ": " << r.body;
  }
  // The probe answers for the phone's app lock. While it says true, even a valid staff request
  // gets 423, and the body holds nothing but the error text.
  set_app_lock_probe([] { return true; });
  test::SealedAnswer locked = sealed(kRouteStaffToken, "POST", "/api/staff/refund", body);
  EXPECT_EQ(locked.status, 423);
  EXPECT_EQ(locked.body, std::optional<Json>(Json{{"error", std::string(sending::kAppLockedPhoneText)}}));
  // The caller check comes first.
  EXPECT_EQ(sealed(kRouteScannerToken, "POST", "/api/staff/refund", body).status, 401);
  set_app_lock_probe(nullptr);

  // The id is what keeps a repeated request from paying twice, so a body without one is turned
  // down with 422 and is not given an id by the server.
  Json no_id = body;
  no_id.erase("request_id");
  EXPECT_EQ(sealed(kRouteStaffToken, "POST", "/api/staff/refund", no_id).status, 422);
  EXPECT_EQ(env_->calls_of("sendtoaddress"), sends);
  // No journal file exists yet, which shows that none of the refusals got as far as reserving a
  // refund.
  EXPECT_FALSE(fs::exists(refund_journal_path()));
}

// Walks one sale through a refusal, a payment and a lost answer, and checks the limits in between.
// Bodies are compared as written text, so member order and forms such as 40000.0 count too.
TEST_F(StaffRefundRoutes, RefundFromRequestToLedgerAndBothFailures) {
  const auto [order, payer] = sale();
  test::SealedAnswer limits = sealed(kRouteStaffToken, "GET", "/api/staff/refund/limits");
  EXPECT_EQ(limits.status, 200);
  EXPECT_EQ(json_write(limits.body.value_or(Json())),
            R"({"once":40000.0,"day":110000.0,"used":0.0,"left":110000.0,"currency":"KRW",)"
            R"("once_krw":40000.0,"day_krw":110000.0,"used_krw":0.0,"left_krw":110000.0})");

  // Refused by the payer check: certainly not sent.
  const std::string stranger = outside_address("route-stranger");
  test::SealedAnswer refused =
      sealed(kRouteStaffToken, "POST", "/api/staff/refund", refund_body(order, stranger, std::string(32, 'b'), 2750));
  // The body repeats the request, with the won figure under "amount", beside the outcome
  // "not_sent".
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(json_write(refused.body.value_or(Json())),
            R"({"error":")" + std::string(kSaleStaffOnlyText) + R"(","refund_outcome":"not_sent","request_id":")" +
                std::string(32, 'b') + R"(","request":{"order_address":")" + order + R"(","to":")" + stranger +
                R"(","amount":2750.0,"reason":"불량"}})");

  // The owner's token is accepted on the staff route too, and the refund counts against the same
  // day limit.
  test::SealedAnswer paid =
      sealed(kRouteOwnerToken, "POST", "/api/staff/refund", refund_body(order, payer, std::string(32, 'c'), 5500));
  ASSERT_EQ(paid.status, 200) << json_write(paid.body.value_or(Json()));
  EXPECT_EQ((*paid.body)["notify_owner"], true);
  EXPECT_EQ((*paid.body)["amount"], 5500.0);
  test::SealedAnswer after = sealed(kRouteStaffToken, "GET", "/api/staff/refund/limits");
  // Only the 5,500 paid is used: 110,000 - 5,500 = 104,500. The refused 2,750 was never charged to
  // the day.
  EXPECT_DOUBLE_EQ((*after.body)["used"].get<double>(), 5500.0);
  EXPECT_DOUBLE_EQ((*after.body)["left"].get<double>(), 104500.0);

  // An answer that never came: the outcome stays open.
  env_->result("sim_fault", R"([{"method":"sendtoaddress","kind":"drop_after"}])");
  test::SealedAnswer lost =
      sealed(kRouteStaffToken, "POST", "/api/staff/refund", refund_body(order, payer, std::string(32, 'd'), 1000));
  // The status is 400 as for the certain refusal above, so a caller has to read refund_outcome to
  // tell the two apart. No request is handed back this time.
  EXPECT_EQ(lost.status, 400);
  EXPECT_EQ(json_write(lost.body.value_or(Json())),
            R"({"error":"SENT_UNKNOWN: )" + std::string(kSendUnknownText) + R"(","refund_outcome":"unresolved"})");
}

// The whole road of one sealed request: the payer paid back on the chain,
// the reservation completed, the refund booked negated, the send our own,
// and the same request id never sent again.
TEST_F(StaffRefundRoutes, SealedRefundFromRequestToLedgerLine) {
  const auto [order, payer] = sale();
  // Taken after the sale, so the difference at the end counts only what the two refund requests
  // sent.
  const int sends_before = env_->calls_of("sendtoaddress");
  const std::string id(32, 'e');
  test::SealedAnswer paid =
      sealed(kRouteStaffToken, "POST", "/api/staff/refund", refund_body(order, payer, id, 3045));
  ASSERT_EQ(paid.status, 200) << json_write(paid.body.value_or(Json()));
  const Json& receipt = (*paid.body)["result"];
  const std::string txid = receipt["txid"].get<std::string>();
  // 3,045 won at 101.5 won an RVN.
  EXPECT_EQ(receipt["amount"], 30.0);
  EXPECT_EQ(receipt["to"], payer);

  // On the chain: our wallet sent exactly that to the payer.
  const Json tx = env_->result("gettransaction", json_write(Json::array({txid})));
  bool to_payer = false;
  for (const Json& d : tx["details"])
    if (d["category"] == "send" && d["address"] == payer) {
      to_payer = true;
      // The node reports a wallet's outgoing amounts as negative, hence -30 for 30 RVN paid.
      EXPECT_DOUBLE_EQ(d["amount"].get<double>(), -30.0);
    }
  EXPECT_TRUE(to_payer) << json_write(tx);
  EXPECT_TRUE(payout::own_spend_txids().contains(txid));

  // The journal is read from its file and not from the server's memory, so this checks what would
  // survive a restart.
  auto journal = read_refund_journal_file(refund_journal_path());
  ASSERT_TRUE(journal.ok()) << journal.message();
  ASSERT_EQ(journal->reservations.size(), 1u);
  EXPECT_EQ(journal->reservations[0].request_id, id);
  EXPECT_EQ(journal->reservations[0].state, "complete");
  EXPECT_EQ(journal->reservations[0].txid, std::optional<std::string>(txid));

  const std::int64_t today = ledger::local_ymd(now_unix(), 0);
  std::vector<Json> refunds;
  for (Json& e : ledger::ledger_read(today - 1, today + 1, 0, std::nullopt))
    if (e.value("kind", "") == "refund") refunds.push_back(std::move(e));
  // Exactly one refund line: a second would count the same payment twice in the day's takings.
  ASSERT_EQ(refunds.size(), 1u);
  EXPECT_EQ(refunds[0]["txid"], txid);
  EXPECT_EQ(refunds[0]["address"], payer);
  // Won and RVN are both booked below zero, so adding up the ledger takes the refund off the sale.
  EXPECT_EQ(refunds[0]["amount"], -3045.0);
  EXPECT_EQ(refunds[0]["currency"], "KRW");
  EXPECT_EQ(refunds[0]["rvn"], -30.0);
  EXPECT_EQ(refunds[0]["reason"], "불량");

  // The same request again: refused, its outcome left to the owner, nothing sent.
  test::SealedAnswer again =
      sealed(kRouteStaffToken, "POST", "/api/staff/refund", refund_body(order, payer, id, 3045));
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(json_write(again.body.value_or(Json())),
            R"({"error":")" + std::string(kRequestUsedText) + R"(","refund_outcome":"unresolved"})");
  // One send for two identical requests. The second was stopped by its id, not by the amount:
  // 3,045 twice is 6,090 of the 10,000 won.
  EXPECT_EQ(env_->calls_of("sendtoaddress"), sends_before + 1);
}

}  // namespace
}  // namespace qs::refunds
