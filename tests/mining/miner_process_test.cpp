// The miner as a child process, with stand-in miners on PATH: its argument
// vector, its last line, one that ends by itself, one that ignores SIGTERM
// and one that floods its error stream.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "mining/miner_process.h"
#include "mining/mining_commands.h"
#include "support/data_home_test.h"
#include "support/waiting.h"

namespace qs::mining {
namespace {

class MinerProcess : public test::DataHomeTest {
 protected:
  void SetUp() override {
    bin_ = path("miners");
    std::filesystem::create_directories(bin_);
    script("echo-miner", "echo starting\necho \"$@\"\nexec sleep 300\n");
    script("stubborn-miner", "trap '' TERM\necho up\nwhile :; do sleep 1; done\n");
    script("brief-miner", "echo bye\n");
    script("noisy-miner", "head -c 3000000 /dev/zero >&2\necho still here\nexec sleep 300\n");
    script("lines-miner", "i=0\nwhile [ $i -lt 2000 ]; do echo \"line $i\"; i=$((i+1)); done\nexec sleep 300\n");
  }
  void TearDown() override { (void)stop_miner(); }
  void script(const std::string& name, const std::string& body) {
    put("miners/" + name, "#!/bin/sh\n" + body);
    ::chmod((bin_ / name).c_str(), 0755);
  }
  InvokeAnswer start(const std::string& binary, uint32_t power = 100, const std::string& address = "RAddr",
                     const std::string& pool = "p.example:6060", const std::string& worker = "") {
    return shell_.run_json("miner_start", Json{{"binary", binary}, {"pool", pool}, {"address", address},
                                               {"worker", worker}, {"power", power}});
  }
  std::string last() {
    const Json s = shell_.run_json("miner_running", Json::object()).value;
    return s.value("last", std::string());
  }
  std::filesystem::path bin_;
  test::ScopedEnv path_{"PATH", path("miners").string() + ":" + std::string(std::getenv("PATH"))};
  test::ScopedEnv home_env_{"HOME", path("home").string()};
  test::SubsystemShell shell_{mining_subsystem()};
};

TEST_F(MinerProcess, ArgumentVectorsByPower) {
  struct Case {
    uint32_t power;
    std::string worker;
    std::string line;
    uint32_t used;
  };
  const std::vector<Case> cases = {
      {30, "", "-a kawpow -o stratum+tcp://p.example:6060 -u RAddr.shop -p x --pl 40", 40},
      {70, " front desk ", "-a kawpow -o stratum+tcp://p.example:6060 -u RAddr.front_desk -p x --pl 70", 70},
      {100, "w", "-a kawpow -o stratum+tcp://p.example:6060 -u RAddr.w -p x", 100},
      {150, "w", "-a kawpow -o stratum+tcp://p.example:6060 -u RAddr.w -p x", 100},
  };
  for (const Case& c : cases) {
    const InvokeAnswer a = start("echo-miner", c.power, " RAddr ", " p.example:6060 ", c.worker);
    ASSERT_FALSE(a.is_error()) << a.error;
    EXPECT_EQ(a.value["power"], c.used);
    EXPECT_EQ(a.value["binary"], (bin_ / "echo-miner").string());
    EXPECT_EQ(a.value["note"], "앱을 끄면 채굴도 함께 멈춥니다.");
    EXPECT_TRUE(test::eventually([&] { return last() == c.line; })) << last();
    EXPECT_EQ(json_write(shell_.run_json("miner_stop", Json::object()).value), R"({"running":false,"was_running":true})");
  }
}

TEST_F(MinerProcess, RunningStateAndRefusals) {
  EXPECT_EQ(json_write(shell_.run_json("miner_running", Json::object()).value), R"({"running":false})");
  EXPECT_EQ(start("echo-miner", 100, "  ", "").error, "받을 주소가 없습니다. 주소 없이 캐면 그 몫은 아무에게도 가지 않습니다.");
  EXPECT_EQ(start("echo-miner", 100, "RA", " ").error, "풀 주소가 필요합니다.");
  EXPECT_EQ(start("no-such-miner").error, "no-such-miner 을(를) 찾지 못했습니다. 내려받아 응용 프로그램이나 다운로드 폴더에 두세요.");
  EXPECT_EQ(start(path("miners/none").string()).error,
            path("miners/none").string() + " 을(를) 찾지 못했습니다. 내려받아 응용 프로그램이나 다운로드 폴더에 두세요.");
  // A path is taken as it is.
  ASSERT_FALSE(start((bin_ / "lines-miner").string()).is_error());
  EXPECT_EQ(start("echo-miner", 100, "").error, "이미 채굴 중입니다.");
  EXPECT_TRUE(test::eventually([&] { return last() == "line 1999"; })) << last();
  const Json s = shell_.run_json("miner_running", Json::object()).value;
  EXPECT_EQ(test::json_keys(s), (std::vector<std::string>{"running", "since", "minutes", "binary", "last"}));
  EXPECT_EQ(s["minutes"], 0);
  EXPECT_EQ(json_write(shell_.run_json("miner_stop", Json::object()).value), R"({"running":false,"was_running":true})");
  EXPECT_EQ(json_write(shell_.run_json("miner_stop", Json::object()).value), R"({"running":false,"was_running":false})");
}

TEST_F(MinerProcess, EndedStubbornAndNoisyMiners) {
  // One that ends by itself reads as not running, and another may start.
  ASSERT_FALSE(start("brief-miner").is_error());
  EXPECT_TRUE(test::eventually([&] { return shell_.run_json("miner_running", Json::object()).value["running"] == false; }));
  // One that ignores SIGTERM is still ended, also by the exit step.
  ASSERT_FALSE(start("stubborn-miner").is_error());
  EXPECT_TRUE(test::eventually([&] { return last() == "up"; }));
  mining_subsystem().exit();
  EXPECT_EQ(shell_.run_json("miner_running", Json::object()).value["running"], false);
  // Its error stream goes nowhere, so it never blocks on it.
  ASSERT_FALSE(start("noisy-miner").is_error());
  EXPECT_TRUE(test::eventually([&] { return last() == "still here"; })) << last();
}

}  // namespace
}  // namespace qs::mining
