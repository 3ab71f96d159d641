// The test doubles themselves, driven the way other tests drive them: the
// simulated node through its command line, files and JSON-RPC, the helper
// services over their sockets, and the doubles' own Python checks.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/sim_node.h"

namespace qs::test {
namespace {

// The match is on raw text, so spacing and field order count: the node writes "chain":"regtest"
// without a space, while the explorer writes "symbol": "RVN" with one.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Both arguments go in unescaped, so params must already be valid JSON, such as [] or ["pw",10].
// The id "x" tells these hand-made requests from those of SimNode::call, whose answers carry the
// id "test".
std::string rpc_body(const std::string& method, const std::string& params) {
  return "{\"jsonrpc\":\"1.0\",\"id\":\"x\",\"method\":\"" + method + "\",\"params\":" + params + "}";
}

// Calls until the node answers 200 or the limit passes (the node's own
// background work, not a speed check).
HttpReply call_until_ok(SimNode& node, const std::string& method, const std::string& params, int seconds = 60) {
  HttpReply r;
  // Ten rounds per second of limit: 60 gives 600 tries with 100 ms pauses. Time spent inside the
  // calls comes on top, so the real wait can be longer than the limit.
  for (int i = 0; i < seconds * 10; ++i) {
    r = node.call(method, params, 10);
    if (r.status == 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // After the last round this is the final failed reply, so callers must still check its status.
  return r;
}

// Cuts the first and last character without checking that they are quotes: "abc" with its quotes
// becomes abc, but a bare number such as 101 would become 0. Use it only for methods that answer a
// plain string; escapes stay as they are, and an empty result stays empty.
std::string quoted_result(SimNode& node, const std::string& method, const std::string& params = "[]") {
  std::string r = node.result(method, params);
  return r.size() >= 2 ? r.substr(1, r.size() - 2) : r;
}

// For nodes spawned straight from SimProcess, where no SimNode holds the port and credentials.
HttpReply call_at(int port, const std::string& auth, const std::string& method) {
  return http_request(port, "POST", "/", rpc_body(method, "[]"), auth, "application/json", 10);
}

// The first successful answer of a node started by hand, or the last failure
// when its process ended first.
HttpReply answer_once_loaded(SimProcess& proc, int port, const std::string& auth, const std::string& method) {
  HttpReply r;
  // The running() check ends the wait at once when the process dies during loading, instead of
  // using up all 600 rounds.
  for (int i = 0; i < 600 && proc.running(); ++i) {
    r = call_at(port, auth, method);
    if (r.status == 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return r;
}

void stop_by_call(SimProcess& proc, int port, const std::string& auth) {
  // The reply is ignored, since the exit status below decides. The check there is an EXPECT, so a
  // failure is recorded and the calling test goes on.
  call_at(port, auth, "stop");
  EXPECT_EQ(proc.wait_exit(60), 0) << proc.stderr_text();
}

// The path of the latest "Using config file" line of a debug log.
std::string last_config_file(const std::string& log) {
  const std::string tag = "Using config file ";
  // Searches from the end because the debug log grows over several starts in the same data folder,
  // and only the newest start matters.
  auto at = log.rfind(tag);
  if (at == std::string::npos) return "";
  at += tag.size();
  // If the line has no newline yet, find gives npos and the length becomes huge; substr then stops
  // at the end of the text, so the path still comes back whole.
  return log.substr(at, log.find('\n', at) - at);
}

TEST(SimNodeCalls, AnswersAsTheNodeDoesAndStopsCleanly) {
  SimNode node;
  // An ASSERT, because every later step needs a live node; the checks after it are EXPECTs, so one
  // wrong answer doesn't hide the others.
  ASSERT_TRUE(node.start()) << node.last_error();

  HttpReply info = node.call("getblockchaininfo");
  EXPECT_EQ(info.status, 200);
  EXPECT_TRUE(has(info.body, "\"chain\":\"regtest\"")) << info.body;
  EXPECT_TRUE(has(info.body, "\"error\":null,\"id\":\"test\"")) << info.body;

  // A method that takes no parameters answers extra ones with its help text.
  HttpReply extra = node.call("getblockcount", "[1]");
  EXPECT_EQ(extra.status, 500);
  EXPECT_TRUE(has(extra.body,
                  "{\"code\":-1,\"message\":\"getblockcount\\n\\nReturns the number of blocks in the longest blockchain.\\n"))
      << extra.body;

  HttpReply missing = node.call("nosuchmethod");
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(has(missing.body, "{\"code\":-32601,\"message\":\"Method not found\"}")) << missing.body;

  // Sent by hand so that the right user can go with a wrong password. The refusal comes as a bare
  // 401 with no JSON error object in the body.
  HttpReply wrong = http_request(node.port(), "POST", "/", rpc_body("getblockcount", "[]"), node.user() + ":bad");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.body, "");

  HttpReply unencrypted = node.call("walletpassphrase", "[\"pw\",10]");
  EXPECT_EQ(unencrypted.status, 500);
  EXPECT_TRUE(has(unencrypted.body, "\"code\":-15")) << unencrypted.body;

  // One failing call inside a batch doesn't change the HTTP status: the batch answers 200, and the
  // error sits in that call's own entry of the array.
  HttpReply batch = http_request(node.port(), "POST", "/",
                                 "[" + rpc_body("getblockcount", "[]") + "," + rpc_body("nosuch", "[]") + "]",
                                 node.credentials());
  EXPECT_EQ(batch.status, 200);
  // rfind with position 0 can match only at the very start, so this is a "starts with" test. The
  // first entry is 0 because the new chain has no blocks beyond its first, which also shows that
  // answers keep the order of the requests.
  EXPECT_EQ(batch.body.rfind("[{\"result\":0,", 0), 0u) << batch.body;
  EXPECT_TRUE(has(batch.body, "-32601")) << batch.body;

  node.stop();
  EXPECT_FALSE(node.running());
  EXPECT_EQ(node.process().exit_status(), 0);
  EXPECT_TRUE(has(read_text(node.netdir() / "debug.log"), "Shutdown: done"));
  // Status 0 is how a call without any HTTP answer shows up here, as opposed to an error the node
  // sent itself.
  EXPECT_EQ(node.call("getblockcount").status, 0);
}

// A payment as ravend 4.6.1's sendtoaddress makes it: more than the balance
// is "Insufficient funds"; the amount alone fitting, the fee on top not,
// names the fee; with subtractfeefromamount the fee comes out of the
// payment, as fundrawtransaction's "subtractFeeFromOutputs" previews it.
TEST(SimNodeCalls, PaysAsTheNodesWalletFundsAPayment) {
  SimNode node;
  ASSERT_TRUE(node.start()) << node.last_error();
  // Each as the JSON text of its answer: a quoted text.
  const std::string own = node.result("getnewaddress");
  // Gives the wallet exactly 2 coins, confirmed once. All the amounts below are chosen against
  // that balance.
  ASSERT_FALSE(node.result("sim_receive", R"([{"address":)" + own + R"(,"amount":"2","confirmations":1}])").empty());
  const std::string to = node.result("sim_outside_address", R"([{"seed":"fee-payee"}])");
  // Returns only the body, for calls expected to fail. None of them may spend anything, or the
  // balance of 2 that the later steps count on would be gone.
  const auto refused = [&](const std::string& params) { return node.call("sendtoaddress", params).body; };
  EXPECT_TRUE(has(refused("[" + to + ",3]"), R"({"code":-6,"message":"Insufficient funds"})"));
  // The amount alone fits, 2 of 2, but 2 + 0.00226 doesn't, so the error is -4 with the fee named
  // rather than the -6 given for 3.
  EXPECT_TRUE(has(refused("[" + to + ",2]"),
                  R"({"code":-4,"message":"Error: This transaction requires a transaction fee of at least 0.00226"})"));
  // The two empty strings only fill the places before the fifth parameter, the flag that takes the
  // fee out of the payment. An amount of 0.00001 is smaller than the fee, so nothing would be left
  // to pay.
  EXPECT_TRUE(has(refused("[" + to + R"(,0.00001,"","",true])"),
                  R"({"code":-4,"message":"The transaction amount is too small to pay the fee"})"));

  // No inputs and one output of 2 coins: funding has to add the inputs and find the fee.
  const std::string raw = node.result("createrawtransaction", "[[],{" + to + R"(:"2.00000000"}])");
  EXPECT_TRUE(
      has(node.call("fundrawtransaction", "[" + raw + "]").body, R"({"code":-4,"message":"Insufficient funds"})"));
  // Output positions count from 0, so with a single output position 1 is already too large.
  EXPECT_TRUE(has(node.call("fundrawtransaction", "[" + raw + R"(,{"subtractFeeFromOutputs":[1]}])").body,
                  R"({"code":-8,"message":"Invalid parameter, position too large: 1"})"));
  // A changepos of -1 means no change output: the 2 coins go wholly into the payment and its fee.
  EXPECT_TRUE(has(node.result("fundrawtransaction", "[" + raw + R"(,{"subtractFeeFromOutputs":[0]}])"),
                  R"("changepos":-1,"fee":0.00192)"));

  const std::string txid = node.result("sendtoaddress", "[" + to + R"(,2,"","",true])");
  const std::string tx = node.result("gettransaction", "[" + txid + "]");
  // The payee gets 2 - 0.00192 = 1.99808. Sent amounts and fees are reported as negative numbers.
  EXPECT_TRUE(has(tx, R"("amount":-1.99808)")) << tx;
  EXPECT_TRUE(has(tx, R"("fee":-0.00192)")) << tx;
  // 1.99808 + 0.00192 uses up the 2 coins exactly. Comparing as a number keeps the check
  // independent of how many decimals the node prints.
  EXPECT_EQ(std::stod(node.result("getbalance")), 0.0);
}

// Left to itself the node reads raven.conf in its data folder; -conf names
// the one file it reads instead, inside the data folder when relative.
TEST(SimNodeCalls, ReadsRavenConfOrOnlyTheFileNamed) {
  TempDir dir;
  const fs::path data = dir / "node";
  fs::create_directories(data);
  const int raven_port = free_loopback_port();
  // Both ports must differ, since each case below proves that one answers while the other stays
  // silent.
  int dorod_port = free_loopback_port();
  while (dorod_port == raven_port) dorod_port = free_loopback_port();
  const std::string common = "regtest=1\nrpcpassword=pw\nsimwarmup=0\nsimshutdowndelay=0\n";
  // Each file has a setting the other lacks: a merge of both would show.
  std::ofstream(data / "raven.conf") << common << "rpcport=" << raven_port << "\nrpcuser=raven\nsimpeers=5\n";
  // The unnamed stream is closed at the end of the statement, so the file is complete on disk
  // before any node is spawned.
  std::ofstream(data / "dorod.conf") << common << "rpcport=" << dorod_port << "\nrpcuser=dorod\nsimhashps=777\n";
  // Built by hand so that the first case really runs without a -conf argument.
  const std::vector<std::string> base = {(sim_support_dir() / "ravend-sim").string(), "-datadir=" + data.string(),
                                         "-server=1", "-daemon=0"};

  // Peers and hashps are the expected results as JSON text. A "0" stands where the setting is only
  // in the file that must not be read.
  struct Case {
    std::string conf_arg;
    int port, other_port;
    std::string auth, peers, hashps;
    fs::path file;
  };
  const Case cases[] = {
      {"", raven_port, dorod_port, "raven:pw", "5", "0", data / "raven.conf"},
      {"-conf=dorod.conf", dorod_port, raven_port, "dorod:pw", "0", "777", data / "dorod.conf"},
      {"-conf=" + (data / "dorod.conf").string(), dorod_port, raven_port, "dorod:pw", "0", "777", data / "dorod.conf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf_arg.empty() ? "no -conf" : c.conf_arg);
    // A fresh copy for each case, so one case's -conf doesn't carry over into the next.
    auto argv = base;
    if (!c.conf_arg.empty()) argv.push_back(c.conf_arg);
    SimProcess node;
    ASSERT_TRUE(node.spawn(argv, {}, dir.path()));
    HttpReply peers = answer_once_loaded(node, c.port, c.auth, "getconnectioncount");
    EXPECT_EQ(peers.status, 200) << node.stderr_text();
    // The comma after the value makes the match exact: 5 can't pass for 50.
    EXPECT_TRUE(has(peers.body, "{\"result\":" + c.peers + ",")) << peers.body;
    EXPECT_TRUE(has(call_at(c.port, c.auth, "getnetworkhashps").body, "{\"result\":" + c.hashps + ","));
    // Had the other file been read as well or instead, its rpcport could have opened this port.
    EXPECT_EQ(call_at(c.other_port, c.auth, "getblockcount").status, 0);
    EXPECT_EQ(last_config_file(read_text(data / "regtest" / "debug.log")), c.file.string());
    // All cases share one data folder and reuse the ports, so this node must have exited before
    // the next one is spawned.
    stop_by_call(node, c.port, c.auth);
  }

  // A missing file is no error: the defaults and the command line apply.
  fs::remove(data / "raven.conf");
  for (const std::string conf_arg : {"", "-conf=absent.conf"}) {
    SCOPED_TRACE(conf_arg.empty() ? "no raven.conf" : conf_arg);
    auto argv = base;
    // With no file to read, the settings that the common part supplied come from the command line,
    // along with a new user name that appears in neither file.
    argv.insert(argv.end(), {"-regtest", "-rpcuser=cli", "-rpcpassword=pw", "-simwarmup=0",
                             "-rpcport=" + std::to_string(raven_port)});
    if (!conf_arg.empty()) argv.push_back(conf_arg);
    SimProcess node;
    ASSERT_TRUE(node.spawn(argv, {}, dir.path()));
    EXPECT_EQ(answer_once_loaded(node, raven_port, "cli:pw", "getblockcount").status, 200) << node.stderr_text();
    stop_by_call(node, raven_port, "cli:pw");
  }
}

// While it loads, the node answers every call with the step it is at.
TEST(SimNodeCalls, AnswersItsLoadStepsWhileStarting) {
  SimNode node;
  ASSERT_TRUE(node.start()) << node.last_error();
  // The first start only serves to get a working command line. It must have ended before the
  // second process takes over the same folder and port; node.call then reaches that second
  // process.
  node.stop();
  auto argv = node.command_line();
  argv.push_back("-simwarmup=3");
  TempDir out;
  SimProcess slow;
  ASSERT_TRUE(slow.spawn(argv, {}, out.path()));
  const std::string mark = "{\"code\":-28,\"message\":\"";
  std::vector<std::string> steps;
  HttpReply r;
  // 3000 rounds of 20 ms give at least 60 seconds. The short pause matters, as slow polling could
  // miss a step entirely.
  for (int i = 0; i < 3000 && slow.running(); ++i) {
    r = node.call("getblockcount", "[]", 10);
    if (r.status == 200) break;
    // Replies without the loading error, such as a failed connection before the port is open, are
    // passed over and add no step.
    if (auto at = r.body.find(mark); at != std::string::npos) {
      at += mark.size();
      std::string step = r.body.substr(at, r.body.find('"', at) - at);
      // Many polls see the same step, so only changes are kept: A, A, B is stored as A, B. A step
      // that came back later would be stored again and fail the comparison below.
      if (steps.empty() || steps.back() != step) steps.push_back(step);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(r.status, 200) << slow.stderr_text();
  EXPECT_EQ(steps, (std::vector<std::string>{"Loading block index...", "Verifying blocks...", "Loading wallet..."}));
  node.call("stop");
  // Waits on slow rather than on node, because slow is the handle of the process that was just
  // told to stop.
  EXPECT_EQ(slow.wait_exit(60), 0);
}

TEST(SimNodeLife, CookieLivesWhileTheNodeRuns) {
  SimNodeOptions o;
  o.cookie_auth = true;
  o.chain = "main";
  SimNode node(o);
  ASSERT_TRUE(node.start()) << node.last_error();
  std::string cookie = read_text(node.netdir() / ".cookie");
  EXPECT_EQ(cookie.rfind("__cookie__:", 0), 0u) << cookie;
  // Masks out the group-read bit and expects it unset: the cookie holds the RPC credentials and
  // shouldn't be readable by the group.
  EXPECT_EQ(fs::status(node.netdir() / ".cookie").permissions() & fs::perms::group_read, fs::perms::none);
  // The main chain keeps its files in the data folder itself.
  EXPECT_EQ(node.netdir(), node.datadir());
  EXPECT_EQ(quoted_result(node, "getnewaddress").substr(0, 1), "R");
  node.stop();
  EXPECT_FALSE(fs::exists(node.netdir() / ".cookie"));
}

TEST(SimNodeLife, SecondNodeOnTheFolderExitsWithTheLockText) {
  SimNode node;
  ASSERT_TRUE(node.start()) << node.last_error();

  // The folder lock is a POSIX record lock; open-file-description queries
  // from another process see it.
  int fd = ::open((node.netdir() / ".lock").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // Zeroing matters: open-file-description lock calls require l_pid to be 0, and start 0 with
  // length 0 covers the whole file.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // This only asks whether a write lock could be placed and takes none. If it could, the kernel
  // sets l_type to F_UNLCK; any other value means a conflicting lock is held.
  ASSERT_EQ(::fcntl(fd, F_OFD_GETLK, &fl), 0);
  EXPECT_NE(fl.l_type, F_UNLCK);
  ::close(fd);

  TempDir out;
  SimProcess second;
  ASSERT_TRUE(second.spawn(node.command_line(), {}, out.path()));
  EXPECT_EQ(second.wait_exit(60), 1);
  EXPECT_TRUE(has(second.stderr_text(), "Cannot obtain a lock on data directory")) << second.stderr_text();
  EXPECT_TRUE(has(second.stderr_text(), "probably already running"));
  EXPECT_TRUE(has(read_text(node.netdir() / "debug.log"), "probably already running"));
  // The failed second start must leave the first node serving.
  EXPECT_EQ(node.call("getblockcount").status, 200);
}

TEST(SimNodeFaults, FaultsThatTestsDrive) {
  SimNode node;
  ASSERT_TRUE(node.start()) << node.last_error();
  // A block reward can be spent only after 100 further blocks, so 101 blocks make the first reward
  // available for the sends below.
  ASSERT_FALSE(node.result("generate", "[101]").empty());
  std::string addr = quoted_result(node, "getnewaddress");

  // Lost answer after the send was carried out: the transaction exists.
  node.fault("drop_after", "sendtoaddress");
  EXPECT_EQ(node.call("sendtoaddress", "[\"" + addr + "\",1]").status, 0);
  EXPECT_TRUE(has(node.result("getmempoolinfo"), "\"size\":1"));
  // Lost before anything was done: nothing changes.
  node.fault("drop", "sendtoaddress");
  EXPECT_EQ(node.call("sendtoaddress", "[\"" + addr + "\",1]").status, 0);
  // Still 1, not 2: the dropped send never reached the wallet, while the one before it did. To the
  // caller both looked the same, status 0.
  EXPECT_TRUE(has(node.result("getmempoolinfo"), "\"size\":1"));

  node.fault("not_json", "getblockcount");
  HttpReply html = node.call("getblockcount");
  EXPECT_EQ(html.status, 200);
  EXPECT_EQ(html.body.rfind("<html>", 0), 0u);

  node.fault("no_result", "getblockcount");
  HttpReply bare = node.call("getblockcount");
  EXPECT_EQ(bare.status, 200);
  EXPECT_FALSE(has(bare.body, "result"));
  EXPECT_FALSE(has(bare.body, "error"));

  // The last argument is the inside of the error object, given without its braces, as the expected
  // body below shows.
  node.fault("error", "getbalance", 0, 1, "\"code\":-4,\"message\":\"NOT YET ACTIVE\"");
  HttpReply err = node.call("getbalance");
  EXPECT_EQ(err.status, 500);
  EXPECT_TRUE(has(err.body, "{\"code\":-4,\"message\":\"NOT YET ACTIVE\"}")) << err.body;

  node.fault("delay", "getblockcount", 5);
  // The caller gives up after 1 second while the node holds the answer for 5, so the call looks
  // lost but is still in progress. The in_flight check has to follow at once, before the delay
  // runs out.
  EXPECT_EQ(node.call("getblockcount", "[]", 1).status, 0);
  EXPECT_TRUE(has(node.result("sim_stats"), "\"in_flight\":1,")) << node.result("sim_stats");

  // Only the number of calls given is caught.
  EXPECT_EQ(node.call("getblockcount").status, 200);

  node.refuse_for(2);
  EXPECT_EQ(node.call("getblockcount").status, 0);
  EXPECT_EQ(call_until_ok(node, "getblockcount", "[]").status, 200);
}

TEST(SimNodeFaults, EncryptWalletAnswersThenStops) {
  SimNode node;
  ASSERT_TRUE(node.start()) << node.last_error();
  // Read before encryption, to prove at the end that the same words come back once the wallet is
  // unlocked.
  std::string words = node.result("getmywords");
  HttpReply enc = node.call("encryptwallet", "[\"secret\"]");
  EXPECT_EQ(enc.status, 200);
  EXPECT_TRUE(has(enc.body, "wallet encrypted; Raven server stopping")) << enc.body;
  // The node stops by itself here; waiting for its exit keeps the restart from meeting a process
  // that is still shutting down.
  EXPECT_EQ(node.process().wait_exit(60), 0);

  ASSERT_TRUE(node.restart()) << node.last_error();
  HttpReply locked = node.call("getmywords");
  EXPECT_EQ(locked.status, 500);
  EXPECT_TRUE(has(locked.body,
                  "{\"code\":-13,\"message\":\"Error: Please enter the wallet passphrase with walletpassphrase first.\"}"))
      << locked.body;
  EXPECT_TRUE(has(node.call("walletpassphrase", "[\"nope\",10]").body, "\"code\":-14"));
  EXPECT_EQ(node.call("walletpassphrase", "[\"secret\",60]").status, 200);
  EXPECT_EQ(node.result("getmywords"), words);
}

TEST(SimNodeFaults, LongRescanEndsWhenAborted) {
  SimNode node;
  ASSERT_TRUE(node.start()) << node.last_error();
  node.call("sim_set", "[{\"rescan_seconds\":120}]");
  HttpReply rescan;
  // The thread writes rescan by reference, so it may be read only after join. Until then no ASSERT
  // may be used either: its early return would destroy a joinable thread, which ends the whole
  // program.
  std::thread t([&] { rescan = node.call("rescanblockchain", "[]", 120); });
  // Other calls go on while the rescan runs.
  std::string aborted;
  // The abort may be asked for before the rescan has begun, so it is repeated until the node
  // answers true, with up to 600 tries.
  for (int i = 0; i < 600 && aborted != "true"; ++i) {
    aborted = node.result("abortrescan");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  t.join();
  EXPECT_EQ(aborted, "true");
  EXPECT_EQ(rescan.status, 500);
  EXPECT_TRUE(has(rescan.body, "{\"code\":-1,\"message\":\"Rescan aborted by user.\"}")) << rescan.body;
}

TEST(SimNodeIndexes, IndexesAnswerOnlyAfterAReindex) {
  SimNode node;
  ASSERT_TRUE(node.start()) << node.last_error();
  // The blocks are needed for the refusal below, which applies to a chain that already has some.
  ASSERT_FALSE(node.generate(5).empty());
  std::string addr = quoted_result(node, "getnewaddress");
  std::string query = "[{\"addresses\":[\"" + addr + "\"]}]";
  EXPECT_TRUE(has(node.call("getaddressbalance", query).body, "No information available for address"));

  // Switching an index on for a chain that has blocks needs a reindex.
  EXPECT_FALSE(node.restart({"-addressindex=1"}));
  EXPECT_TRUE(has(node.stderr_text(), "You need to rebuild the database using -reindex")) << node.stderr_text();

  ASSERT_TRUE(node.restart({"-addressindex=1", "-reindex"})) << node.last_error();
  EXPECT_EQ(call_until_ok(node, "getaddressbalance", query).status, 200);
  std::string log = read_text(node.netdir() / "debug.log");
  EXPECT_TRUE(has(log, "Reindexing block file"));
  EXPECT_TRUE(has(log, "init message: Verifying blocks"));
  EXPECT_TRUE(has(log, "UpdateTip"));
}

TEST(SimNodeIndexes, DamagedBlockDatabaseStopsTheStartUntilRebuilt) {
  SimNode node;
  ASSERT_TRUE(node.start()) << node.last_error();
  node.call("sim_corrupt", "[{}]");
  // A plain restart has to fail, with the reason both in the log and on stderr; only the rebuild
  // flag further down gets the node going again on the same folder.
  EXPECT_FALSE(node.restart());
  EXPECT_TRUE(has(read_text(node.netdir() / "debug.log"), "Corrupted block database detected"));
  EXPECT_TRUE(has(node.stderr_text(), "Corrupted block database detected"));
  EXPECT_TRUE(node.restart({"-reindex-chainstate"})) << node.last_error();
}

TEST(SimNodeLife, DetachedStartKeepsRunningAfterItsLauncher) {
  SimNodeOptions o;
  o.args = {"-reindex", "-daemon"};
  o.daemon_flag_zero = false;
  SimNode node(o);
  ASSERT_TRUE(node.start()) << node.last_error();
  // The launching process returns by itself while the node goes on.
  EXPECT_EQ(node.process().wait_exit(60), 0);
  EXPECT_EQ(node.call("getblockcount").status, 200);
  EXPECT_TRUE(fs::exists(node.netdir() / "ravend.pid"));
  node.stop();
  EXPECT_EQ(node.call("getblockcount").status, 0);
  EXPECT_FALSE(fs::exists(node.netdir() / "ravend.pid"));
  EXPECT_TRUE(has(read_text(node.netdir() / "debug.log"), "Shutdown: done"));
}

TEST(SimNodeLife, StopsOnSigterm) {
  SimNode node;
  ASSERT_TRUE(node.start()) << node.last_error();
  ::kill(node.process().pid(), SIGTERM);
  // Exit status 0 shows that the signal was handled as an orderly shutdown, not left to kill the
  // process.
  EXPECT_EQ(node.process().wait_exit(60), 0);
  EXPECT_TRUE(has(read_text(node.netdir() / "debug.log"), "Shutdown: done"));
}

TEST(SimNodeLife, CommandLineWithoutAStart) {
  TempDir out;
  SimProcess version;
  ASSERT_TRUE(version.spawn({(sim_support_dir() / "ravend-sim").string(), "-version"}, {}, out.path()));
  EXPECT_EQ(version.wait_exit(60), 0);
  EXPECT_TRUE(has(version.stdout_text(), "Daemon version v4.8.0.0-")) << version.stdout_text();

  SimProcess old;
  // The reported version can be set through the environment, which lets a test present a node of
  // another version without a second program.
  ASSERT_TRUE(old.spawn({(sim_support_dir() / "ravend-sim").string(), "-version"}, {{"RAVEND_SIM_VERSION", "4.3.2.1"}},
                        out.path()));
  EXPECT_EQ(old.wait_exit(60), 0);
  EXPECT_TRUE(has(old.stdout_text(), "v4.3.2.1-"));

  SimProcess nofolder;
  // The folder is named but not created: the node must refuse with status 1 rather than make it.
  ASSERT_TRUE(nofolder.spawn({(sim_support_dir() / "ravend-sim").string(), "-datadir=" + (out / "absent").string(),
                              "-server=1", "-daemon=0"},
                             {}, out.path()));
  EXPECT_EQ(nofolder.wait_exit(60), 1);
  EXPECT_TRUE(has(nofolder.stderr_text(), "does not exist")) << nofolder.stderr_text();
  EXPECT_TRUE(fs::exists(sim_bin_dir() / "ravend"));
}

TEST(SimServices, ElectrumExplorerAndIpfsAnswerOnLoopback) {
  SimService electrum;
  ASSERT_TRUE(electrum.start("electrum-sim")) << electrum.process().stderr_text();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(electrum.port()));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Messages on this socket are single lines of JSON, so the closing newline is what completes the
  // request.
  std::string line = "{\"id\":1,\"method\":\"server.version\",\"params\":[\"Quillstone Desktop\",[\"1.4\",\"1.4.2\"]]}\n";
  ASSERT_EQ(::send(fd, line.data(), line.size(), 0), static_cast<ssize_t>(line.size()));
  // Read byte by byte up to the newline or the end of the connection, because one recv may return
  // only part of a line.
  std::string reply;
  char c;
  while (::recv(fd, &c, 1, 0) == 1 && c != '\n') reply += c;
  ::close(fd);
  EXPECT_TRUE(has(reply, "\"result\":[\"ElectrumX")) << reply;

  SimService explorer;
  ASSERT_TRUE(explorer.start("explorer-sim")) << explorer.process().stderr_text();
  HttpReply coins = http_request(explorer.port(), "GET", "/coins.json", "");
  EXPECT_EQ(coins.status, 200);
  EXPECT_TRUE(has(coins.body, "\"symbol\": \"RVN\"")) << coins.body;
  HttpReply sent = http_request(explorer.port(), "POST", "/api/v2/sendtx/", "0200", "", "text/plain");
  EXPECT_TRUE(has(sent.body, "\"result\":")) << sent.body;

  TempDir repo;
  std::map<std::string, std::string> env = {{"IPFS_PATH", (repo / "ipfs").string()}};
  SimProcess init;
  ASSERT_TRUE(init.spawn({(sim_support_dir() / "ipfs-sim").string(), "init", "--profile=lowpower"}, env, repo.path()));
  EXPECT_EQ(init.wait_exit(60), 0) << init.stderr_text();
  std::string config = read_text(repo / "ipfs" / "config");
  auto at = config.find("/tcp/5001");
  ASSERT_NE(at, std::string::npos);
  // The 9 characters of /tcp/5001 become /tcp/0, which lets the system pick a free port, so the
  // test can't collide with a service already on 5001. The chosen port is then read from
  // ipfs.port().
  config.replace(at, 9, "/tcp/0");
  // Must be written after init has created the file and before the daemon starts and reads it.
  std::ofstream(repo / "ipfs" / "config", std::ios::trunc) << config;
  SimService ipfs;
  ASSERT_TRUE(ipfs.start("ipfs-sim", {"daemon", "--migrate=true"}, env)) << ipfs.process().stderr_text();
  EXPECT_EQ(http_request(ipfs.port(), "POST", "/api/v0/id", "").status, 200);
  // The same path that answers POST refuses GET with 405, so callers must use POST even for plain
  // queries.
  EXPECT_EQ(http_request(ipfs.port(), "GET", "/api/v0/id", "").status, 405);
  EXPECT_EQ(http_request(ipfs.port(), "POST", "/api/v0/config/profile/apply?arg=server", "").status, 200);
  EXPECT_EQ(http_request(ipfs.port(), "POST", "/api/v0/config/profile/apply?arg=nope", "").status, 500);
}

// A drawn port is closed again before its server binds it, or freed while
// its node restarts: no other process may draw it meanwhile.
TEST(LoopbackPorts, APortDrawnHereIsHeldAgainstOtherProcesses) {
  const int port = free_loopback_port();
  ASSERT_GT(port, 0);
  // With -n, flock fails at once instead of waiting if the file is already locked; only when it
  // gets the lock does it run true and return 0. The shell command is a separate process that
  // opens the file itself, so it competes as any other process would.
  const std::string other = "flock -n '" + loopback_port_claim_file(port).string() + "' true";
  EXPECT_NE(std::system(other.c_str()), 0) << "another process could claim port " << port;
}

TEST(SimNodeSelfChecks, PythonChecksPass) {
  TempDir out;
  SimProcess py;
  // The -t folder is the top of the import path, so the checks under simnode/tests can import
  // their modules from the support folder whatever the working directory is.
  ASSERT_TRUE(py.spawn({"/usr/bin/python3", "-m", "unittest", "discover", "-s",
                        (sim_support_dir() / "simnode" / "tests").string(), "-t", sim_support_dir().string()},
                       {}, out.path()));
  // unittest writes its report to stderr, so that text names the failing Python check.
  EXPECT_EQ(py.wait_exit(600), 0) << py.stderr_text();
}

}  // namespace
}  // namespace qs::test
