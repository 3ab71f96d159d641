// Who paid, found by nodes that keep fewer indexes than the refund checks'
// own node, with no public explorer to ask (the shop offline).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record_write.h"
#include "chain/outside_services.h"
#include "refunds/refund_payer.h"
#include "support/node_sim_env.h"
#include "support/sim_node.h"

namespace qs::refunds {
namespace {

TEST(RefundPayerOffline, TheNodesOwnCopyOfThePaymentNamesThePayer) {
  // Nothing answers there: the explorer is out of reach.
  const std::string explorer = chain::public_explorer_base();
  chain::set_public_explorer_base("http://127.0.0.1:" + std::to_string(test::free_loopback_port()));
  struct Row {
    const char* name;
    std::vector<std::string> flags;
    bool source_change;  // the payer's earlier transaction still holds a coin
  };
  const Row rows[] = {
      {"no index: the wallet's payment, the payer's earlier transaction by its coin", {}, true},
      {"address index only", {"-addressindex"}, true},
      {"spent index: the input says whose it was", {"-addressindex", "-spentindex"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::SimEnv env(test::main_chain(row.flags));
    ASSERT_TRUE(env.ok) << env.node.last_error() << env.node.stderr_text();
    const std::string shop = env.result("getnewaddress").get<std::string>();
    const std::string alice = env.result("sim_outside_address", R"([{"seed":"offline-alice"}])").get<std::string>();
    const std::string change = row.source_change ? R"(,"source_change":0.5)" : "";
    env.result("sim_outside_payment", R"([{"to":")" + shop + R"(","amount":2,"from":[{"address":")" + alice +
                                          R"(","amount":3}],"confirmations":2)" + change + "}]");
    auto payer = refund_payer(shop);
    ASSERT_TRUE(payer.ok()) << payer.message();
    EXPECT_EQ(write_record(*payer), R"({"address":")" + alice + R"(","source":"이 가게 서버"})");
  }
  chain::set_public_explorer_base(explorer);
}

}  // namespace
}  // namespace qs::refunds
