// One scripted run through the commands against an encrypted wallet: a
// send and its acknowledgement, a lost answer the node carried out and
// another it never got, each settled from the node's wallet, and a refusal
// that blocks nothing.
#include "base/clock.h"
#include "payout/payout_settle.h"
#include "sending_test_support.h"

namespace qs::sending {
namespace {

using qs::test::foreign_address;
using qs::test::kPassphrase;
using qs::test::pending_error;
using qs::test::unconfirmed_error;

class ScriptedRun : public qs::test::SendSuite {
 protected:
  void TearDown() override { clear_test_clock(); }
};

TEST_F(ScriptedRun, SendAcknowledgeLoseSettleAndRefuse) {
  qs::test::SendCommands c;
  const std::string to = foreign_address(60);
  auto send = [&](const std::string& id, double amount) {
    return c.outcome("send_rvn", Json{{"toAddress", to},
                                      {"amount", amount},
                                      {"comment", "run"},
                                      {"passphrase", kPassphrase},
                                      {"requestId", id}});
  };
  const std::string first = send("run-1", 1);
  ASSERT_EQ(first.size(), 66u) << first;
  EXPECT_EQ(c.outcome("send_ack", Json{{"requestId", "run-1"}}), "null");
  EXPECT_EQ(paid_to(to), 1);

  // Carried out, answer lost: every send is refused, naming the lost one,
  // until the acknowledgement finds it in the wallet.
  env_->node.fault("drop_after", "sendtoaddress");
  const std::string lost = send("run-2", 2);
  EXPECT_TRUE(lost.starts_with("error: SENT_UNKNOWN: ")) << lost;
  EXPECT_EQ(paid_to(to), 2) << "the node recorded the payment";
  EXPECT_TRUE(send("run-2", 2).starts_with(pending_error(to, "2.0"))) << send("run-2", 2);
  EXPECT_TRUE(send("run-3", 3).starts_with(pending_error(to, "2.0")));
  const Json settled = *json_parse(c.outcome("send_ack", Json{{"requestId", "run-3"}}));
  ASSERT_TRUE(settled.is_object()) << json_write(settled);
  EXPECT_EQ(settled["settled"], "paid");
  EXPECT_EQ(settled["id"], "run-2");
  EXPECT_EQ(settled["address"], to);
  EXPECT_EQ(settled["amount"], 2.0);
  const std::string txid = settled["txid"].get<std::string>();
  EXPECT_EQ(settled["say"], std::string(payout::kPendingFoundText) + txid);
  EXPECT_TRUE(payout::own_spend_txids().count(txid));
  EXPECT_EQ(pending_marker(), "<none>");
  // The lost request again is answered with what the node made.
  EXPECT_EQ(send("run-2", 2), qs::test::quoted(txid));
  EXPECT_EQ(paid_to(to), 2);

  // Never reached the node: not found, so it waits; half an hour after its
  // marker, with the node answering, it is taken as never sent.
  env_->node.fault("drop", "sendtoaddress");
  EXPECT_TRUE(send("run-4", 4).starts_with("error: SENT_UNKNOWN: "));
  EXPECT_TRUE(c.outcome("send_ack", Json{{"requestId", "run-4"}}).starts_with(pending_error(to, "4.0")));
  set_test_clock_ms((now_unix() + payout::kPayoutSettleSeconds - 60) * 1000);
  EXPECT_TRUE(c.outcome("send_ack", Json{{"requestId", "run-4"}}).starts_with(pending_error(to, "4.0")));
  env_->node.fault("error", "listtransactions", 0, 1, R"("code":-1,"message":"busy")");
  set_test_clock_ms((now_unix() + 120) * 1000);
  EXPECT_TRUE(c.outcome("send_ack", Json{{"requestId", "run-4"}}).starts_with(pending_error(to, "4.0")))
      << "the node did not answer";
  const Json aborted = *json_parse(c.outcome("send_ack", Json{{"requestId", "run-4"}}));
  EXPECT_EQ(aborted["settled"], "aborted");
  EXPECT_EQ(aborted["say"], std::string(payout::kPendingAbortedText));
  EXPECT_EQ(pending_marker(), "<none>");
  clear_test_clock();
  EXPECT_EQ(paid_to(to), 2);

  EXPECT_EQ(send("run-5", 100000), "error: sendtoaddress: Insufficient funds");
  const std::string after = send("run-6", 0.5);
  ASSERT_EQ(after.size(), 66u) << after;
  EXPECT_EQ(c.outcome("send_ack", Json{{"requestId", "run-6"}}), "null");
  EXPECT_EQ(paid_to(to), 3);
  EXPECT_TRUE(wallet_locked());
}

}  // namespace
}  // namespace qs::sending
