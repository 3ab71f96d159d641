// The call path's ticket is made by the payout journal alone, and the pass
// of its exchange by the call path's entries alone: neither can be made,
// copied or moved anywhere else. A ticket forged by a cast is no ticket.
#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/transaction_id.h"
#include "node_rpc/node_exchange.h"
#include "node_rpc/node_rpc.h"
#include "support/capture_node.h"

namespace qs {

// The journal's maker, declared here as only a test may: the program's
// files do not name it (layout:ModuleRules).
JournalTicket make_journal_ticket(JournalTicketFor what);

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

const char* const kOwnAddress = R"({"result":{"ismine":true},"error":null,"id":"tessel-works"})";
const char* const kPayeeAddress = R"({"result":{"ismine":false},"error":null,"id":"tessel-works"})";
const char* const kUnplaced = R"({"result":"x","error":null,"id":"tessel-works"})";

// Two signed transactions that differ in one output's amount.
constexpr const char* kSignedHex =
    "02000000011111111111111111111111111111111111111111111111111111111111111111000000000151ffffffff01e80300000000"
    "00001976a914222222222222222222222222222222222222222288ac00000000";
constexpr const char* kOtherSignedHex =
    "02000000011111111111111111111111111111111111111111111111111111111111111111000000000151ffffffff01e90300000000"
    "00001976a914222222222222222222222222222222222222222288ac00000000";

// A call asked of a pass: its method and params, what the node says of an
// address, and the methods the node is asked while the pass is made.
struct PassCall {
  const char* what;
  std::string method;
  Json params;
  const char* node_reply;
  std::vector<std::string> asked;
};

// What the pass made for the call is: one of that method over those very
// params when it admits it; else a pass of no method with why, nothing sent.
void expect_pass(PassFor kind, const JournalTicket* ticket, const PassCall& call, bool admits) {
  SCOPED_TRACE(std::string(call.what) + (admits ? " (admitted)" : " (refused)"));
  test::CaptureNode node(call.node_reply);
  NodeAnswer refused;
  const JournalPass pass = journal_pass({kind, call.method, call.params, ticket}, refused);
  if (admits) {
    EXPECT_EQ(pass.method(), call.method);
    EXPECT_EQ(pass.params(), &call.params);
  } else {
    EXPECT_EQ(pass.method(), "");
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.never_left) << refused.error;
  }
  EXPECT_EQ(asked_methods(node), call.asked);
}

// Each kind of pass checks what it may send: for each, the call it admits
// and beside it the same call with only what the kind must check changed
// (the bytes, the payout id, the parts of a message, the owner of the
// address), refused. A kind without such rows fails here, and so does one
// that checks its method alone: the changed call has the same method.
TEST(JournalPass, EachKindAdmitsItsCallAndRefusesItChanged) {
  const JournalTicket broadcast =
      make_journal_ticket({.method = "sendrawtransaction", .txid = transaction_id(kSignedHex).value_or("")});
  const JournalTicket send = make_journal_ticket({.method = "sendtoaddress", .comment = "send-p1"});
  struct KindRow {
    PassFor kind;
    const JournalTicket* ticket;
    PassCall admitted;
    std::vector<PassCall> changed;
  };
  const std::vector<KindRow> rows = {
      {PassFor::ticket,
       &broadcast,
       {"a signed transaction under its ticket", "sendrawtransaction", Json::array({kSignedHex}), kUnplaced, {}},
       {{"other bytes", "sendrawtransaction", Json::array({kOtherSignedHex}), kUnplaced, {}},
        {"its bytes and another part", "sendrawtransaction", Json::array({kSignedHex, true}), kUnplaced, {}}}},
      {PassFor::ticket,
       &send,
       {"a wallet send under its ticket", "sendtoaddress", Json::array({"RX", 1, "send-p1"}), kUnplaced, {}},
       {{"another payout's comment", "sendtoaddress", Json::array({"RX", 1, "send-p2"}), kUnplaced, {}},
        {"no comment", "sendtoaddress", Json::array({"RX", 1}), kUnplaced, {}}}},
      {PassFor::message,
       nullptr,
       {"a message: a channel and a hash", "sendmessage", Json::array({"CH~X", "Qm"}), kUnplaced, {}},
       {{"a third part", "sendmessage", Json::array({"CH~X", "Qm", 5}), kUnplaced, {}},
        {"a hash that is no text", "sendmessage", Json::array({"CH~X", 29.0}), kUnplaced, {}}}},
      {PassFor::own_transfer,
       nullptr,
       {"a transfer to the wallet's own address",
        "transfer",
        Json::array({"GEM", 1, "RX"}),
        kOwnAddress,
        {"validateaddress"}},
       {{"the address a payee's", "transfer", Json::array({"GEM", 1, "RX"}), kPayeeAddress, {"validateaddress"}},
        {"an address the node does not place",
         "transfer",
         Json::array({"GEM", 1, "RX"}),
         kUnplaced,
         {"validateaddress"}},
        {"no address", "transfer", Json::array({"GEM", 1}), kOwnAddress, {}}}},
  };
  for (int k = 0; k < static_cast<int>(PassFor::count); ++k) {
    const bool rowed = std::any_of(rows.begin(), rows.end(), [&](const KindRow& r) {
      return static_cast<int>(r.kind) == k && !r.changed.empty();
    });
    EXPECT_TRUE(rowed) << "the pass of kind " << k << " has no call it admits beside the same call changed";
  }
  for (const KindRow& row : rows) {
    expect_pass(row.kind, row.ticket, row.admitted, true);
    for (const PassCall& changed : row.changed) {
      EXPECT_EQ(changed.method, row.admitted.method) << changed.what << ": only what the kind checks changes";
      expect_pass(row.kind, row.ticket, changed, false);
    }
  }
}

// A pass of one kind made for another entry's method, or for a ticket's
// call without its ticket, is refused unsent as well.
TEST(JournalPass, AKindAskedForAnotherMethodRefusesIt) {
  const struct {
    PassFor kind;
    PassCall call;
  } rows[] = {
      {PassFor::message,
       {"a message's pass for a transfer", "transfer", Json::array({"GEM", 1, "RX"}), kOwnAddress, {}}},
      {PassFor::own_transfer,
       {"a transfer's pass for a send", "sendtoaddress", Json::array({"RX", 1}), kOwnAddress, {}}},
      {PassFor::ticket, {"a ticket's pass without a ticket", "sendtoaddress", Json::array({"RX", 1}), kOwnAddress, {}}},
      {PassFor::count, {"no kind", "sendmessage", Json::array({"CH~X", "Qm"}), kUnplaced, {}}},
  };
  for (const auto& row : rows) expect_pass(row.kind, nullptr, row.call, false);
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
