// Who paid, when neither the node nor its wallet can tell: the payer look-up
// falls back to the public explorer's transaction route (the explorer stand-in answers it the
// way the real one does, unknown transactions included).
#include <gtest/gtest.h>

#include "base/record_write.h"
#include "support/outside_sims.h"
#include "refunds/refund_payer.h"
#include "refunds_sim.h"
#include "support/json_text.h"

namespace qs::refunds {
namespace {

class RefundPayerExplorer : public test::RefundSimSuite {
 protected:
  void SetUp() override {
    RefundSimSuite::SetUp();
    ASSERT_TRUE(explorer().ok());
    explorer().use();
    explorer().clear_faults();
  }
  static test::ExplorerSim& explorer() { return test::ExplorerSim::get(); }
  // One node fault rule per text, caught in the order given.
  static void node_faults(const std::vector<std::string>& rules) {
    // Clearing first keeps one row's unused rules from reaching the next row.
    env_->node.clear_faults();
    for (const std::string& rule : rules) env_->result("sim_fault", "[" + rule + "]");
  }
  // Only the transaction route counts here. The address route is asked too when the node has no
  // address index, and those requests must not be taken for a payer look-up.
  static std::vector<std::string> tx_paths() {
    std::vector<std::string> out;
    for (const Json& q : explorer().requests())
      if (q["path"].get<std::string>().starts_with("/api/v2/tx/")) out.push_back(q["path"].get<std::string>());
    return out;
  }
  static std::string payer_text(const std::string& address) {
    auto r = refund_payer(address);
    return r.ok() ? write_record(*r) : "error: " + r.message();
  }
};

// What the node answers for a payment or its previous transaction, faked.
std::string raw_answer(const std::string& result) {
  // The result is spliced in as JSON and not quoted, so it has to be a complete JSON value.
  return R"({"method":"getrawtransaction","kind":"result","result":)" + result + "}";
}
// A delay of zero changes nothing but uses up one getrawtransaction call. Placed before kRawFails,
// it lets the payment be read and makes the second call, for the previous transaction, fail.
const std::string kPassThrough = R"({"method":"getrawtransaction","kind":"delay","seconds":0})";
const std::string kRawFails = R"({"method":"getrawtransaction","kind":"error","code":-5,"message":"No such transaction"})";
// gettransaction reads the wallet's own copy of the payment. kRawFails alone leaves that way open,
// so the rows where the payment itself must be unreadable use both.
const std::string kHeldFails =
    R"({"method":"gettransaction","kind":"error","code":-5,"message":"Invalid or non-wallet transaction id"})";
const std::string kNoIndex =
    R"({"method":"getaddresstxids","kind":"error","code":-1,"message":"Address index not enabled"})";

TEST_F(RefundPayerExplorer, FallsBackToTheTransactionRoute) {
  const std::string shop = own_address();
  const std::string alice = outside_address("explorer-alice");
  const std::string payment = outside_payment(shop, 2, R"([{"address":")" + alice + R"(","amount":3}])")["txid"];
  const std::string prev(64, 'c');
  // The explorer names another address than alice, whom the node finds, so the answer shows which
  // source was used and not just that some payer was found.
  const std::string explorer_payer = R"({"vin":[{"txid":")" + prev +
                                     R"(","vout":1,"n":0,"addresses":["Rexplorerpayer"],"isAddress":true,"value":"300000000"}]})";
  // A coinbase input has no previous output and so no payer. The text serves both sides: from the
  // explorer it gives a null address, and from the node it gives null as well, without the
  // explorer's transaction route being asked.
  const std::string mined = R"({"vin":[{"n":0,"coinbase":"03f4760c","isAddress":false}]})";
  // With the address index off, this list is where the payment's txid comes from. The value is in
  // units of 1/100,000,000 RVN, so 200000000 is the 2 RVN paid above.
  explorer().set(R"({"address":{")" + shop + R"(":{"balance":"200000000","utxos":[{"txid":")" + payment +
                 R"(","vout":0,"value":"200000000"}]}}})");
  const std::string from_node = R"({"address":")" + alice + R"(","source":"이 가게 서버"})";
  const std::string from_explorer = R"({"address":"Rexplorerpayer","source":"공개 조회처"})";
  const std::string none_there = R"({"address":null,"source":"공개 조회처"})";

  struct Row {
    const char* name;
    std::vector<std::string> node;  // fault rules
    const std::string* explorer_tx;  // the explorer's answer for the payment; null: it does not know it
    std::string answer;
    bool asks_explorer;
  } rows[] = {
      {"the node tells", {}, &explorer_payer, from_node, false},
      {"no address index: the txid from the explorer, the payer from the node",
       {kNoIndex},
       &explorer_payer,
       from_node,
       false},
      {"the node cannot read the payment: its wallet's copy of it", {kRawFails}, &explorer_payer, from_node, false},
      {"neither the node nor its wallet reads the payment",
       {kRawFails, kHeldFails},
       &explorer_payer,
       from_explorer,
       true},
      {"the node cannot read the previous transaction",
       {kPassThrough, kRawFails},
       &explorer_payer,
       from_explorer,
       true},
      {"neither index nor transactions on the node",
       {kNoIndex, kRawFails, kHeldFails},
       &explorer_payer,
       from_explorer,
       true},
      {"a payment without inputs on the node", {raw_answer(R"({"vin":[]})")}, &explorer_payer, from_explorer, true},
      {"a previous output without an address",
       {raw_answer(R"({"vin":[{"txid":")" + prev + R"(","vout":0}]})"),
        raw_answer(R"({"vout":[{"n":0,"scriptPubKey":{"type":"nonstandard","addresses":[]}}]})")},
       &mined,
       none_there,
       true},
      {"a previous output out of range",
       {raw_answer(R"({"vin":[{"txid":")" + prev + R"(","vout":3}]})"), raw_answer(R"({"vout":[]})")},
       &explorer_payer,
       from_explorer,
       true},
      {"a newly mined coin on the node",
       {raw_answer(mined)},
       &explorer_payer,
       R"({"address":null,"source":"이 가게 서버"})",
       false},
      {"the explorer does not know the payment either", {kRawFails, kHeldFails}, nullptr, none_there, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    node_faults(row.node);
    explorer().set(R"({"tx":{")" + payment + R"(":)" + (row.explorer_tx ? *row.explorer_tx : "null") + "}}");
    // The request log goes on growing from row to row, so only the difference counts: one request
    // when the explorer has to name the payer, none otherwise.
    const std::size_t before = tx_paths().size();
    EXPECT_EQ(payer_text(shop), row.answer);
    const std::vector<std::string> paths = tx_paths();
    // ASSERT, since paths.back() below needs at least one entry.
    ASSERT_EQ(paths.size() - before, row.asks_explorer ? 1u : 0u);
    if (row.asks_explorer) {
      EXPECT_EQ(paths.back(), "/api/v2/tx/" + payment);
    }
  }
  env_->node.clear_faults();
}

}  // namespace
}  // namespace qs::refunds
