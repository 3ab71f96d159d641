// The preview and the fee estimate: read-only, no wallet session, and
// their answers member by member.
#include "sending/send_preview.h"
#include "sending/wallet_sends.h"
#include "sending_test_support.h"

namespace qs::sending {
namespace {

using qs::test::Calls;
using qs::test::foreign_address;
using qs::test::quoted;
using qs::test::take_calls;

// Checks preview_send and send_fee through the command shell, comparing their JSON answers and the
// node calls they cause, and checks the rounding helpers directly. Tests of the suite share one
// node through env_, so recorded calls are drained with take_calls before they are counted, and a
// changed node setting has to be put back. Injected faults are spent on a single call; the calls
// after it get the node's real replies, which lets one test step through several failures in turn.
class PreviewAndFee : public qs::test::SendSuite {};

TEST_F(PreviewAndFee, PreviewReportsInsteadOfRefusing) {
  qs::test::SendCommands c;
  const std::string to = foreign_address(40);
  const std::string own = qs::test::fresh_address(*env_);
  const Json balance = env_->result("getbalance");
  take_calls(*env_);
  const std::string hist_none = R"({"known":false,"count":0,"last_time":null,"last_amount":null,"label":null})";
  // held is the RVN balance when no asset is named, otherwise the wallet's quantity of that asset.
  // An empty asset name still counts as an asset: it holds 0.0, which is enough for an amount of
  // 0, and needs_rvn_for_fee is true. A bad address or too small a holding shows up only as valid
  // or enough being false.
  struct Case {
    Json args;
    std::string answer;
  } cases[] = {
      {Json{{"address", "bad"}, {"amount", 1}},
       R"({"address":"bad","asset":null,"amount":1.0,"valid":false,"is_mine":false,"history":)" + hist_none +
           R"(,"held":)" + json_write(Json(balance.get<double>())) + R"(,"enough":true,"needs_rvn_for_fee":false})"},
      {Json{{"address", own}, {"asset", "GEM"}, {"amount", 50}},
       R"({"address":)" + quoted(own) + R"(,"asset":"GEM","amount":50.0,"valid":true,"is_mine":true,"history":)" +
           hist_none + R"(,"held":50.0,"enough":true,"needs_rvn_for_fee":true})"},
      {Json{{"address", to}, {"asset", ""}, {"amount", 0}},
       R"({"address":)" + quoted(to) + R"(,"asset":"","amount":0.0,"valid":true,"is_mine":false,"history":)" +
           hist_none + R"(,"held":0.0,"enough":true,"needs_rvn_for_fee":true})"},
      {Json{{"address", to}, {"asset", "NONE"}, {"amount", 0.5}},
       R"({"address":)" + quoted(to) + R"(,"asset":"NONE","amount":0.5,"valid":true,"is_mine":false,"history":)" +
           hist_none + R"(,"held":0.0,"enough":false,"needs_rvn_for_fee":true})"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(json_write(k.args));
    EXPECT_EQ(c.outcome("preview_send", k.args), k.answer);
  }
  // Four cases at three calls each make 12.
  EXPECT_EQ(take_calls(*env_).size(), 12u) << "three read-only calls each";
  // A failed history is left out; a failed address check fails the preview.
  env_->node.fault("error", "listtransactions", 0, 1, R"("code":-1,"message":"busy")");
  // The empty object tells a history that could not be read from one that was read and found no
  // payment, which has known set to false.
  const std::string no_history = c.outcome("preview_send", Json{{"address", to}, {"amount", 1}});
  EXPECT_NE(no_history.find(R"("history":{})"), std::string::npos) << no_history;
  env_->node.fault("error", "validateaddress", 0, 1, R"("code":-1,"message":"down")");
  EXPECT_EQ(c.outcome("preview_send", Json{{"address", to}, {"amount", 1}}), "error: validateaddress: down");
}

TEST(FeeRounding, EightDecimalsHalfAwayFromZero) {
  // In satoshi, 0.000000004 is 0.4 and rounds to 0, while 0.000000005 is 0.5 and rounds to 1; the
  // negative half goes to -1, not to 0. The last row is 2.1e18 satoshi, still within a signed
  // 64-bit integer.
  struct Case {
    double in;
    double rounded;
    std::string text;
  } cases[] = {{1.5, 1.5, "1.50000000"},
               {1.23456789012, 1.23456789, "1.23456789"},
               {0.000000004, 0, "0.00000000"},
               {0.000000005, 0.00000001, "0.00000001"},
               {-0.000000005, -0.00000001, "-0.00000001"},
               {21000000000, 21000000000, "21000000000.00000000"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    // Compared without a tolerance: the rounded value must be the very double that the literal
    // gives.
    EXPECT_EQ(round_rvn8(k.in), k.rounded);
    EXPECT_EQ(eight_decimals(round_rvn8(k.in)), k.text);
  }
}

TEST_F(PreviewAndFee, FeeEstimateFromTheNodesFundedTransaction) {
  qs::test::SendCommands c;
  const std::string to = foreign_address(41);
  take_calls(*env_);
  const std::string est = c.outcome("send_fee", Json{{"address", to + "\n"}, {"amount", 1.23456789012}});
  const auto answer = json_parse(est);
  ASSERT_TRUE(answer.ok()) << est;
  EXPECT_EQ(json_write((*answer)["amount"]), "1.23456789");
  EXPECT_EQ((*answer)["short"], false);
  const double fee = (*answer)["fee"].get<double>();
  EXPECT_GT(fee, 0);
  // Adding the unrounded amount gives the same total, as the 0.00000000012 dropped from it is far
  // below half a satoshi.
  EXPECT_EQ((*answer)["total"].get<double>(), round_rvn8(fee + 1.23456789012));
  const Calls calls = take_calls(*env_);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], "listreceivedbyaddress [0,true]");
  // The line break after the address is gone, and the amount goes out as a text of eight decimals,
  // so no binary fraction reaches the node.
  EXPECT_EQ(calls[1], "createrawtransaction [[],{" + quoted(to) + ":\"1.23456789\"}]");
  EXPECT_TRUE(calls[2].starts_with("fundrawtransaction [")) << calls[2];
  // The estimate must leave no trace in the wallet: lockUnspents false keeps the chosen coins free
  // for a real send, and a change address is named although none of the three calls creates one.
  EXPECT_NE(calls[2].find(R"({"lockUnspents":false,"changeAddress":")"), std::string::npos) << calls[2];
  EXPECT_TRUE(wallet_locked()) << "no unlock for an estimate";

  // The node's fee follows the wallet's fee rate.
  env_->result("settxfee", "[0.1]");
  const auto dearer = json_parse(c.outcome("send_fee", Json{{"address", to}, {"amount", 1}}));
  // The fee rate belongs to the shared wallet, so it is reset before the assertion below, which
  // could otherwise leave the test with the high rate still set.
  env_->result("settxfee", "[0]");
  ASSERT_TRUE(dearer.ok());
  EXPECT_GT((*dearer)["fee"].get<double>(), fee * 5);

  // More than the wallet has: an answer, not a failure, with what it holds.
  const std::string held = json_write(env_->result("getbalance"));
  EXPECT_EQ(c.outcome("send_fee", Json{{"address", to}, {"amount", 1e9}}),
            R"({"fee":null,"short":true,"amount":1000000000.0,"held":)" + held + "}");
  // Short of the fee on top only: the same payment with the fee taken out
  // of it, as the node funds it.
  env_->node.fault("error", "fundrawtransaction", 0, 1, R"("code":-4,"message":"Insufficient BALANCE here")");
  // The faked message differs from the node's usual wording in its case and its ending, yet must
  // still be read as a shortage. Only the first funding fails, so the second attempt gets a real
  // fee.
  take_calls(*env_);
  const auto own = json_parse(c.outcome("send_fee", Json{{"address", to}, {"amount", 2}}));
  ASSERT_TRUE(own.ok());
  EXPECT_EQ((*own)["short"], true);
  EXPECT_EQ((*own)["fee"], nullptr);
  EXPECT_EQ(json_write((*own)["held"]), held);
  const double own_fee = (*own)["from_amount"]["fee"].get<double>();
  EXPECT_GT(own_fee, 0);
  EXPECT_EQ((*own)["from_amount"]["receives"].get<double>(), round_rvn8(2 - own_fee));
  const Calls asked = take_calls(*env_);
  ASSERT_FALSE(asked.empty());
  // The 0 is the index of the payment's output, the one that the fee is taken from; the recipient
  // then gets 2 minus the fee.
  EXPECT_NE(asked.back().find(R"("subtractFeeFromOutputs":[0])"), std::string::npos) << asked.back();
  // A payment too small for its own fee offers none.
  env_->node.fault("error", "fundrawtransaction", 0, 1, R"("code":-4,"message":"Insufficient funds")");
  // The amount is 1000 satoshi. from_amount is left out altogether, so a reader of the answer must
  // not expect it whenever short is true.
  EXPECT_EQ(c.outcome("send_fee", Json{{"address", to}, {"amount", 0.00001}}),
            R"({"fee":null,"short":true,"amount":0.00001,"held":)" + held + "}");
  env_->node.fault("result", "fundrawtransaction", 0, 1, R"("result":{"hex":"00","fee":-0.1})");
  // A negative fee is an error, while a fee of exactly 0 is accepted below and gives a total equal
  // to the amount.
  EXPECT_EQ(c.outcome("send_fee", Json{{"address", to}, {"amount", 2}}), "error: " + std::string(kNoFeeText));
  env_->node.fault("result", "fundrawtransaction", 0, 1, R"("result":{"hex":"00","fee":0})");
  EXPECT_EQ(c.outcome("send_fee", Json{{"address", to}, {"amount", 2}}),
            R"({"fee":0.0,"amount":2.0,"total":2.0,"short":false})");
  env_->node.fault("result", "createrawtransaction", 0, 1, R"("result":"")");
  EXPECT_EQ(c.outcome("send_fee", Json{{"address", to}, {"amount", 2}}), "error: " + std::string(kNoAssembleText));
}

TEST_F(PreviewAndFee, FeeEstimateRoundsTheWrittenDecimals) {
  qs::test::SendCommands c;
  const std::string to = foreign_address(43);
  take_calls(*env_);
  // 1.000000005 as a double lies just below the half; its decimals do not.
  const auto answer = json_parse(c.outcome("send_fee", Json{{"address", to}, {"amount", 1.000000005}}));
  ASSERT_TRUE(answer.ok());
  // Rounding the double itself would give 1.00000000, one satoshi less than the amount as it was
  // written.
  EXPECT_EQ(json_write((*answer)["amount"]), "1.00000001");
  const Calls calls = take_calls(*env_);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[1], "createrawtransaction [[],{" + quoted(to) + ":\"1.00000001\"}]");
  // Fee plus amount in whole satoshi.
  const Json fee = (*answer)["fee"];
  // The expected total is summed as integers, 100000001 satoshi plus the fee, and compared as
  // written text, so an error from adding doubles would show.
  const std::optional<Amount> f = amount_from_json(fee);
  ASSERT_TRUE(f);
  EXPECT_EQ(json_write((*answer)["total"]), json_write(amount_json(*f + Amount::from_sats(100000001))));
}

TEST_F(PreviewAndFee, FeeEstimateChecksItsInputFirst) {
  qs::test::SendCommands c;
  const std::string to = foreign_address(42);
  take_calls(*env_);
  const std::string addr_text = "error: " + std::string(kCheckToAddressText);
  const std::string amount_text = "error: " + std::string(kAmountNotPositiveText);
  // The first row has both inputs wrong and gets the address text, so the address is checked
  // before the amount. The literal with the ideographic space is split because a hex escape would
  // take the following b as another digit.
  struct Case {
    std::string address;
    double amount;
    std::string answer;
  } cases[] = {{"", 0, addr_text},
               {"a b", 1, addr_text},
               {"a\xe3\x80\x80" "b", 1, addr_text},  // ideographic space inside
               {std::string(121, 'a'), 1, addr_text},
               {to, 0, amount_text},
               {to, -1, amount_text}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.address);
    EXPECT_EQ(c.outcome("send_fee", Json{{"address", k.address}, {"amount", k.amount}}), k.answer);
  }
  EXPECT_TRUE(take_calls(*env_).empty());
  // 120 bytes reach the node (which calls them invalid).
  const std::string longest = c.outcome("send_fee", Json{{"address", std::string(120, 'a')}, {"amount", 1}});
  // One byte less than the refused 121, so the limit is inclusive; the error now carries the name
  // of the node's method.
  EXPECT_TRUE(longest.starts_with("error: createrawtransaction: ")) << longest;
}

}  // namespace
}  // namespace qs::sending
