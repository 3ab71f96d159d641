// The call path's ticket is made by the payout journal alone, and the pass
// of its exchange by the call path's entries alone: neither can be made,
// copied or moved anywhere else. A ticket forged by a cast is no ticket.
#include <string>
#include <string_view>
#include <type_traits>

#include <gtest/gtest.h>

#include "node_rpc/node_exchange.h"
#include "node_rpc/node_rpc.h"
#include "support/capture_node.h"

namespace qs {
namespace {

static_assert(!std::is_default_constructible_v<JournalTicket>);
static_assert(!std::is_constructible_v<JournalTicket, std::string_view, std::string_view>);
static_assert(!std::is_constructible_v<JournalTicket, const char*, const char*>);
static_assert(!std::is_constructible_v<JournalTicket, std::string, std::string>);
static_assert(!std::is_constructible_v<JournalTicket, JournalTicketFor>);
static_assert(!std::is_copy_constructible_v<JournalTicket>);
static_assert(!std::is_move_constructible_v<JournalTicket>);
static_assert(!std::is_copy_assignable_v<JournalTicket>);

static_assert(!std::is_default_constructible_v<JournalPass>);
static_assert(!std::is_copy_constructible_v<JournalPass>);
static_assert(!std::is_move_constructible_v<JournalPass>);
static_assert(!std::is_constructible_v<JournalPass, std::string_view>);
// An exchange given `true` where the pass goes does not compile.
static_assert(!std::is_convertible_v<bool, const JournalPass*>);

// What a ticket holds, laid out as one: made by a cast it names the method,
// the txid and the comment, and the call path still refuses it unsent.
struct LookAlike {
  std::string method;
  std::string txid;
  std::string comment;
};

TEST(JournalTicket, AForgedTicketIsRefusedUnsent) {
  test::CaptureNode node(R"({"result":"x","error":null,"id":"tessel-works"})");
  const std::string hex =
      "02000000011111111111111111111111111111111111111111111111111111111111111111000000000151ffffffff01e80300000000"
      "00001976a914222222222222222222222222222222222222222288ac00000000";
  const LookAlike send{"sendtoaddress", "", ""};
  const LookAlike broadcast{"sendrawtransaction", "a21591577754888dc202503887a9b700d09136c5ef651c0bf54cfdd823ac1549",
                            ""};
  const auto& forged_send = reinterpret_cast<const JournalTicket&>(send);
  const auto& forged_broadcast = reinterpret_cast<const JournalTicket&>(broadcast);
  const NodeAnswer sent = node_rpc_request(forged_send, "sendtoaddress", Json::array({"RX", 1}));
  const NodeAnswer signed_sent = node_broadcast_signed(forged_broadcast, hex);
  for (const NodeAnswer& a : {sent, signed_sent}) {
    EXPECT_FALSE(a.ok());
    EXPECT_TRUE(a.outside_journal);
    EXPECT_TRUE(a.never_left);
    EXPECT_EQ(a.kind(), ErrorKind::BadInput);
  }
  EXPECT_TRUE(node.requests().empty());
}

// The exchange's pass is made for one method: a pass of another (here one
// laid out by a cast, as the pass of a message would be) lets nothing else
// through, so a new entry over a pass of its neighbour's is refused.
TEST(JournalPass, APassOfAnotherMethodAsksNothing) {
  test::CaptureNode node(R"({"result":"x","error":null,"id":"tessel-works"})");
  const std::string_view message_pass = "sendmessage";
  const auto& pass = reinterpret_cast<const JournalPass&>(message_pass);
  const Json params = Json::array({"RX", 1});
  const NodeExchangeOutcome out = node_exchange(
      {.method = "sendtoaddress", .params = params, .id = "x", .limit = std::chrono::seconds(5), .journal = &pass});
  EXPECT_EQ(out.kind, NodeOutcome::NoCredentials);
  EXPECT_NE(out.detail.find(kOutsideJournalText), std::string::npos) << out.detail;
  EXPECT_TRUE(node.requests().empty());
}

}  // namespace
}  // namespace qs
