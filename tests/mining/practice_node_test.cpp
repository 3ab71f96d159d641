// The practice node through its commands: the simulated ravend started
// as a daemon on a regtest chain of its own, funded, an asset issued and
// confirmed, stopped and wiped; its start refused or timed out; and the
// practice call path read against scripted answers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "mining/mining_commands.h"
#include "mining/practice_node.h"
#include "support/answer_json.h"
#include "support/data_home_test.h"
#include "support/loopback_server.h"
#include "support/sim_node.h"
#include "support/waiting.h"

namespace qs::mining {
namespace {

// Runs the practice commands against a simulated ravend started as a separate process, with its
// home, search path and data folder all inside the test's own surroundings.
class PracticeNode : public test::DataHomeTest {
 protected:
  void SetUp() override {
    PracticeSettings s;
    // A port that is free now keeps the practice node away from any other node on the machine.
    s.rpc_port = static_cast<uint16_t>(test::free_loopback_port());
    // 300 attempts 100 ms apart allow up to 30 seconds for a slow start, yet a quick one is
    // noticed within a tenth of a second.
    s.start_pause = std::chrono::milliseconds(100);
    s.start_attempts = 300;
    s.reset_pause = std::chrono::milliseconds(0);
    set_practice_settings(s);
  }
  // The stop has to go out while the settings still hold this test's port; with the defaults
  // restored first it would be sent to another port and leave the daemon running. Its result is
  // ignored because the test may have stopped the node already.
  void TearDown() override {
    (void)practice_rpc("stop");
    set_practice_settings({});
  }
  // An error comes back as an object with an "error" key, so a test can compare success and
  // refusal in the same way.
  Json run(std::string_view command, Json payload = Json::object()) {
    const InvokeAnswer a = shell_.run_json(command, std::move(payload));
    return a.is_error() ? Json{{"error", a.error}} : a.value;
  }
  std::string folder_file(const std::string& name) const { return "연습/" + name; }

  test::ScopedEnv home_env_{"HOME", path("user").string()};
  // The simulator's folder comes first, so its ravend is found ahead of an installed one. These
  // variables are declared before shell_ and are therefore set by the time the subsystem is built.
  test::ScopedEnv path_{"PATH", test::sim_bin_dir().string() + ":" + std::string(std::getenv("PATH"))};
  // The chain's asset rules start at height 432, as on a real regtest chain.
  test::ScopedEnv sim_args_{"RAVEND_SIM_ARGS", "-simassetactivation=432"};
  test::SubsystemShell shell_{mining_subsystem()};
};

// One long run, because each step needs the chain the previous one left behind: 0 blocks at first,
// 501 after funding, 502 after the issue, 503 after the extra confirmation.
TEST_F(PracticeNode, StartsFundsIssuesConfirmsStopsAndIsWiped) {
  // A node that does not answer is an ordinary state for the status command, not an error.
  EXPECT_EQ(json_write(run("rehearse_status")), R"({"running":false})");
  EXPECT_EQ(json_write(run("rehearse_start")), R"({"running":true,"already":false})");

  const std::string conf =
      "regtest=1\nserver=1\nrpcuser=mulberry\nrpcpassword=mulberry\nassetindex=1\naddressindex=1\nfallbackfee=0.0001\n";
  EXPECT_EQ(content(folder_file("dorod.conf")), conf);
  struct stat st {};
  ASSERT_EQ(::stat(path(folder_file("dorod.conf")).c_str(), &st), 0);
  // The file holds the RPC login, so only its owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  // The node read our file, not "raven.conf".
  const std::string log = content(folder_file("regtest/debug.log"));
  EXPECT_NE(log.find("Using config file " + path(folder_file("dorod.conf")).string()), std::string::npos) << log;
  EXPECT_NE(log.find("Command-line arg: -daemon"), std::string::npos);

  // A second start finds it answering and writes nothing.
  put(folder_file("dorod.conf"), conf + "# kept\n");
  EXPECT_EQ(json_write(run("rehearse_start")), R"({"running":true,"already":true})");
  EXPECT_EQ(content(folder_file("dorod.conf")), conf + "# kept\n");

  // Below the height where assets start the node refuses, and no block is made.
  const Json early = run("rehearse_issue", Json{{"name", "PRACTICE"}, {"qty", 1000}, {"units", 0}, {"reissuable", true}});
  // The node's own wording has to reach the caller. The status that follows still shows 0 blocks,
  // so a refused issue mines no confirming block.
  EXPECT_NE(early.value("error", std::string()).find("NOT YET ACTIVE"), std::string::npos) << early;
  EXPECT_EQ(json_write(run("rehearse_status")), R"({"running":true,"blocks":0,"balance":0.0,"assets":0})");

  const Json funded = run("rehearse_fund");
  ASSERT_TRUE(funded.contains("balance")) << funded;
  const Amount before = *amount_from_json(funded["balance"]);
  EXPECT_TRUE(before.is_positive());
  // 501 blocks is past height 432, so the issue that was refused above can now go through.
  EXPECT_EQ(run("rehearse_status")["blocks"], 501);

  const Json issued = run("rehearse_issue", Json{{"name", "PRACTICE"}, {"qty", 1000}, {"units", 0}, {"reissuable", true}});
  ASSERT_TRUE(issued.contains("txid")) << issued;
  // The node answers an issue with a list of transaction ids, and the command passes that list on
  // as it is.
  ASSERT_TRUE(issued["txid"].is_array() && issued["txid"].size() == 1 && issued["txid"][0].is_string()) << issued;
  EXPECT_EQ(issued["name"], "PRACTICE");
  const Amount after = *amount_from_json(issued["balance"]);
  // The confirming block can bring mined coin into the balance, so it may end up higher than
  // before. "spent" is the size of the change without its sign: 100 to 90 and 100 to 110 both give
  // 10.
  const Amount moved = before - after;
  EXPECT_EQ(*amount_from_json(issued["spent"]), moved.is_negative() ? -moved : moved);
  const Json status = run("rehearse_status");
  EXPECT_EQ(status["blocks"], 502);  // the issue was confirmed by one block
  EXPECT_EQ(status["assets"], 2);    // the asset and its owner token

  EXPECT_EQ(json_write(run("rehearse_confirm")), R"({"ok":true})");
  EXPECT_EQ(run("rehearse_status")["blocks"], 503);

  EXPECT_EQ(json_write(run("rehearse_stop")), R"({"running":false})");
  // The stop command answers before the process has necessarily gone, so the status is polled
  // until nothing replies. Only then is the folder wiped, when no node is still writing into it.
  EXPECT_TRUE(test::eventually([&] { return json_write(run("rehearse_status")) == R"({"running":false})"; }));
  EXPECT_EQ(json_write(run("rehearse_reset")), R"({"reset":true})");
  EXPECT_FALSE(exists("연습"));
}

TEST_F(PracticeNode, StartRefusedWithoutTheProgramAndTimedOutWithoutAnAnswer) {
  {
    // The search path holds no program at all, and the inner block ends this setting before the
    // second half begins. The refusal has to come before the practice folder is created.
    test::ScopedEnv bare{"PATH", path("empty").string()};
    EXPECT_EQ(run("rehearse_start")["error"],
              "레이븐 노드가 깔려 있어야 연습도 할 수 있습니다. 연습은 진짜와 같은 프로그램을 씁니다 — 그래야 연습이 "
              "됩니다.");
    EXPECT_FALSE(exists("연습"));
  }

  // A node program that ends at once and never answers.
  put("bin/ravend", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + path("args.txt").string() + "\"\n");
  ::chmod(path("bin/ravend").c_str(), 0755);
  // The simulator's folder is left out here, so the silent script is the only ravend the start can
  // find.
  test::ScopedEnv silent{"PATH", path("bin").string() + ":/usr/bin:/bin"};
  std::vector<std::chrono::milliseconds> pauses;
  std::mutex mu;
  PracticeSettings s = practice_settings();
  s.start_attempts = 30;
  s.start_pause = std::chrono::milliseconds(500);
  s.reset_pause = std::chrono::milliseconds(1500);
  // Pauses are recorded instead of slept, so the timeout is exercised without the wait. The lock
  // allows the commands to pause on a thread other than the test's.
  s.sleep = [&](std::chrono::milliseconds d) {
    std::lock_guard lock(mu);
    pauses.push_back(d);
  };
  set_practice_settings(s);
  // The seconds in the message follow from the settings: 30 attempts × 500 ms = 15 s.
  EXPECT_EQ(run("rehearse_start")["error"], "연습용 노드가 15초 안에 켜지지 않았습니다.");
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(30, std::chrono::milliseconds(500)));
  // The script is a process of its own and may write its file after the start has given up.
  // "-daemon" is the last argument, so once it shows up the whole list is there.
  ASSERT_TRUE(test::eventually([&] { return content("args.txt").find("-daemon") != std::string::npos; }));
  const std::string folder = path("연습").string();
  EXPECT_EQ(content("args.txt"), "-datadir=" + folder + "\n-regtest\n-rpcuser=mulberry\n-rpcpassword=mulberry\n-rpcport=" +
                                     std::to_string(s.rpc_port) + "\n-conf=" + folder + "/dorod.conf\n-daemon\n");

  // Clearing drops the 30 start pauses, so the list compared below holds the reset's pause alone.
  // With the folder already gone, the reset still pauses once and then reports that it could not
  // delete.
  pauses.clear();
  std::filesystem::remove_all(path("연습"));
  EXPECT_TRUE(run("rehearse_reset")["error"].get<std::string>().starts_with("지우지 못했습니다: "));
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1500)});
}

// A practice node that answers what each method is scripted to answer.
class PracticeCalls : public test::DataHomeTest {
 protected:
  void SetUp() override {
    PracticeSettings s;
    // node_ is a member, so it is already listening when SetUp asks for its port.
    s.rpc_port = static_cast<uint16_t>(node_.port());
    set_practice_settings(s);
  }
  void TearDown() override { set_practice_settings({}); }
  // Replaces the scripted reply for one method. The lock is needed because the server's handler
  // reads the same map on its own thread.
  void answer(const std::string& method, int status, const std::string& body) {
    std::lock_guard lock(mu_);
    answers_[method] = {status, body};
  }
  std::string last_body() {
    std::lock_guard lock(mu_);
    return last_.body;
  }
  std::string last_auth() {
    std::lock_guard lock(mu_);
    return last_.header("Authorization").value_or("");
  }

  // The lock, the scripts and the last request are declared before node_, so they are built first
  // and destroyed last; the handler uses them for as long as the server lives.
  std::mutex mu_;
  std::map<std::string, std::pair<int, std::string>> answers_;
  testing::RawRequest last_;
  testing::LoopbackServer node_{[this](testing::Connection& c) {
    while (auto r = c.read_request()) {
      // A method without a script gets a successful null result, so a test scripts only the
      // replies it cares about.
      std::pair<int, std::string> a{200, R"({"result":null,"error":null})"};
      {
        std::lock_guard lock(mu_);
        last_ = *r;
        const auto method = json_parse(r->body);
        if (method && method->is_object())
          if (auto it = answers_.find(method->value("method", "")); it != answers_.end()) a = it->second;
      }
      c.write(testing::http_answer(a.first, a.second));
    }
  }};
};

TEST_F(PracticeCalls, RepliesAreReadByTheirBody) {
  answer("getbalance", 200, R"({"result":12.5,"error":null,"id":"mulberry"})");
  auto balance = practice_rpc("getbalance");
  ASSERT_TRUE(balance) << balance.message();
  EXPECT_EQ(*balance, Json(12.5));
  // The whole request body is pinned: a call without arguments still sends an empty params list.
  EXPECT_EQ(last_body(), R"({"jsonrpc":"1.0","id":"mulberry","method":"getbalance","params":[]})");
  EXPECT_EQ(last_auth(), "Basic bXVsYmVycnk6bXVsYmVycnk=");

  struct Case {
    int status;
    std::string body;
    std::string error;  // empty: success with the value below
    Json value;
  };
  // The HTTP status decides nothing: 404 with a result succeeds, and 500 yields the message in its
  // error object. An error whose message is not text, or that is no object, gets the general
  // wording. A reply with neither key counts as a null result, and only a body that is not JSON is
  // called a strange answer.
  const std::vector<Case> cases = {
      {500, R"({"result":null,"error":{"code":-8,"message":"Invalid asset name"}})", "Invalid asset name", {}},
      {200, R"({"error":{"code":-1,"message":5}})", "연습 중 오류", {}},
      {200, R"({"error":"text"})", "연습 중 오류", {}},
      {200, R"({"id":"mulberry"})", "", Json()},
      {404, R"({"result":[1,2],"error":null})", "", Json::array({1, 2})},
      {200, "<html>", "연습용 노드가 이상한 답을 했습니다: ", {}},
  };
  for (const Case& c : cases) {
    answer("getblockchaininfo", c.status, c.body);
    auto r = practice_rpc("getblockchaininfo");
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.body << ": " << r.message();
      EXPECT_EQ(*r, c.value) << c.body;
    } else {
      ASSERT_FALSE(r) << c.body;
      EXPECT_TRUE(r.message().starts_with(c.error)) << c.body << ": " << r.message();
    }
  }

  // The commands that read what came back.
  answer("getnewaddress", 200, R"({"result":"","error":null})");
  // An empty address is caught before any block is mined to it. An error from the node keeps its
  // own words, as the locked wallet shows.
  EXPECT_EQ(rehearse_fund().message(), "연습용 주소를 만들지 못했습니다.");
  answer("getnewaddress", 200, R"({"result":null,"error":{"message":"Wallet is locked"}})");
  EXPECT_EQ(practice_mine_block().message(), "Wallet is locked");
  answer("getblockchaininfo", 200, R"({"result":{"blocks":1.5},"error":null})");
  answer("getbalance", 200, R"({"result":"7","error":null})");
  answer("listmyassets", 200, R"({"result":null,"error":{"message":"no index"}})");
  // The status survives unusable parts: a fractional height, a balance sent as text and a failed
  // asset listing each become zero, and the node still counts as running.
  EXPECT_EQ(json_write(test::answer_json(rehearse_status())), R"({"running":true,"blocks":0,"balance":0.0,"assets":0})");

  PracticeSettings s = practice_settings();
  // Nothing listens on this port. The plain call reports that the node cannot be reached, while
  // the stop command treats the same condition as success, because a node that is not there is
  // already stopped.
  s.rpc_port = static_cast<uint16_t>(test::free_loopback_port());
  set_practice_settings(s);
  EXPECT_TRUE(practice_rpc("stop").message().starts_with("연습용 노드에 닿지 못했습니다: "));
  EXPECT_EQ(json_write(test::answer_json(rehearse_stop())), R"({"running":false})");
}

}  // namespace
}  // namespace qs::mining
