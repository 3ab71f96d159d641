// A ticket lets through only what it was made for, whichever entry carries
// it; the phone's own bytes go under one made for their txid and are written
// nowhere.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/record_file.h"
#include "payout/payout_journal.h"
#include "support/capture_node.h"
#include "support/failing_opens.h"

namespace qs {

// The journal's maker, declared here as only a test may: the program's
// files do not name it (layout:ModuleRules).
JournalTicket make_journal_ticket(JournalTicketFor what);

namespace payout {
namespace {

// Two signed transactions (version 2, one input, one output) and their txids.
constexpr const char* kHexA =
    "02000000011111111111111111111111111111111111111111111111111111111111111111000000000151ffffffff01e80300000000"
    "00001976a914222222222222222222222222222222222222222288ac00000000";
constexpr const char* kTxidA = "a21591577754888dc202503887a9b700d09136c5ef651c0bf54cfdd823ac1549";
constexpr const char* kHexB =
    "02000000011111111111111111111111111111111111111111111111111111111111111111000000000151ffffffff01e90300000000"
    "00001976a914222222222222222222222222222222222222222288ac00000000";

const char* kReply = R"({"result":"ok","error":null,"id":"tessel-works"})";

// The methods the node was asked, in order.
std::vector<std::string> methods_asked(test::CaptureNode& node) {
  std::vector<std::string> out;
  for (const test::CapturedRequest& r : node.requests()) {
    const auto body = json_parse(r.body);
    out.push_back(body && body->contains("method") ? (*body)["method"].get<std::string>() : "?");
  }
  return out;
}

TEST(JournalTickets, ATicketLetsThroughOnlyWhatItWasMadeFor) {
  test::CaptureNode node(kReply);
  const JournalTicket signed_a = make_journal_ticket({.method = "sendrawtransaction", .txid = kTxidA});
  const JournalTicket send = make_journal_ticket({.method = "sendtoaddress", .comment = "send-p1"});
  const JournalTicket plain = make_journal_ticket({.method = "transfer"});
  struct Row {
    const char* name;
    const JournalTicket& ticket;
    std::string method;
    Json params;
    bool goes;
  };
  const Row rows[] = {
      {"its bytes, by the broadcast entry", signed_a, "sendrawtransaction", Json::array({kHexA}), true},
      {"other bytes under a broadcast's ticket", signed_a, "sendrawtransaction", Json::array({kHexB}), false},
      {"its bytes and another parameter", signed_a, "sendrawtransaction", Json::array({kHexA, true}), false},
      {"a broadcast's ticket for a send", signed_a, "sendtoaddress", Json::array({"RA", 1, "send-p1"}), false},
      {"a send with its payout id as the comment", send, "sendtoaddress", Json::array({"RA", 1, "send-p1", ""}), true},
      {"a send with another comment", send, "sendtoaddress", Json::array({"RA", 1, "send-p2", ""}), false},
      {"a send without its comment", send, "sendtoaddress", Json::array({"RA", 1}), false},
      {"a send's ticket for another method", send, "sendmany", Json::array({"", Json::object(), 1, "send-p1"}), false},
      {"a send's ticket for signed bytes", send, "sendrawtransaction", Json::array({kHexA}), false},
      {"a method of no comment", plain, "transfer", Json::array({"A", 1, "RA"}), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::size_t before = node.requests().size();
    const NodeAnswer a = node_rpc_request(row.ticket, row.method, row.params);
    EXPECT_EQ(a.ok(), row.goes) << a.error;
    EXPECT_EQ(node.requests().size(), before + (row.goes ? 1 : 0));
    if (!row.goes) {
      EXPECT_TRUE(a.outside_journal);
      EXPECT_TRUE(a.never_left);
      EXPECT_EQ(a.kind(), ErrorKind::BadInput);
    }
  }
  // The broadcast entry reads the same ticket.
  EXPECT_FALSE(node_broadcast_signed(signed_a, kHexB).ok());
  EXPECT_FALSE(node_broadcast_signed(send, kHexA).ok());
  EXPECT_TRUE(node_broadcast_signed(signed_a, kHexA).ok());
}

// A caller's broadcast hook holds the journal's ticket for the recorded
// txid: other bytes under it go nowhere, by either entry, and the payout
// ends unsent.
TEST(JournalTickets, ABroadcastHookCannotSendOtherBytesUnderItsTicket) {
  test::CaptureNode node(
      R"({"result":"a21591577754888dc202503887a9b700d09136c5ef651c0bf54cfdd823ac1549","error":null,"id":"tessel-works"})");
  using Hook = std::function<NodeAnswer(const JournalTicket&, std::string_view)>;
  const Hook hooks[] = {
      [](const JournalTicket& t, std::string_view) { return node_broadcast_signed(t, kHexB); },
      [](const JournalTicket& t, std::string_view) {
        return node_rpc_request(t, "sendrawtransaction", Json::array({kHexB}));
      },
  };
  for (const Hook& hook : hooks) {
    auto sent = payout_broadcast_once(
        {.folder = payout_folder(), .kind = "purchase", .id = "p1", .body = "B", .hex = kHexA, .broadcast = hook});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error_kind(), ErrorKind::BadInput) << sent.message();
    EXPECT_TRUE(methods_asked(node).empty());
    auto left = payout_pending(payout_folder(), "purchase");
    ASSERT_TRUE(left);
    EXPECT_FALSE(left->has_value());
  }
}

// The phone's own bytes: under a ticket for their txid, nothing written;
// bytes the journal holds for a payout of the desk's never go this way.
TEST(PhoneSigned, ThePhonesBytesGoUnderTheirTxidAndAreWrittenNowhere) {
  test::CaptureNode node(
      R"({"result":"a21591577754888dc202503887a9b700d09136c5ef651c0bf54cfdd823ac1549","error":null,"id":"tessel-works"})");
  const NodeAnswer sent = broadcast_phone_signed(kHexA);
  ASSERT_TRUE(sent.ok()) << sent.error;
  EXPECT_EQ(*sent.result, kTxidA);
  EXPECT_EQ(methods_asked(node), std::vector<std::string>{"sendrawtransaction"});
  std::error_code ec;
  EXPECT_TRUE(!fs::exists(payout_folder(), ec) || fs::is_empty(payout_folder(), ec));

  // A hook that swaps the bytes is refused under the ticket.
  const NodeAnswer swapped = broadcast_phone_signed(
      kHexA, [](const JournalTicket& t, std::string_view) { return node_broadcast_signed(t, kHexB); });
  EXPECT_TRUE(swapped.outside_journal);
  EXPECT_EQ(node.requests().size(), 1u);

  // A purchase the journal holds (its marker names the txid), then recorded
  // done: neither goes out the phone's way. The owner's own signed-elsewhere
  // record is no payout of the desk's.
  auto begun = payout_journal_begin(payout_folder(), kPurchaseKind, "p1", "B", {}, kTxidA);
  ASSERT_TRUE(begun && !begun->already_paid());
  NodeAnswer held = broadcast_phone_signed(kHexA);
  EXPECT_TRUE(held.outside_journal);
  EXPECT_EQ(held.error, kDeskSignedText);
  ASSERT_TRUE(payout_journal_finish(std::move(*begun->fresh), kTxidA));
  held = broadcast_phone_signed(kHexA);
  EXPECT_EQ(held.error, kDeskSignedText);
  EXPECT_EQ(node.requests().size(), 1u);
  fs::remove(payout_folder() / "purchase-p1.done");
  ASSERT_TRUE(payout_broadcast_signed_elsewhere({.folder = payout_folder(), .hex = kHexA}));
  EXPECT_TRUE(broadcast_phone_signed(kHexA).ok());
  // Bytes that are no transaction are refused unsent.
  EXPECT_TRUE(broadcast_phone_signed("0200").outside_journal);
}

// A record the journal cannot read may be the desk's: the phone's bytes do
// not go out until it reads.
TEST(PhoneSigned, ARecordThatCannotBeReadHoldsThePhonesBytes) {
  test::CaptureNode node(
      R"({"result":"a21591577754888dc202503887a9b700d09136c5ef651c0bf54cfdd823ac1549","error":null,"id":"tessel-works"})");
  auto begun = payout_journal_begin(payout_folder(), kPurchaseKind, "p2", "B", {}, kTxidA);
  ASSERT_TRUE(begun && !begun->already_paid());
  ASSERT_TRUE(payout_journal_finish(std::move(*begun->fresh), kTxidA));
  {
    test::FailingOpens unreadable({"purchase-p2.done"});
    const NodeAnswer held = broadcast_phone_signed(kHexA);
    EXPECT_TRUE(held.outside_journal);
    EXPECT_TRUE(held.error.starts_with("지급 기록을 읽지 못했습니다: purchase-p2.done: ")) << held.error;
  }
  EXPECT_EQ(broadcast_phone_signed(kHexA).error, kDeskSignedText);
  EXPECT_TRUE(node.requests().empty());
  fs::remove(payout_folder() / "purchase-p2.done");
}

}  // namespace
}  // namespace payout
}  // namespace qs
