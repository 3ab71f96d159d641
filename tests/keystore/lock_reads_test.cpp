// The reads for locked products: the transaction summary's table, the IPFS
// window against the daemon stand-in (bounds and every failure), and a
// payment's summary against the simulated node.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "keystore/keystore_commands.h"
#include "keystore/lock_reads.h"
#include "node/node_process.h"
#include "platform/headless_shell.h"
#include "support/answer_json.h"
#include "support/capture_node.h"
#include "support/node_sim_env.h"
#include "support/sim_node.h"

namespace qs::keystore::test {
namespace {

// Dereferenced unchecked, so the text has to be valid JSON.
Json tx_json(std::string_view text) { return *json_parse(text); }

std::string summary_of(std::string_view tx, std::string_view prev, std::optional<std::int64_t> height = {}) {
  std::map<std::string, Json> previous;
  // Kept in a named variable because items() only refers to the object. Looping over the items of
  // a temporary could read it after it is gone.
  const Json all = tx_json(prev);
  for (auto& [k, v] : all.items()) previous.emplace(k, v);
  // Comparing the written JSON checks the order of the fields as well as their values.
  auto r = qs::test::answer_json(lock_tx_summary(tx_json(tx), previous, height));
  return r ? json_write(*r) : "error: " + r.message();
}

TEST(LockTxSummary, FollowsTheTable) {
  // The earlier transactions cover the ways an output names its address: p1 has one in the list
  // and one in the single field beside an empty list, while p2 has an output with no address and
  // one that repeats RA.
  const std::string prev = R"({
    "p1": {"vout": [{"scriptPubKey": {"addresses": ["RA"]}}, {"scriptPubKey": {"addresses": [], "address": "RB"}}]},
    "p2": {"vout": [{"scriptPubKey": {"hex": "6a"}}, {"scriptPubKey": {"addresses": ["RA"]}}]}})";
  // 0.1 has no exact binary form, yet it must come out as 10000000 atoms at 100000000 to the coin.
  const std::string outs = R"("vout": [{"value": 0.1, "scriptPubKey": {"hex": "76a9", "addresses": ["RPAY"]}}])";
  const std::string bad = "error: " + std::string(kLockTxUnreadableText);
  // In the second row the inputs give RA, RB, RA again, no address, and an index past p1's two
  // outputs, which leaves RA and RB once each. Negative confirmations become 0. 0.000000005 is
  // half an atom and rounds up to 1, and 1e300 is capped at the largest signed 64-bit number. An
  // index past the end is dropped, but an input whose earlier transaction is unknown makes the
  // whole answer an error, as do a negative index and one written 1.0.
  const std::pair<std::string, std::string> rows[] = {
      {R"({"txid": "t", "confirmations": 3, "vin": [{"coinbase": "03"}], )" + outs + "}",
       R"({"txid":"t","confirmations":3,"blockHeight":null,"inputAddresses":[],"outputs":[{"atoms":"10000000","address":"RPAY","scriptHex":"76a9"}]})"},
      {R"({"txid": "t", "vin": [{"txid": "p2", "vout": 1}, {"txid": "p1", "vout": 1}, {"txid": "p1", "vout": 0},
           {"txid": "p2", "vout": 0}, {"txid": "p1", "vout": 7}], )" +
           outs + "}",
       R"({"txid":"t","confirmations":0,"blockHeight":null,"inputAddresses":["RA","RB"],"outputs":[{"atoms":"10000000","address":"RPAY","scriptHex":"76a9"}]})"},
      {R"({"txid": "t", "confirmations": -2, "vin": [], "vout": [{"value": 21000000000, "scriptPubKey": {"hex": ""}}]})",
       R"({"txid":"t","confirmations":0,"blockHeight":null,"inputAddresses":[],"outputs":[{"atoms":"2100000000000000000","address":null,"scriptHex":""}]})"},
      {R"({"txid": "t", "vin": [], "vout": [{"value": 0.000000005, "scriptPubKey": {"hex": "a"}},
           {"value": 1e300, "scriptPubKey": {"hex": "b"}}]})",
       R"({"txid":"t","confirmations":0,"blockHeight":null,"inputAddresses":[],"outputs":[{"atoms":"1","address":null,"scriptHex":"a"},{"atoms":"9223372036854775807","address":null,"scriptHex":"b"}]})"},
      {R"({"txid": "t", "vin": [], "vout": [{"value": -1, "scriptPubKey": {"hex": "a"}}]})", bad},
      {R"({"txid": "t", "vin": [], "vout": [{"value": "1", "scriptPubKey": {"hex": "a"}}]})", bad},
      {R"({"txid": "t", "vin": [], "vout": [{"value": 1, "scriptPubKey": {}}]})", bad},
      {R"({"txid": "t", "vin": [{"txid": "p1", "vout": 1.0}], "vout": []})", bad},
      {R"({"txid": "t", "vin": [{"txid": "p1", "vout": -1}], "vout": []})", bad},
      {R"({"txid": "t", "vin": [{"txid": "nowhere", "vout": 0}], "vout": []})", bad},
      {R"({"txid": 5, "vin": [], "vout": []})", bad},
      {R"({"txid": "t", "vout": []})", bad},
      {R"({"txid": "t", "vin": []})", bad},
  };
  for (const auto& [tx, expected] : rows) EXPECT_EQ(summary_of(tx, prev), expected) << tx;
  // The height is copied from the argument and not weighed against the confirmations, which are 0
  // here.
  EXPECT_EQ(summary_of(R"({"txid": "t", "vin": [], "vout": []})", "{}", 812),
            R"({"txid":"t","confirmations":0,"blockHeight":812,"inputAddresses":[],"outputs":[]})");
}

TEST(LockReadChecks, TheCidComesBeforeTheRange) {
  // 46 characters in all. The zeros in the second row pass although base58 has no such digit, so
  // the check is looser than base58 itself; a "+" is still refused.
  const std::string cid = "Qm" + std::string(44, 'a');
  const std::string shape(kLockCidShapeText), range(kLockRangeText);
  // The offset may go up to 545259520 and the length from 1 to 8388608, and both may be at their
  // largest together. The last row breaks the prefix and the length at once, and the shape text
  // wins.
  const struct {
    std::string cid;
    std::uint64_t offset, length;
    std::string expected;
  } rows[] = {
      {cid, 545'259'520, 8'388'608, ""},
      {"Qm" + std::string(44, '0'), 0, 1, ""},
      {cid, 0, 0, range},
      {cid, 0, 8'388'609, range},
      {cid, 545'259'521, 1, range},
      {"Qm" + std::string(43, 'a') + "+", 0, 1, shape},
      {"Qm" + std::string(43, 'a'), 0, 1, shape},
      {"Qn" + std::string(44, 'a'), 0, 0, shape},
  };
  for (const auto& r : rows) {
    Status s = check_lock_read(r.cid, r.offset, r.length);
    EXPECT_EQ(s ? std::string() : s.message(), r.expected) << r.cid << " " << r.offset << " " << r.length;
  }
}

class LockCidRange : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    daemon_ = new qs::test::SimService();
    ok_ = daemon_->start("ipfs-sim", {"serve"});
  }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(ok_);
    // One daemon serves the whole suite, so faults and logged requests of an earlier test must not
    // carry over. The window test reads the request log by position.
    ASSERT_EQ(sim("/sim/reset").status, 200);
    node::set_ipfs_api_root_for_tests("http://127.0.0.1:" + std::to_string(daemon_->port()));
  }
  void TearDown() override {
    // Both settings are made through free functions and would outlast the test, so they are set
    // back for whatever runs next in this process.
    node::set_ipfs_api_root_for_tests("");
    set_lock_read_limit_for_tests(std::chrono::milliseconds(0));
  }
  static qs::test::HttpReply sim(const std::string& path, const std::string& body = "{}",
                                 const std::string& type = "application/json") {
    return qs::test::http_request(daemon_->port(), "POST", path, body, "", type);
  }
  // The extra text is pasted in right after the kind, so it must start with a comma and bring its
  // own quotes, as ,"status":404 does. The fault is aimed at "cat" requests, which leaves adding
  // content unaffected.
  static void fault(const std::string& kind, const std::string& extra = "") {
    ASSERT_EQ(sim("/sim/fault", R"({"path":"cat","kind":")" + kind + "\"" + extra + "}").status, 200);
  }
  // Stores the bytes in the stand-in; their CID.
  static std::string add(const std::string& bytes) {
    // A multipart body written by hand with the boundary "b". The CRLFs are part of the format,
    // and the bytes added must not contain a line that looks like the boundary.
    const std::string body = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--b--\r\n";
    auto reply = sim("/api/v0/add?pin=true", body, "multipart/form-data; boundary=b");
    // Only the first line of the reply is parsed. Without a line break find returns npos, and
    // substr then takes the whole body.
    return tx_json(reply.body.substr(0, reply.body.find('\n')))["Hash"].get<std::string>();
  }
  static std::string window(const std::string& cid, std::uint64_t offset, std::uint64_t length) {
    auto r = qs::test::answer_json(lock_cid_range(cid, offset, length));
    return r ? json_write(*r) : "error: " + r.message();
  }
  static inline qs::test::SimService* daemon_ = nullptr;
  static inline bool ok_ = false;
};

TEST_F(LockCidRange, ReadsWindowsAndRefusesWhatTheDaemonGetsWrong) {
  // Ten bytes, so that a window can lie inside the content, run past its end, or start exactly at
  // it.
  const std::string cid = add("0123456789");
  ASSERT_EQ(cid.size(), 46u);
  EXPECT_EQ(window("  " + cid + "\n", 2, 3), R"({"size":3,"data":")" + base64_encode("234") + R"("})");
  // Only two bytes are left from offset 8, and the short answer is a success. The caller learns
  // from size how much came.
  EXPECT_EQ(window(cid, 8, 100), R"({"size":2,"data":")" + base64_encode("89") + R"("})");
  // Starting right at the end is not an error either; it gives an empty window.
  EXPECT_EQ(window(cid, 10, 5), R"({"size":0,"data":""})");
  const Json logged = tx_json(sim("/sim/requests").body);
  // Entry 0 is the add above, so entry 1 is the first window. The CID was passed with white space
  // around it, which must not reach the daemon.
  EXPECT_EQ(logged[1]["query"], "arg=" + cid + "&offset=2&length=3") << "sent trimmed, in this order";

  fault("overlong");
  // More bytes than asked for are refused as a whole, not trimmed to the length.
  EXPECT_EQ(window(cid, 0, 4), "error: " + std::string(kLockIpfsTooLongText));
  fault("status", R"(,"status":404)");
  EXPECT_EQ(window(cid, 0, 4), "error: " + std::string(kLockIpfsStatusText));
  fault("cut");
  EXPECT_EQ(window(cid, 0, 8), "error: " + std::string(kLockIpfsCutText));
  // The limit has to stay below the fault's 3 seconds, or the read would just finish late.
  set_lock_read_limit_for_tests(std::chrono::milliseconds(500));
  fault("slow", R"(,"seconds":3)");
  EXPECT_EQ(window(cid, 0, 4), "error: " + std::string(kLockIpfsUnreachableText));
  // A port with no listener gives the same text as a daemon that is too slow, so callers cannot
  // tell the two apart.
  node::set_ipfs_api_root_for_tests("http://127.0.0.1:" + std::to_string(qs::test::free_loopback_port()));
  EXPECT_EQ(window(cid, 0, 4), "error: " + std::string(kLockIpfsUnreachableText));
}

// A node that keeps the transaction index, as the seller's does.
class LockTxInfo : public ::testing::Test {
 protected:
  // Without the index, a node finds little by id alone beyond its memory pool, and the mined
  // transactions asked for below could be missing.
  static void SetUpTestSuite() { env_ = new qs::test::SimEnv(qs::test::main_chain({"-txindex=1"})); }
  static void TearDownTestSuite() {
    delete env_;
    env_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(env_->ok) << env_->node.last_error() << env_->node.stderr_text(); }
  static inline qs::test::SimEnv* env_ = nullptr;
};

TEST_F(LockTxInfo, SummarisesAPaymentACoinbaseAndRefusesBadIds) {
  auto run = [](const std::string& txid) {
    auto registry = std::make_shared<Registry>();
    keystore_subsystem().register_commands(*registry);
    HeadlessShell shell;
    shell.set_command_handler(make_invoke_handler(registry));
    const InvokeAnswer a = shell.invoke("main", "lock_tx_info", Json{{"txid", txid}}).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  };
  // The node is shared by the suite, so calls are compared before and after instead of being
  // expected at zero.
  const int before = env_->calls_of("getrawtransaction");
  // Upper-case hex is already refused by the id check. The lower-case id below has the right form,
  // reaches the node and gets the other text.
  EXPECT_EQ(run(std::string(64, 'A')), "error: " + std::string(kLockTxidText));
  EXPECT_EQ(env_->calls_of("getrawtransaction"), before) << "no node call";
  EXPECT_EQ(run(std::string(64, 'a')), "error: " + std::string(kLockTxNotFoundText));

  // The wallet pays from an address it was paid on.
  const std::string address = env_->result("getnewaddress", R"([""])").get<std::string>();
  ASSERT_EQ(env_->node.receive(address, "5", 1).size(), 66u);
  const std::string to = env_->result("getnewaddress", R"([""])").get<std::string>();
  const Json txid = env_->result("sendtoaddress", "[\"" + to + "\", 1.5]");
  ASSERT_TRUE(txid.is_string()) << txid;
  const std::string summary = run(txid.get<std::string>());
  ASSERT_FALSE(summary.starts_with("error")) << summary;
  const Json payment = tx_json(summary);
  // Nothing has been mined since the payment, so it has no confirmations and no block to take a
  // height from.
  EXPECT_EQ(payment["confirmations"], 0);
  EXPECT_EQ(payment["blockHeight"], nullptr);
  // The address comes from the earlier transaction's output, because an input itself names only a
  // transaction id and an index.
  EXPECT_EQ(payment["inputAddresses"], Json::array({address}));
  // The payment can have a change output as well, and its place is not fixed, so the outputs are
  // searched. 1.5 coins are 150000000 atoms.
  bool paid = false;
  for (const Json& o : payment["outputs"]) paid = paid || o["atoms"] == "150000000";
  EXPECT_TRUE(paid) << payment;

  const Json hashes = tx_json(env_->node.generate(1));
  const Json block = env_->result("getblock", "[\"" + hashes[0].get<std::string>() + "\"]");
  // The first transaction of a block is its coinbase. It spends no earlier output, so its summary
  // has no input addresses, and being mined it takes its height from the block.
  const std::string mined = run(block["tx"][0].get<std::string>());
  ASSERT_FALSE(mined.starts_with("error")) << mined;
  const Json coinbase = tx_json(mined);
  EXPECT_EQ(coinbase["inputAddresses"], Json::array());
  EXPECT_EQ(coinbase["blockHeight"], block["height"]);
  // The block just made is the newest one, which counts as one confirmation.
  EXPECT_EQ(coinbase["confirmations"], 1);
}

// A node that answers every call with one transaction whose inputs all
// spend `distinct` earlier transactions (one each, repeated round-robin).
std::string tx_with_inputs(std::size_t inputs, std::size_t distinct) {
  Json vin = Json::array();
  // With 6 inputs over 3 transactions this gives p0, p1, p2, p0, p1, p2.
  for (std::size_t i = 0; i < inputs; ++i) vin.push_back(Json{{"txid", "p" + std::to_string(i % distinct)}, {"vout", 0}});
  // This one reply stands for the transaction and for each earlier one. Its output list is empty,
  // so each input's index 0 lies past the end and is dropped, and the summary still succeeds.
  return json_write(Json{{"result", Json{{"txid", "t"}, {"vin", vin}, {"vout", Json::array()}}}, {"error", nullptr}});
}

TEST(LockTxInfoCalls, FiftyInputsAtMostAndEachEarlierTransactionOnce) {
  const std::string txid(64, 'b');
  // The calls are one for the transaction itself plus one for each distinct earlier one: 50 inputs
  // of 50 make 51, 50 of 1 make 2, and 6 of 3 make 4. With 51 inputs the answer is refused after
  // the first call, before any earlier transaction is fetched.
  const struct {
    std::size_t inputs, distinct, calls;
    bool ok;
  } rows[] = {{51, 51, 1, false}, {50, 50, 51, true}, {50, 1, 2, true}, {6, 3, 4, true}};
  for (const auto& r : rows) {
    // Nothing hands this node to lock_tx_info; building it is what makes it the one asked. A new
    // one for each row starts the count of requests afresh.
    qs::test::CaptureNode node(tx_with_inputs(r.inputs, r.distinct));
    auto answer = lock_tx_info(txid);
    EXPECT_EQ(answer.ok(), r.ok) << r.inputs;
    if (!r.ok) {
      EXPECT_EQ(answer.message(), kLockTxTooManyInputsText);
    }
    // No block hash: no header asked.
    EXPECT_EQ(node.requests().size(), r.calls) << r.inputs << " inputs of " << r.distinct;
  }
}

}  // namespace
}  // namespace qs::keystore::test
