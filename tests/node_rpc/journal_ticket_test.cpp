// The call path's ticket is made by the payout journal alone, and the pass
// of its exchange by the call path's entries alone: neither can be made,
// copied or moved anywhere else. A ticket forged by a cast is no ticket.
#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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
static_assert(!std::is_constructible_v<JournalPass, std::string_view, const Json*>);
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
struct PassLookAlike {
  std::string_view method;
  const Json* params;
};

TEST(JournalPass, APassOfAnotherMethodAsksNothing) {
  test::CaptureNode node(R"({"result":"x","error":null,"id":"tessel-works"})");
  const Json params = Json::array({"RX", 1});
  const PassLookAlike message_pass{"sendmessage", &params};
  const auto& pass = reinterpret_cast<const JournalPass&>(message_pass);
  const NodeExchangeOutcome out = node_exchange(
      {.method = "sendtoaddress", .params = params, .id = "x", .limit = std::chrono::seconds(5), .journal = &pass});
  EXPECT_EQ(out.kind, NodeOutcome::NoCredentials);
  EXPECT_NE(out.detail.find(kOutsideJournalText), std::string::npos) << out.detail;
  EXPECT_TRUE(node.requests().empty());
}

std::vector<std::string> asked_methods(test::CaptureNode& node) {
  std::vector<std::string> out;
  for (const test::CapturedRequest& r : node.requests()) {
    const auto body = json_parse(r.body);
    out.push_back(body && body->is_object() ? body->value("method", std::string()) : std::string("?"));
  }
  return out;
}

// Each kind of pass checks what it may send, as a ticket does: asked for a
// call it may not make, it is a pass of no method with why, and nothing but
// the transfer's own question reaches the node. Every kind has a call it
// refuses here, so a kind added without its check fails.
TEST(JournalPass, EachKindChecksWhatItMaySend) {
  const char* own = R"({"result":{"ismine":true},"error":null,"id":"tessel-works"})";
  const char* payee = R"({"result":{"ismine":false},"error":null,"id":"tessel-works"})";
  const char* unplaced = R"({"result":"x","error":null,"id":"tessel-works"})";
  struct Row {
    const char* what;
    PassFor kind;
    std::string method;
    Json params;
    const char* node_reply;
    bool lets;
    std::vector<std::string> asked;
  };
  const std::vector<Row> rows = {
      {"a message", PassFor::message, "sendmessage", Json::array({"CH~X", "Qm"}), unplaced, true, {}},
      {"a message with a third part",
       PassFor::message,
       "sendmessage",
       Json::array({"CH~X", "Qm", 5}),
       unplaced,
       false,
       {}},
      {"a message's pass for a transfer", PassFor::message, "transfer", Json::array({"GEM", 1, "RX"}), own, false, {}},
      {"a transfer to the wallet's own",
       PassFor::own_transfer,
       "transfer",
       Json::array({"GEM", 1, "RX"}),
       own,
       true,
       {"validateaddress"}},
      {"a transfer to a payee",
       PassFor::own_transfer,
       "transfer",
       Json::array({"GEM", 1, "RX"}),
       payee,
       false,
       {"validateaddress"}},
      {"a transfer the node does not place",
       PassFor::own_transfer,
       "transfer",
       Json::array({"GEM", 1, "RX"}),
       unplaced,
       false,
       {"validateaddress"}},
      {"a transfer without an address", PassFor::own_transfer, "transfer", Json::array({"GEM", 1}), own, false, {}},
      {"a transfer's pass for a send", PassFor::own_transfer, "sendtoaddress", Json::array({"RX", 1}), own, false, {}},
      {"a ticket's pass without a ticket", PassFor::ticket, "sendtoaddress", Json::array({"RX", 1}), own, false, {}},
  };
  for (int k = 0; k < static_cast<int>(PassFor::count); ++k)
    EXPECT_TRUE(
        std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return static_cast<int>(r.kind) == k && !r.lets; }))
        << "no call the pass of kind " << k << " refuses";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::CaptureNode node(row.node_reply);
    NodeAnswer refused;
    const JournalPass pass = journal_pass({row.kind, row.method, row.params}, refused);
    if (row.lets) {
      EXPECT_EQ(pass.method(), row.method);
      EXPECT_EQ(pass.params(), &row.params);
    } else {
      EXPECT_EQ(pass.method(), "");
      EXPECT_FALSE(refused.ok());
      EXPECT_TRUE(refused.never_left) << refused.error;
    }
    EXPECT_EQ(asked_methods(node), row.asked);
  }
}

// A pass is for the very params it was made for: under it an equal copy of
// them asks nothing.
TEST(JournalPass, APassOfOtherParamsAsksNothing) {
  test::CaptureNode node(R"({"result":"x","error":null,"id":"tessel-works"})");
  const Json made_for = Json::array({"CH~X", "Qm"});
  NodeAnswer refused;
  const JournalPass pass = journal_pass({PassFor::message, "sendmessage", made_for}, refused);
  ASSERT_EQ(pass.method(), "sendmessage");
  const Json other = made_for;
  const NodeExchangeOutcome out = node_exchange(
      {.method = "sendmessage", .params = other, .id = "x", .limit = std::chrono::seconds(5), .journal = &pass});
  EXPECT_EQ(out.kind, NodeOutcome::NoCredentials);
  EXPECT_TRUE(node.requests().empty());
}

}  // namespace
}  // namespace qs
