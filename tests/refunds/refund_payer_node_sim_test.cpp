// Who paid, found by nodes that keep fewer indexes than the refund checks'
// own node, with no public explorer to ask (the shop offline).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record_write.h"
#include "base/text.h"
#include "chain/outside_services.h"
#include "chain/public_explorer.h"
#include "crypto/base58.h"
#include "crypto/hash.h"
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

// The node runs with the address index and no transaction index: once every
// output of the payer's earlier transaction is spent the node no longer
// finds it, and the payment's own input script names the payer, in the
// address form of the node's network.
TEST(RefundPayerOffline, TheInputScriptNamesThePayerOnceItsEarlierTransactionIsSpent) {
  const std::string explorer = chain::public_explorer_base();
  test::ClosedLoopbackPort closed;
  chain::set_public_explorer_base("http://127.0.0.1:" + std::to_string(closed.port()));

  // A strictly encoded signature with SIGHASH_ALL.
  const std::string sig = "30440220" + std::string(64, '1') + "0220" + std::string(64, '2') + "01";
  const auto push = [](const std::string& hex) {
    const std::size_t n = hex.size() / 2;
    char len[3];
    std::snprintf(len, sizeof len, "%02x", static_cast<unsigned>(n));
    return (n > 75 ? std::string("4c") : std::string()) + len + hex;
  };
  // The first key of the node's own key tests, compressed and not.
  const std::string key = "030b4c866585dd868a9d62348a9cd008d6a312937048fff31670e7e920cfc7a744";
  const std::string long_key =
      "040b4c866585dd868a9d62348a9cd008d6a312937048fff31670e7e920cfc7a744"
      "7b5f0bba9e01e6fe4735c8383e6e7a3347a0fd72381b8f797a19f694054e5a69";
  const std::string other_key = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
  const std::string two_of_two = "52" + push(key) + push(other_key) + "52ae";
  const std::string wrapped = "0014" + std::string(40, '5');
  const std::string unreachable(chain::kExplorerUnreachableText);
  // Each network's version bytes, as the node's chain parameters give them.
  struct Network {
    const char* chain;
    std::uint8_t key_hash, script_hash;
  };
  for (const Network& net : {Network{"main", 60, 122}, Network{"test", 111, 196}, Network{"regtest", 111, 196}}) {
    SCOPED_TRACE(net.chain);
    test::SimNodeOptions options = test::main_chain({"-addressindex"});
    options.chain = net.chain;
    test::SimEnv env(options);
    ASSERT_TRUE(env.ok) << env.node.last_error() << env.node.stderr_text();
    const auto address = [](std::uint8_t version, const std::string& hex) {
      return base58check_encode(version, hash160(*hex_decode(hex)));
    };
    const auto outside = [&](const std::string& field, const std::string& hex) {
      return env.result("sim_outside_address", R"([{")" + field + R"(":")" + hex + R"("}])").get<std::string>();
    };
    const auto named = [](const std::string& payer) {
      return R"({"address":")" + payer + R"(","source":"이 가게 서버"})";
    };
    if (std::string_view(net.chain) == "main") {
      EXPECT_EQ(address(net.key_hash, key), "RX5VwKmAZCytjCf6mhSBP6xWcnspqFiSfK");
      EXPECT_EQ(address(net.key_hash, long_key), "RYY2usMVfuN47PfRmjshQjCcXzo3oPicoh");
    }
    struct Row {
      const char* name;
      std::string payer;   // the address the earlier transaction paid
      std::string script;  // the payment's input script
      std::string answer;  // the look-up's reply, or the start of its failure
    } rows[] = {
        {"a key-hash payer", outside("pubkey", key), push(sig) + push(key), named(address(net.key_hash, key))},
        {"a key-hash payer with an uncompressed key", outside("pubkey", long_key), push(sig) + push(long_key),
         named(address(net.key_hash, long_key))},
        {"a script-hash payer spending a multisig script", outside("redeem", two_of_two),
         "00" + push(sig) + push(sig) + push(two_of_two), named(address(net.script_hash, two_of_two))},
        {"a script-hash payer spending a wrapped witness program", outside("redeem", wrapped), push(wrapped),
         named(address(net.script_hash, wrapped))},
        {"a spend of a bare key goes to the explorer", outside("pubkey", key), push(sig), unreachable},
        {"a script with an operation goes to the explorer", outside("pubkey", key), push(sig) + push(key) + "ac",
         unreachable},
    };
    for (Row& row : rows) {
      SCOPED_TRACE(row.name);
      const std::string shop = env.result("getnewaddress").get<std::string>();
      const Json paid = env.result("sim_outside_payment",
                                   R"([{"to":")" + shop + R"(","amount":2,"from":[{"address":")" + row.payer +
                                       R"(","amount":3,"script":")" + row.script + R"("}],"confirmations":2}])");
      ASSERT_EQ(paid["sources"].size(), 1u) << json_write(paid);
      // As ravend answers without -txindex for a transaction the chain keeps no coin of.
      const std::string source = paid["sources"][0].get<std::string>();
      EXPECT_NE(env.node.call("getrawtransaction", R"([")" + source + R"(",1])").body.find(R"("code":-5)"),
                std::string::npos);
      auto payer = refund_payer(shop);
      const std::string got = payer.ok() ? write_record(*payer) : payer.message();
      EXPECT_EQ(got.substr(0, row.answer.size()), row.answer);
    }
  }
  chain::set_public_explorer_base(explorer);
}

}  // namespace
}  // namespace qs::refunds
