// The mining screen's tables and command lines through the command entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "mining/mining_commands.h"
#include "support/data_home_test.h"

namespace qs::mining {
namespace {

// These commands need neither node nor prices, so the shell alone is enough.
class MiningTables : public ::testing::Test {
 protected:
  Json run(std::string_view command, Json payload = Json::object()) {
    const InvokeAnswer a = shell_.run_json(command, std::move(payload));
    // EXPECT is used because ASSERT cannot return from a function that has a value to give back.
    // Calls meant to fail go to shell_ directly, since this helper would record them as test
    // failures.
    EXPECT_FALSE(a.is_error()) << command << ": " << a.error;
    return a.value;
  }
  test::SubsystemShell shell_{mining_subsystem()};
};

// Power is clamped to 40–100 before anything is looked up, so 0 answers as 40 and 250 as 100.
// Efficiency is the hash ratio over the power fraction: at 40, 0.55 / 0.40 = 1.375. The ratio
// moves in steps, so 70, 74 and 75 share 0.9 while efficiency falls from 1.286 to 1.2. The noise
// text has steps of its own: 74 and 75 differ in noise alone.
TEST_F(MiningTables, PowerCurveBands) {
  struct Case {
    uint32_t power;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {0, R"({"power":40.0,"hash_ratio":0.55,"efficiency":1.375,"noise":"거의 안 들립니다"})"},
      {55, R"({"power":55.0,"hash_ratio":0.7,"efficiency":1.2727272727272725,"noise":"거의 안 들립니다"})"},
      {60, R"({"power":60.0,"hash_ratio":0.82,"efficiency":1.3666666666666667,"noise":"조용한 편입니다"})"},
      {70, R"({"power":70.0,"hash_ratio":0.9,"efficiency":1.2857142857142858,"noise":"조용한 편입니다"})"},
      {74, R"({"power":74.0,"hash_ratio":0.9,"efficiency":1.2162162162162162,"noise":"조용한 편입니다"})"},
      {75, R"({"power":75.0,"hash_ratio":0.9,"efficiency":1.2,"noise":"들립니다"})"},
      {85, R"({"power":85.0,"hash_ratio":0.95,"efficiency":1.1176470588235294,"noise":"들립니다"})"},
      {99, R"({"power":99.0,"hash_ratio":0.98,"efficiency":0.98989898989899,"noise":"시끄럽습니다 — 카운터 옆에 두면 손님이 압니다"})"},
      {100, R"({"power":100.0,"hash_ratio":1.0,"efficiency":1.0,"noise":"시끄럽습니다 — 카운터 옆에 두면 손님이 압니다"})"},
      {250, R"({"power":100.0,"hash_ratio":1.0,"efficiency":1.0,"noise":"시끄럽습니다 — 카운터 옆에 두면 손님이 압니다"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_write(run("power_curve", Json{{"power", c.power}})), c.answer) << c.power;
  // Clamping covers numbers that are merely out of range. A negative or absent power is refused as
  // a bad payload.
  EXPECT_TRUE(shell_.run_json("power_curve", Json{{"power", -1}}).is_error());
  EXPECT_TRUE(shell_.run_json("power_curve", Json::object()).is_error());
}

// Each case gives one set of inputs and the exact line expected for three miner programs, whose
// flags for server, user and power limit differ.
TEST_F(MiningTables, MinerCommandLines) {
  struct Case {
    std::string pool, address, worker;
    uint32_t power;
    std::string trex, nbminer, gminer;
    uint32_t used;
  };
  // The worker name is trimmed, its inner spaces become underscores, and an empty one turns into
  // "shop". The address goes in untouched, spaces included. At a power of 100 the limit flag is
  // left out altogether; a power of 10 is raised to 40, in the line and in the returned value
  // alike.
  const std::vector<Case> cases = {
      {"p.example:6060", "RAddr", " front desk ", 70,
       "t-rex -a kawpow -o stratum+tcp://p.example:6060 -u RAddr.front_desk -p x --pl 70",
       "nbminer -a kawpow -o stratum+tcp://p.example:6060 -u RAddr.front_desk --power-limit 70",
       "miner --algo kawpow --server p.example:6060 --user RAddr.front_desk --pl 70", 70},
      {"p:1", "RA", "", 100, "t-rex -a kawpow -o stratum+tcp://p:1 -u RA.shop -p x",
       "nbminer -a kawpow -o stratum+tcp://p:1 -u RA.shop", "miner --algo kawpow --server p:1 --user RA.shop", 100},
      {"", " RA ", "w", 10, "t-rex -a kawpow -o stratum+tcp:// -u  RA .w -p x --pl 40",
       "nbminer -a kawpow -o stratum+tcp:// -u  RA .w --power-limit 40", "miner --algo kawpow --server  --user  RA .w --pl 40",
       40},
  };
  for (const Case& c : cases) {
    const Json a = run("miner_command", Json{{"pool", c.pool}, {"address", c.address}, {"worker", c.worker}, {"power", c.power}});
    EXPECT_EQ(a["trex"], c.trex);
    EXPECT_EQ(a["nbminer"], c.nbminer);
    EXPECT_EQ(a["gminer"], c.gminer);
    EXPECT_EQ(a["power"], c.used);
  }
}

TEST_F(MiningTables, FixedLists) {
  const Json presets = run("gpu_presets");
  ASSERT_EQ(presets.size(), 12u);
  EXPECT_EQ(json_write(presets[0]), R"({"name":"RTX 3060","mh":22.0,"watts":115.0})");
  // The last preset is the entry for typing in one's own card, so its figures are zero. It has to
  // stay last in the list.
  EXPECT_EQ(json_write(presets[11]), R"({"name":"직접 입력","mh":0.0,"watts":0.0})");
  EXPECT_EQ(json_write(run("detect_gpu")),
            R"({"chipset":"알 수 없음","can_mine":true,"why":"NVIDIA나 AMD 그래픽카드가 있으면 캘 수 있습니다.","apple_silicon":false})");
  const Json pools = run("known_pools");
  ASSERT_EQ(pools.size(), 4u);
  EXPECT_EQ(pools[0]["name"], "2Miners");
  // Only the port is compared, so a change of the pool's host does not break the test.
  EXPECT_TRUE(pools[0]["url"].get<std::string>().ends_with(":6060"));
  EXPECT_EQ(pools[3]["name"], "Nanopool");
  const Json macs = run("mac_miners");
  ASSERT_EQ(macs.size(), 3u);
  EXPECT_EQ(json_write(macs[2]["what"]), R"("공식 구현. macOS 실행 파일이 있습니다.")");
}

}  // namespace
}  // namespace qs::mining
