// The desk's order-state commands, through the real gate and dispatch.
#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "orders/order_book.h"
#include "orders/orders_commands.h"
#include "platform/headless_shell.h"
#include "shop_server/server_state.h"
#include "support/app_test_env.h"
#include "support/temp_dir.h"

namespace qs::orders {
namespace {

// Exercises the order commands by name through a headless shell whose handler dispatches into a
// registry filled by the orders subsystem. Each test gets a newly built server state, installed
// globally, so a command's effect can be checked both in its answer and in the order book behind
// it.
class OrderCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto registry = std::make_shared<Registry>();
    orders_subsystem().register_commands(*registry);
    EXPECT_TRUE(registry->problems().empty());
    registry_ = registry;
    shell_.set_command_handler(make_invoke_handler(registry_));
    shop_server::set_server_state_for_tests(shop_server::build_server_state());
  }
  // Blocks until the command has answered, so a check on the order book right after it sees the
  // finished effect.
  InvokeAnswer call(std::string_view command, Json payload = Json::object()) {
    return shell_.invoke("main", command, std::move(payload)).wait();
  }
  // Must stay above env_, which is initialized from this directory's path.
  test::TempDir data_{"qs-order-commands"};
  test::ScopedEnv env_{"QUORN_DOROD_HOME", data_.path().string()};
  std::shared_ptr<const Registry> registry_;
  HeadlessShell shell_;
};

TEST_F(OrderCommands, OrderStates) {
  EXPECT_EQ(call("set_order_state", Json{{"address", "RA"}, {"newState", "cooking"}}).error, "알 수 없는 상태입니다.");
  const Json first = call("set_order_state", Json{{"address", "RA"}, {"newState", "paid"}}).value;
  ASSERT_TRUE(first.is_number_unsigned());
  // Moving the order from paid to done answers the ticket it got at paid; no second one is drawn.
  EXPECT_EQ(call("set_order_state", Json{{"address", "RA"}, {"newState", "done"}}).value, first);
  const Json rows = call("order_states").value["orders"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["state"], "done");
  EXPECT_EQ(rows[0]["ticket"], first);
  // With newState left out the command answers an error.
  EXPECT_FALSE(call("set_order_state", Json{{"address", "RA"}}).error.empty());
}

TEST_F(OrderCommands, OffersAndSentClaims) {
  const auto published = [](const std::string& id) {
    const std::optional<Offer> offer = order_book(shop_server::server_state()).offer(id);
    // Keeps two cases apart: nullopt means no offer under that id, while a stored JSON null comes
    // back as a present value.
    return offer ? std::optional<Json>(offer->published) : std::nullopt;
  };
  call("publish_offer", Json{{"id", "a"}, {"offer", Json{{"asset", "X"}}}});
  call("publish_offer", Json{{"id", "a"}, {"offer", Json{{"asset", "Y"}}}});
  EXPECT_EQ(json_write(published("a").value()), R"({"asset":"Y"})");
  // An explicit null is accepted and stored as the offer; only leaving the member out, as for "m"
  // below, is refused.
  EXPECT_TRUE(call("publish_offer", Json{{"id", "n"}, {"offer", nullptr}}).error.empty());
  EXPECT_TRUE(published("n").value().is_null());
  EXPECT_FALSE(call("publish_offer", Json{{"id", "m"}}).error.empty());
  EXPECT_FALSE(published("m"));

  auto gone = call("withdraw_offer", Json{{"id", "a"}});
  EXPECT_TRUE(gone.error.empty());
  EXPECT_FALSE(published("a"));
  // Withdrawing an id that was not published succeeds with null, so a repeated withdrawal is
  // harmless.
  auto never = call("withdraw_offer", Json{{"id", "never"}});
  EXPECT_TRUE(never.error.empty());
  EXPECT_TRUE(never.value.is_null());

  EXPECT_TRUE(call("mark_sent", Json{{"addresses", Json::array({"R1", "R2"})}}).value.is_null());
  const OrderBook& book = order_book(shop_server::server_state());
  EXPECT_TRUE(book.is_sent("R1") && book.is_sent("R2"));
  EXPECT_FALSE(book.is_sent("R3"));
  // A bare string in place of the array is refused and marks nothing.
  EXPECT_FALSE(call("mark_sent", Json{{"addresses", "R3"}}).error.empty());
  EXPECT_FALSE(book.is_sent("R3"));
}

}  // namespace
}  // namespace qs::orders
