// The passes a refunded order issued, as the customer's order-state poll
// and the ticket book show them after the owner's refund command.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "base/clock.h"
#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "home/paths.h"
#include "ledger/ledger_book.h"
#include "members/member_privacy.h"
#include "members/ticket_book.h"
#include "members/ticket_promotion.h"
#include "orders/progress_routes.h"
#include "platform/headless_shell.h"
#include "refunds/refunds_commands.h"
#include "refunds_sim.h"
#include "shop_server/server_state.h"
#include "support/json_text.h"
#include "support/order_views.h"
#include "support/raw_http_client.h"
#include "support/shop_server_loopback.h"

namespace qs::refunds {
namespace {

// The order lines handed to issue_tickets_for_order with this menu repeat this name, so change
// them together.
const Json kPassMenu = test::parse(R"([{"name": "1개월 자유이용", "price": 10, "pass_months": 1}])");

class RefundPassesSim : public test::RefundSimSuite {
 protected:
  // GoogleTest calls only the most derived SetUpTestSuite, since a static function is hidden and
  // not overridden, so the base one has to be called by hand. The progress routes are registered
  // once for the suite, before any SetUp starts the server.
  static void SetUpTestSuite() {
    test::RefundSimSuite::SetUpTestSuite();
    orders::register_progress_routes();
  }
  void SetUp() override {
    test::RefundSimSuite::SetUp();
    // Passes left by an earlier test would otherwise still be in the book. remove() returns false
    // for a file that is not there, so a first run gets through as well.
    for (const char* name : {"tickets.json", "tickets-issued.json"}) std::filesystem::remove(app_home_dir() / name);
    // One receipt is enough: the rows of the first test refund 10 + 10 + 4 + 4 + 4 = 32 RVN, well
    // under 100.
    if (!funded_) {
      env_->node.receive(own_address(), "100", 2);
      funded_ = true;
    }
    server_.start(shop_server::server_state());
  }
  void TearDown() override {
    // The reverse of SetUp, so that no request is answered while the base fixture takes its state
    // down.
    server_.stop();
    test::RefundSimSuite::TearDown();
  }

  // A paid order of one pass at `rvn`, booked and ready on the till.
  std::string paid_pass_order(double rvn) {
    const std::string order = own_address();
    const std::int64_t now = now_unix();
    // EXPECT and not ASSERT, because ASSERT_* can only be used in a function returning void. The
    // sale is priced in RVN, so amount and rate are null and rvn alone says what was paid; the
    // txid is made up.
    EXPECT_TRUE(ledger::ledger_append(Json{{"kind", "sale"},
                                           {"at", now},
                                           {"address", order},
                                           {"txid", std::string(64, 'b')},
                                           {"amount", nullptr},
                                           {"currency", "RVN"},
                                           {"rvn", rvn},
                                           {"rate", nullptr},
                                           {"items", Json::array({Json{{"name", "1개월 자유이용"}, {"qty", 1}}})}})
                    .ok());
    const shop::OrderLines lines{shop::OrderLine{.name = "1개월 자유이용", .qty = 1}};
    EXPECT_TRUE(members::issue_tickets_for_order(order, lines, kPassMenu, now).ok());
    test::put_side(shop_server::server_state(), order, &orders::Order::progress,
                   orders::OrderProgress{"ready", now, 1});
    return order;
  }
  Json order_state(const std::string& order) {
    test::RawHttpClient client(server_.port());
    EXPECT_TRUE(client.send(test::raw_request("GET", "/api/order-state?a=" + order,
                                              "127.0.0.1:" + std::to_string(server_.port()), "", "")));
    auto answer = client.read_answer();
    EXPECT_TRUE(answer && answer->status == 200);
    auto parsed = json_parse(answer ? answer->body : "");
    return parsed ? *parsed : Json();
  }
  InvokeAnswer refund(const std::string& order, double amount, std::optional<bool> void_passes) {
    auto registry = std::make_shared<Registry>();
    register_refunds_commands(*registry);
    HeadlessShell shell;
    shell.set_command_handler(make_invoke_handler(registry));
    Json ask = {
        {"toAddress", outside_address("pass-payer")}, {"amount", amount}, {"reason", "환불"}, {"orderAddress", order}};
    // Left out and false are different requests: nullopt sends no voidPasses key at all, as the
    // rows named "whole" and "part" do.
    if (void_passes) ask["voidPasses"] = *void_passes;
    return shell.invoke("main", "refund", std::move(ask)).wait();
  }
  test::LoopbackShopServer server_;
};

// The whole sale given back voids the pass whatever the form sent and
// closes the order; a part of it voids the pass only when the form asks so,
// and leaves the order open for the rest.
TEST_F(RefundPassesSim, AWholeRefundVoidsThePassAPartOnlyWhenAsked) {
  struct Row {
    const char* name;
    double back;
    std::optional<bool> void_passes;
    bool still_valid;
    const char* state;
  };
  // Against a sale of 10 RVN, giving back 10 is the whole, so voidPasses false is overruled.
  // Giving back 4 leaves 6, so the order stays ready and the pass is voided only with true.
  const Row rows[] = {
      {"whole", 10, std::nullopt, false, "refunded"}, {"whole, asked to keep", 10, false, false, "refunded"},
      {"part", 4, std::nullopt, true, "ready"},       {"part, kept", 4, false, true, "ready"},
      {"part, voided", 4, true, false, "ready"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string order = paid_pass_order(10);
    const Json before = order_state(order);
    ASSERT_EQ(before["passes"].size(), 1u) << json_write(before);
    EXPECT_EQ(before["passes"][0]["valid"], true);

    const InvokeAnswer sent = refund(order, row.back, row.void_passes);
    ASSERT_FALSE(sent.is_error()) << sent.error;
    const Json after = order_state(order);
    EXPECT_EQ(after["state"], row.state);
    ASSERT_EQ(after["passes"].size(), 1u) << json_write(after);
    EXPECT_EQ(after["passes"][0]["valid"], row.still_valid);
    if (!row.still_valid) {
      EXPECT_EQ(after["passes"][0]["why"], "환불해서 쓸 수 없는 표입니다");
      EXPECT_EQ(after["passes"][0]["left_days"], 0);
      EXPECT_EQ(after["passes"][0]["void_txid"], sent.value["txid"]);
      // Neither the door nor the desk takes it any more.
      const std::string code = after["passes"][0]["code"];
      EXPECT_EQ(members::ticket_use(code, now_unix()).message(), "환불해서 쓸 수 없는 표입니다");
      // The form is filled in, with the current consent version, so that the refusal below comes
      // from the void and not from a missing entry.
      members::TicketMemberForm form;
      form.code = code;
      form.name = "손님";
      form.phone = "010-1234-5678";
      form.consent = true;
      form.consent_version = std::string(members::kConsentVersion);
      EXPECT_EQ(members::ticket_to_member(form).message(), "환불해서 쓸 수 없는 표입니다");
    }
  }
}

// A refunded order whose issue had failed never gets its pass afterwards.
TEST_F(RefundPassesSim, ARefundedOrderGetsNoPassLater) {
  const std::string order = own_address();
  // The void comes before any pass exists. It must succeed with nothing to void and still be
  // remembered for the order, or the issue below would hand out a pass.
  ASSERT_TRUE(members::void_order_tickets(order, std::string(64, 'c'), now_unix()).ok());
  const shop::OrderLines lines{shop::OrderLine{.name = "1개월 자유이용", .qty = 1}};
  auto issued = members::issue_tickets_for_order(order, lines, kPassMenu, now_unix());
  ASSERT_TRUE(issued.ok()) << issued.message();
  // The withheld pass shows as success with an empty list, so ok() alone does not tell that a pass
  // was made.
  EXPECT_TRUE(issued->empty());
}

}  // namespace
}  // namespace qs::refunds
