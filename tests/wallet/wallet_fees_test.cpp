// Fee rate, abandoning a transaction and the node's message channels,
// through their commands.
#include "wallet/wallet_fees.h"

#include <gtest/gtest.h>

#include "support/json_text.h"
#include "wallet/message_channels.h"
#include "support/wallet_test_support.h"

namespace qs::wallet {
namespace {

using qs::test::parse;
using qs::test::Calls;
using qs::test::take_calls;

// Only an integer that fits 64 bits counts. 9223372036854775807 is taken as it is, one more reads
// as 0 instead of wrapping to a negative number, and fractions, strings, null and a missing member
// read as 0 too.
TEST(WalletFeeRules, ConfirmationCount) {
  struct Case {
    const char* tx;
    std::int64_t count;
  };
  const Case cases[] = {
      {R"({"confirmations":3})", 3},
      {R"({"confirmations":0})", 0},
      {R"({"confirmations":-2})", -2},
      {R"({"confirmations":9223372036854775807})", 9223372036854775807},
      {R"({"confirmations":9223372036854775808})", 0},
      {R"({"confirmations":1.5})", 0},
      {R"({"confirmations":"3"})", 0},
      {R"({})", 0},
      {R"(null)", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(confirmations_of(parse(c.tx)), c.count) << c.tx;
  EXPECT_EQ(already_confirmed_text(1), "이미 1번 확인된 거래입니다. 확인된 거래는 포기할 수 없습니다.");
}

class WalletFees : public qs::test::PlainWalletSuite {};

TEST_F(WalletFees, RateReadAndSetWithinTheBound) {
  qs::test::WalletCommands c;
  // The fee rate is kept by the node, so it is set to a known value first; take_calls then drops
  // this request from the record, so that the comparison below sees the command's own calls only.
  env_->node.call("settxfee", "[0]");
  take_calls(*env_);
  EXPECT_EQ(c.outcome("fee_rate_get"), R"({"paytxfee":0.0,"relayfee":0.01})");
  // The two figures have different sources: paytxfee comes from the wallet's facts and relayfee
  // from the network's, asked for in this order.
  EXPECT_EQ(take_calls(*env_), (Calls{"getwalletinfo []", "getnetworkinfo []"}));

  // The bound is inclusive at both ends; a whole number is sent as a float.
  struct Case {
    const char* per_kb;
    const char* sent;  // the settxfee parameters, or none when refused
    const char* paytxfee;
  };
  // 0 and 1 are the accepted ends; 1.0000001 and -0.0001 lie just outside and must be refused.
  const Case cases[] = {
      {"0.5", "[0.5]", "0.5"}, {"1", "[1.0]", "1.0"}, {"0", "[0.0]", "0.0"},
      {"1.0000001", nullptr, nullptr}, {"-0.0001", nullptr, nullptr},
  };
  for (const Case& k : cases) {
    const InvokeAnswer a = c.run("fee_rate_set", Json{{"perKb", parse(k.per_kb)}});
    if (!k.sent) {
      EXPECT_EQ(a.error, kFeeRateBoundText) << k.per_kb;
      // The bound is checked before the node is asked, so a refused rate leaves no request behind.
      EXPECT_TRUE(take_calls(*env_).empty());
      continue;
    }
    ASSERT_FALSE(a.is_error()) << a.error;
    EXPECT_EQ(json_write(a.value), std::string(R"({"paytxfee":)") + k.paytxfee + R"(,"relayfee":0.01})");
    // The answer is read back from the node after setting the rate and is not an echo of the
    // input, hence the two further calls.
    EXPECT_EQ(take_calls(*env_),
              (Calls{std::string("settxfee ") + k.sent, "getwalletinfo []", "getnetworkinfo []"}));
  }
  // The string "0.1" already fails when the arguments are decoded. The message must name the
  // parameter, and nothing is sent.
  EXPECT_NE(c.outcome("fee_rate_set", Json{{"perKb", "0.1"}}).find("`perKb`"), std::string::npos);
  EXPECT_TRUE(take_calls(*env_).empty());

  // Without network facts the relay fee reads 0; without the wallet's the
  // command fails with the node's text.
  env_->node.fault("error", "getnetworkinfo", 0, 1, R"("code":-1,"message":"busy")");
  // The fault serves one call only, so later commands get the real relay fee again.
  EXPECT_EQ(c.outcome("fee_rate_get"), R"({"paytxfee":0.0,"relayfee":0.0})");
  env_->node.fault("error", "getwalletinfo", 0, 1, R"("code":-1,"message":"busy")");
  EXPECT_EQ(c.outcome("fee_rate_get"), "error: getwalletinfo: busy");
  // The rate was changed even when reading it back fails.
  env_->node.fault("error", "getwalletinfo", 0, 1, R"("code":-1,"message":"busy")");
  EXPECT_EQ(c.outcome("fee_rate_set", Json{{"perKb", 0.02}}), "error: getwalletinfo: busy");
  // Shows that settxfee had taken effect before the failed reading: the rate is 0.02 although the
  // command reported an error.
  EXPECT_EQ(c.outcome("fee_rate_get"), R"({"paytxfee":0.02,"relayfee":0.01})");
}

TEST_F(WalletFees, AbandonOnlyWhatHasNoConfirmation) {
  qs::test::WalletCommands c;
  const std::string own = qs::test::fresh_address(*env_);
  // The last argument is the number of confirmations, so this transaction has one and the next has
  // none.
  const std::string confirmed = parse(env_->node.receive(own, "3", 1)).get<std::string>();
  const std::string pending = parse(env_->node.receive(own, "2", 0)).get<std::string>();
  take_calls(*env_);
  auto abandon = [&](const std::string& txid) { return c.outcome("abandon_tx", Json{{"txid", txid}}); };

  const std::string length = "error: " + std::string(kTxidLengthText);
  // The three entries are 63, 65 and, once trimmed, 0 characters long; an id needs 64. They are
  // refused without a request.
  EXPECT_EQ(abandon(pending.substr(1)), length);
  EXPECT_EQ(abandon(pending + "0"), length);
  EXPECT_EQ(abandon(" "), length);
  EXPECT_TRUE(take_calls(*env_).empty());

  EXPECT_EQ(abandon(confirmed), "error: " + already_confirmed_text(1));
  // The count is looked up first, and a confirmed transaction never gets as far as
  // abandontransaction.
  EXPECT_EQ(take_calls(*env_), (Calls{"gettransaction [\"" + confirmed + "\"]"}));

  // No confirmation but still in the mempool: the node refuses.
  EXPECT_EQ(abandon(pending), "error: abandontransaction: Transaction not eligible for abandonment");
  // Taking the transaction out of the mempool is what makes the node willing to abandon it.
  env_->result("sim_evict", "[\"" + pending + "\"]");
  take_calls(*env_);
  // The blanks around the id are gone from both requests and from the answer.
  EXPECT_EQ(abandon("  " + pending + "\n"), R"({"abandoned":true,"txid":")" + pending + R"("})");
  EXPECT_EQ(take_calls(*env_),
            (Calls{"gettransaction [\"" + pending + "\"]", "abandontransaction [\"" + pending + "\"]"}));

  // A negative count, or none, goes on to the node as well.
  for (const char* tx : {R"({"confirmations":-1})", R"({"txid":"x"})"}) {
    // The faked lookup hides the one confirmation this transaction really has. The command lets it
    // through and the refusal comes from abandontransaction, which shows that only a count above
    // zero stops it beforehand.
    env_->node.fault("result", "gettransaction", 0, 1, std::string(R"("result":)") + tx);
    EXPECT_EQ(abandon(confirmed), "error: abandontransaction: Transaction not eligible for abandonment") << tx;
  }
  // With 64 characters the id passes the length check, so it is the node's lookup that fails.
  EXPECT_EQ(abandon(std::string(64, 'a')), "error: gettransaction: Invalid or non-wallet transaction id");
}

TEST_F(WalletFees, TransactionDetailSendsTheTrimmedId) {
  qs::test::WalletCommands c;
  const std::string txid = parse(env_->node.receive(qs::test::fresh_address(*env_), "1", 1)).get<std::string>();
  take_calls(*env_);
  EXPECT_EQ(c.run("tx_detail", Json{{"txid", " " + txid + " "}}).value["txid"], txid);
  // Unlike abandon_tx, this command has no length check: an empty id is sent and the node's own
  // error comes back.
  EXPECT_EQ(c.outcome("tx_detail", Json{{"txid", ""}}), "error: gettransaction: Invalid or non-wallet transaction id");
  EXPECT_EQ(take_calls(*env_), (Calls{"gettransaction [\"" + txid + "\"]", R"(gettransaction [""])"}));
}

TEST_F(WalletFees, MessageChannels) {
  qs::test::WalletCommands c;
  env_->node.call("subscribetochannel", R"(["SHOP!"])");
  env_->node.call("subscribetochannel", R"(["SHOP~NEWS"])");
  take_calls(*env_);
  EXPECT_EQ(c.outcome("channels_mine"), R"({"channels":["SHOP!","SHOP~NEWS"]})");
  // The trimmed name is used for the request and for the answer alike.
  EXPECT_EQ(c.outcome("channel_leave", Json{{"channel", " SHOP~NEWS\t"}}), R"({"left":"SHOP~NEWS"})");
  EXPECT_EQ(c.outcome("channels_mine"), R"({"channels":["SHOP!"]})");
  EXPECT_EQ(take_calls(*env_), (Calls{"viewallmessagechannels []", R"(unsubscribefromchannel ["SHOP~NEWS"])",
                                      "viewallmessagechannels []"}));

  // Spaces only: the empty name goes to the node, which decides.
  EXPECT_EQ(c.outcome("channel_leave", Json{{"channel", "   "}}),
            "error: unsubscribefromchannel: Channel Name is not valid.");
  EXPECT_EQ(take_calls(*env_), (Calls{R"(unsubscribefromchannel [""])"}));
  // Null is no string, so decoding refuses it by parameter name, whereas the blank string above
  // reached the node.
  EXPECT_NE(c.outcome("channel_leave", Json{{"channel", nullptr}}).find("`channel`"), std::string::npos);

  // The node's answers pass through as they are.
  env_->node.fault("result", "unsubscribefromchannel", 0, 1, R"("result":{"odd":1})");
  // "left" repeats the requested name and does not depend on what the node returned.
  EXPECT_EQ(c.outcome("channel_leave", Json{{"channel", "SHOP!"}}), R"({"left":"SHOP!"})");
  // The list is not checked for being an array: null gives {"channels":null}.
  for (const char* list : {"null", R"({"a":1})"}) {
    env_->node.fault("result", "viewallmessagechannels", 0, 1, std::string(R"("result":)") + list);
    EXPECT_EQ(c.outcome("channels_mine"), std::string(R"({"channels":)") + list + "}");
  }
  // The count of -1 keeps the fault on until clear_faults, so a repeated request could not succeed
  // either.
  env_->node.fault("drop", "viewallmessagechannels", 0, -1);
  const std::string away = c.outcome("channels_mine");
  env_->node.clear_faults();
  EXPECT_TRUE(away.starts_with("error: ")) << away;
}

}  // namespace
}  // namespace qs::wallet
