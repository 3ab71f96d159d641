// One scripted run through the commands against an encrypted wallet: a
// send and its acknowledgement, a lost answer the node recorded, the owner
// settling it by hand, and a refusal that blocks nothing.
#include "sending_test_support.h"

namespace qs::sending {
namespace {

using qs::test::foreign_address;
using qs::test::kPassphrase;
using qs::test::unconfirmed_error;

class ScriptedRun : public qs::test::SendSuite {};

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

  env_->node.fault("drop_after", "sendtoaddress");
  const std::string lost = send("run-2", 2);
  EXPECT_TRUE(lost.starts_with("error: SENT_UNKNOWN: ")) << lost;
  EXPECT_EQ(paid_to(to), 2) << "the node recorded the payment";
  EXPECT_EQ(send("run-2", 2), unconfirmed_error());
  EXPECT_EQ(send("run-3", 3), unconfirmed_error());
  EXPECT_EQ(c.outcome("send_ack", Json{{"requestId", "run-2"}}), unconfirmed_error());
  EXPECT_EQ(paid_to(to), 2);

  // The owner found the payment in the wallet and removed the marker.
  std::filesystem::remove(payout::payout_folder() / "send.pending");
  EXPECT_EQ(send("run-4", 100000), "error: sendtoaddress: Insufficient funds");
  const std::string after = send("run-5", 0.5);
  ASSERT_EQ(after.size(), 66u) << after;
  EXPECT_EQ(c.outcome("send_ack", Json{{"requestId", "run-5"}}), "null");
  EXPECT_EQ(paid_to(to), 3);
  EXPECT_TRUE(wallet_locked());
}

}  // namespace
}  // namespace qs::sending
