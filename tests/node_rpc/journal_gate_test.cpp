// A method that moves coins or mints reaches the node only under the payout
// journal's ticket (or through an entry that fixes a method that pays
// nobody): every other way of calling it is refused before a byte leaves.
#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "node_rpc/node_exchange.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "support/capture_node.h"
#include "support/temp_dir.h"

namespace qs {
namespace {

using namespace std::chrono_literals;

const std::string kTxid(64, 'a');
std::string txid_reply() { return R"({"result":")" + kTxid + R"(","error":null,"id":"tessel-works"})"; }

// Every send, transfer, issue, reissue and distribution method ravend 4.6.1
// has, bumpfee and sendmessage, by the node's table that holds it.
struct JournalMethod {
  const char* method;
  const char* table;
};
constexpr JournalMethod kJournalMethods[] = {{"sendtoaddress", "wallet"},
                                             {"sendfromaddress", "wallet"},
                                             {"sendmany", "wallet"},
                                             {"sendfrom", "wallet"},
                                             {"bumpfee", "wallet"},
                                             {"sendrawtransaction", "rawtransactions"},
                                             {"sendmessage", "messages"},
                                             {"distributereward", "rewards"},
                                             {"transfer", "assets"},
                                             {"transferfromaddress", "assets"},
                                             {"transferfromaddresses", "assets"},
                                             {"issue", "assets"},
                                             {"issueunique", "assets"},
                                             {"reissue", "assets"},
                                             {"transferqualifier", "restricted assets"},
                                             {"issuequalifierasset", "restricted assets"},
                                             {"issuerestrictedasset", "restricted assets"},
                                             {"reissuerestrictedasset", "restricted assets"}};

bool asked(test::CaptureNode& node, std::string_view method) {
  const std::string named = "\"method\":\"" + std::string(method) + "\"";
  for (const auto& r : node.requests())
    if (r.body.find(named) != std::string::npos) return true;
  return false;
}

TEST(JournalGate, WhichMethodsNeedTheJournal) {
  for (const auto& [m, table] : kJournalMethods) {
    EXPECT_TRUE((node_method_kinds(m) & kJournalMethod)) << table << ": " << m;
    EXPECT_TRUE((node_method_kinds(m) & kWriteMethod)) << table << ": " << m;
  }
  // Writes that pay nobody and mint nothing, and reads.
  for (const char* m : {"addtagtoaddress", "removetagfromaddress", "freezeaddress", "unfreezeaddress",
                        "freezerestrictedasset", "unfreezerestrictedasset", "signrawtransaction", "abandontransaction",
                        "getbalance", "SendToAddress", "sendtoaddress ", ""})
    EXPECT_FALSE((node_method_kinds(m) & kJournalMethod)) << m;
}

TEST(JournalGate, ASendOutsideTheJournalIsRefusedBeforeAnyByteLeaves) {
  test::CaptureNode node(txid_reply());
  const Json params = Json::array({"RXissueAssetXXXXXXXXXXXXXXXXXhhZGt", 1});
  for (const JournalMethod& journal : kJournalMethods) {
    const char* m = journal.method;  // a plain name: the lambdas below capture it
    SCOPED_TRACE(m);
    const std::string expected = std::string(m) + ": " + std::string(kOutsideJournalText);
    const std::string held = m;  // a method held in a variable, built at run time
    struct Way {
      const char* how;
      std::function<NodeAnswer()> call;
    };
    const Way ways[] = {
        {"node_rpc",
         [&] {
           NodeAnswer a;
           auto r = node_rpc(m, params);
           a.error = r ? "" : r.message();
           a.outside_journal = !r && r.error_kind() == ErrorKind::BadInput;
           return a;
         }},
        {"node_rpc_request", [&] { return node_rpc_request(held, params); }},
        {"node_rpc_request_within", [&] { return node_rpc_request_within(held.c_str(), params, 5s); }},
        {"node_rpc_join",
         [&] {
           return node_rpc_join({{"getblockcount", Json::array()}, {held, params}})[1];
         }},
    };
    for (const Way& w : ways) {
      SCOPED_TRACE(w.how);
      const NodeAnswer a = w.call();
      EXPECT_FALSE(a.ok());
      EXPECT_EQ(a.error, expected);
      EXPECT_TRUE(a.outside_journal);
      if (std::string_view(w.how) != "node_rpc") {
        EXPECT_EQ(a.kind(), ErrorKind::BadInput);
        EXPECT_TRUE(a.never_left);
      }
    }
    // Nor does a call of its own, or the exchange without the call path's pass.
    for (const NodeExchangeOutcome& own : {node_own_call({.method = held, .params = params, .id = "x", .limit = 5s}),
                                           node_exchange({.method = held, .params = params, .id = "x", .limit = 5s})}) {
      EXPECT_EQ(own.kind, NodeOutcome::NoCredentials);
      EXPECT_EQ(own.detail, expected);
    }
    EXPECT_FALSE(asked(node, m));
  }
  EXPECT_TRUE(asked(node, "getblockcount"));  // the read beside the refused send went out
}

TEST(JournalGate, TheJournalsSendAndTheFixedEntriesGoOut) {
  test::CaptureNode node(txid_reply());
  test::TempDir journal("qs-journal-gate");
  auto sent = payout::payout_once(
      {.folder = journal.path(),
       .kind = "send",
       .id = payout::fresh_payout_id("t"),
       .body = R"(["rvn","RX",1,"",""])",
       .method = "sendtoaddress",
       .params = Json::array({"RX", 1}),
       .txid_of = [](const Json& reply) -> Result<std::string> { return reply.get<std::string>(); }});
  ASSERT_TRUE(sent) << sent.message();
  EXPECT_EQ(*sent, kTxid);
  EXPECT_TRUE(asked(node, "sendtoaddress"));

  // A signed transaction, journalled under its txid first (this node
  // answers another txid: the record waits), and a message, whose entry
  // fixes its method.
  const std::string hex =
      "02000000011111111111111111111111111111111111111111111111111111111111111111000000000151ffffffff01e80300000000"
      "00001976a914222222222222222222222222222222222222222288ac00000000";
  auto broadcast = payout::payout_broadcast_once(
      {.folder = journal.path(), .kind = "purchase", .id = "b1", .body = "B", .hex = hex});
  EXPECT_EQ(broadcast.error_kind(), ErrorKind::SentUnknown);
  EXPECT_TRUE(asked(node, "sendrawtransaction"));
  EXPECT_TRUE(node_post_message("CH~X", "Qm").ok());
  EXPECT_TRUE(asked(node, "sendmessage"));

  // A transfer to an address the node does not call the wallet's (this
  // node answers validateaddress with a text) is refused unsent.
  const NodeAnswer other = node_transfer_to_own("GEM", 1, "RX");
  EXPECT_FALSE(other.ok());
  EXPECT_EQ(other.kind(), ErrorKind::BadInput);
  EXPECT_EQ(other.error, "RX: " + std::string(kNotOwnAddressText));
  EXPECT_TRUE(asked(node, "validateaddress"));
  EXPECT_FALSE(asked(node, "transfer"));
}

}  // namespace
}  // namespace qs
