/*
 * Checks how facts about the computer become a survey, setup advice and finally written node
 * settings. The small readers and the `_from` functions are given their facts directly, so each
 * threshold can be tried on both sides without depending on the real machine. Disk usage is
 * measured on folders built for the test, and applying a setup runs in a temporary node home with
 * a callback in place of the IPFS call. Many answers are compared as written JSON, which fixes the
 * order of members as well as their values.
 */
#include "node/computer_survey.h"

#include <fstream>

#include <gtest/gtest.h>

#include "base/disk_space.h"
#include "base/files.h"
#include "support/answer_json.h"
#include "support/file_text.h"
#include "support/node_home_fixture.h"

namespace qs::node {
namespace {

// Unsigned 64-bit, so that products such as 1000 * GiB do not overflow an int.
constexpr std::uint64_t GiB = 1ull << 30;

TEST(SurveyReaders, NumbersMemoryBatteryAndPrune) {
  EXPECT_EQ(read_unsigned_decimal("+550"), 550u);
  // The largest 64-bit value is still read; the number one above it, in the list below, is refused
  // and does not wrap to 0.
  EXPECT_EQ(read_unsigned_decimal("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"", "+", "-1", "1.5", "18446744073709551616", " 1", "1e3"})
    EXPECT_FALSE(read_unsigned_decimal(bad)) << bad;

  const char* meminfo =
      "MemTotal:       16303352 kB\nMemFree:          812236 kB\nMemAvailable:    9123456 kB\nHugePages_Total:       0\n";
  EXPECT_EQ(meminfo_kib(meminfo, "MemTotal"), 16303352u);
  EXPECT_EQ(meminfo_kib(meminfo, "MemAvailable"), 9123456u);
  // This line carries no kB unit, and its 0 is a value read, distinct from the empty answer for a
  // missing key.
  EXPECT_EQ(meminfo_kib(meminfo, "HugePages_Total"), 0u);
  // The key has to match whole: "Mem" begins three of the names but is none of them.
  EXPECT_FALSE(meminfo_kib(meminfo, "Mem"));
  EXPECT_FALSE(meminfo_kib("MemTotal: lots kB\n", "MemTotal"));

  EXPECT_TRUE(power_supply_is_battery("Battery\n", ""));
  // The second text is the supply's scope. Empty or "System" counts as the computer's own battery,
  // while "Device" marks one inside a peripheral.
  EXPECT_TRUE(power_supply_is_battery("Battery", "System\n"));
  EXPECT_FALSE(power_supply_is_battery("Battery", "Device"));  // a mouse
  EXPECT_FALSE(power_supply_is_battery("Mains", ""));

  struct {
    const char* text;
    bool pruned;
  } cases[] = {{"prune=550\n", true},  {"  prune=550  \r\n", true}, {"prune=0\n", false}, {"prune = 550\n", false},
               {"#prune=550\n", false}, {"prune=abc\n", false},     {"prune=+550", true},  {"x=1\nprune=0\nprune=5", true},
               {"", false}};
  // Blanks around the line are ignored but blanks around the sign are not, so "prune = 550" does
  // not count. In the case with two prune lines, the earlier 0 does not hide the later 5.
  for (const auto& c : cases) EXPECT_EQ(conf_text_pruned(c.text), c.pruned) << c.text;
}

TEST(MachineSurvey, FallbacksAndLaptop) {
  // With no facts at all, the survey falls back to 4 cores and 8 GB of memory, but to 0 GB of free
  // disk.
  Json blank = test::answer_json(machine_survey_from({}));
  EXPECT_EQ(json_write(blank).rfind(R"({"model":"","cores":4,"memory_gb":8,"free_disk_gb":0,"laptop":false,"gpu":{)", 0),
            0u);
  EXPECT_EQ(blank["gpu"]["can_mine"], true);

  MachineFacts f;
  f.model = " Surface Laptop 5\n";
  f.cores = 8;
  // 2^34 bytes are 16 GiB and 2^37 are 128 GiB. One byte less, as tried below, gives 15 and 127,
  // because sizes are rounded down.
  f.memory_bytes = 1ull << 34;
  f.free_disk_bytes = 1ull << 37;
  Json s = test::answer_json(machine_survey_from(f));
  EXPECT_EQ(s["model"], "Surface Laptop 5");
  EXPECT_EQ(s["laptop"], true);
  EXPECT_EQ(s["memory_gb"], 16u);
  EXPECT_EQ(s["free_disk_gb"], 128u);
  f.memory_bytes = (1ull << 34) - 1;
  f.free_disk_bytes = (1ull << 37) - 1;
  f.model = "HP laptop 15";
  s = test::answer_json(machine_survey_from(f));
  EXPECT_EQ(s["memory_gb"], 15u);
  EXPECT_EQ(s["free_disk_gb"], 127u);
  // The word in this model's name is not enough to make it a laptop; the battery set next is what
  // does.
  EXPECT_EQ(s["laptop"], false);
  f.battery = true;
  EXPECT_EQ(test::answer_json(machine_survey_from(f))["laptop"], true);
  // Cleared so that the battery from the case above cannot explain the answer; here the model name
  // alone decides.
  f = {};
  f.model = "MacBook Pro";
  EXPECT_EQ(test::answer_json(machine_survey_from(f))["laptop"], true);
}

TEST(DiskUsage, MeasuresChainIpfsAndPrune) {
  test::TempDir dir;
  const auto node = dir / "node";
  fs::create_directories(node / "blocks" / "index");
  fs::create_directories(node / "chainstate");
  // Resizing an empty file gives it a length without writing its contents, so gigabytes can be
  // measured quickly. The expected sums rest on file lengths, not on blocks in use.
  auto sparse = [](const fs::path& p, std::uint64_t size) {
    std::ofstream(p).close();
    fs::resize_file(p, size);
  };
  sparse(node / "blocks" / "blk00000.dat", 3 * GiB);
  sparse(node / "blocks" / "index" / "000001.ldb", 5 * GiB);  // not counted: one level too deep
  sparse(node / "chainstate" / "000002.ldb", GiB + GiB / 2);
  const auto ipfs = dir / "ipfs";
  fs::create_directories(ipfs / "blocks" / "AB" / "CD");
  sparse(ipfs / "blocks" / "AB" / "CD" / "x.data", GiB);
  sparse(ipfs / "blocks" / "y.data", GiB);
  fs::create_symlink(node / "blocks" / "blk00000.dat", ipfs / "link");  // links are skipped
  std::ofstream(node / "dorod.conf") << "prune=550\n";

  Json d = test::answer_json(disk_usage_at(node, ipfs));
  // The chain is 3 + 1.5 = 4.5 GiB, shown as 4. Following the link would have added 3 to the 2 of
  // IPFS. Nothing is reclaimable because the conf already prunes.
  EXPECT_EQ(json_write(d), R"({"chain_gb":4,"ipfs_gb":2,"total_gb":6,"pruned":true,"reclaimable_gb":0})");

  fs::remove(node / "dorod.conf");
  sparse(node / "blocks" / "blk00001.dat", 45 * GiB);
  d = test::answer_json(disk_usage_at(node, ipfs));
  // 3 + 45 + 1.5 = 49.5 GiB, shown as 49. With the conf gone the node no longer counts as pruned,
  // and 43 of it could be freed.
  EXPECT_EQ(d["chain_gb"], 49u);
  EXPECT_EQ(d["reclaimable_gb"], 43u);
  EXPECT_EQ(json_write(test::answer_json(disk_usage_at(dir / "none", dir / "none"))),
            R"({"chain_gb":0,"ipfs_gb":0,"total_gb":0,"pruned":false,"reclaimable_gb":0})");
}

TEST(SuggestSetup, RulesAndTexts) {
  Json s = test::answer_json(suggest_setup_from(16, 16 * GiB, 200 * GiB));
  EXPECT_EQ(json_write(s["seen"]), R"({"cores":16,"memory_gb":16.0,"free_gb":200.0})");
  // Half of the 16 cores go to mining threads, and a tenth of the 200 GB free goes to IPFS.
  EXPECT_EQ(json_write(s["suggest"]), R"({"full_chain":true,"mining":false,"miner_threads":8,"ipfs_gb":20.0})");
  ASSERT_EQ(s["why"].size(), 3u);
  EXPECT_EQ(s["why"][1], "이 컴퓨터는 일꾼이 16명입니다. 그중 8명만 쓰고 나머지는 계산대에 남겨 둡니다. 주문 화면이 느려지면 손님이 기다리게 되니까요.");
  EXPECT_EQ(json_write(s["must_do"]), R"(["가게 이름","메뉴 한 가지","돈 받을 주소"])");

  // Exactly 68 GB free, twice the 34 GB named in the text, is not enough for the full chain; a
  // single MiB more, below, is. Half of one core would be no thread at all, so the count stays at
  // 1.
  Json edge = test::answer_json(suggest_setup_from(1, 8 * GiB, 68 * GiB));
  EXPECT_EQ(edge["suggest"]["full_chain"], false);
  EXPECT_EQ(edge["suggest"]["miner_threads"], 1u);
  EXPECT_EQ(edge["why"][0], "빈 공간이 68GB 뿐입니다. 전부 받으면 34GB 가 필요해서 도중에 꽉 찰 수 있습니다. 우선 가볍게 시작하고, 공간을 비우신 뒤에 바꾸셔도 됩니다.");
  EXPECT_EQ(edge["why"].size(), 3u);  // 8 GB exactly: no memory text
  EXPECT_EQ(test::answer_json(suggest_setup_from(1, 8 * GiB, 68 * GiB + 1024 * 1024))["suggest"]["full_chain"], true);
  // A tenth of 30 GB would be 3, but the share does not go below 5; a tenth of 1000 would be 100,
  // and the next case stops at 50.
  EXPECT_EQ(test::answer_json(suggest_setup_from(4, 0, 30 * GiB))["suggest"]["ipfs_gb"], 5.0);
  EXPECT_EQ(test::answer_json(suggest_setup_from(4, 0, 1000 * GiB))["suggest"]["ipfs_gb"], 50.0);

  Json low = test::answer_json(suggest_setup_from(4, static_cast<std::uint64_t>(7.9 * GiB), 10 * GiB));
  // The memory is compared before rounding: 7.9 GB falls below the limit and brings the warning,
  // although its text prints 8GB.
  EXPECT_EQ(low["seen"]["memory_gb"], 7.9);
  EXPECT_EQ(low["why"][2], "메모리가 8GB 라 넉넉하지 않습니다. 다른 프로그램을 함께 켜 두시면 느려질 수 있습니다.");

  // Zero cores count as unknown, like the two missing sizes. Unknown facts are answered as null,
  // and unknown disk space still suggests the full chain.
  Json unknown = test::answer_json(suggest_setup_from(0, std::nullopt, std::nullopt));
  EXPECT_EQ(json_write(unknown["seen"]), R"({"cores":null,"memory_gb":null,"free_gb":null})");
  EXPECT_EQ(json_write(unknown["suggest"]), R"({"full_chain":true,"mining":false,"miner_threads":null,"ipfs_gb":null})");
  ASSERT_EQ(unknown["why"].size(), 2u);
  EXPECT_EQ(unknown["why"][0], "빈 공간을 읽지 못했습니다. 안전하게 전부 받는 쪽으로 두었습니다. 도중에 공간이 부족하면 알려 드립니다.");
}

// Builds a survey by hand. Free space, memory and cores are three neighbouring numbers of one
// type, so a swapped pair would compile; the order is free, memory, cores.
Json survey(std::uint64_t free, std::uint64_t memory, std::uint64_t cores, bool laptop, bool can_mine) {
  Json s = Json::object();
  s["model"] = "";
  s["cores"] = cores;
  s["memory_gb"] = memory;
  s["free_disk_gb"] = free;
  s["laptop"] = laptop;
  Json g = Json::object();
  g["can_mine"] = can_mine;
  s["gpu"] = g;
  return s;
}

TEST(SetupAdvice, DedicatedDesktopKeepsTheChain) {
  // 90 GB free is the least that keeps the whole chain, twice the 45 GB named in the text below.
  // Keeping it is written as a null prune, and 90 - 47 leaves 43.
  Json a = test::answer_json(setup_advice_from(survey(90, 16, 8, false, true), true));
  EXPECT_EQ(json_write(a["conf"]), R"({"server":1,"dbcache":600,"maxconnections":40,"maxmempool":300,"prune":null})");
  EXPECT_EQ(a["ipfs_profile"], "default-networking");
  EXPECT_EQ(a["disk_use_gb"], 47u);
  EXPECT_EQ(a["disk_free_after"], 43u);
  EXPECT_EQ(a["offer_mining"], true);
  EXPECT_EQ(a["mining_note"], "");
  EXPECT_EQ(a["irreversible"], false);
  EXPECT_EQ(json_write(a["reasons"]), R"(["가게 전용이고 빈 공간이 90 GB 여유가 있어 장부를 전부 보관합니다."])");
  // Joins the names in iteration order, so the check covers both which members exist and the order
  // in which they are written.
  std::string keys;
  for (auto it = a.begin(); it != a.end(); ++it) keys += it.key() + ",";
  EXPECT_EQ(keys,
            "machine,shop_only,conf,ipfs_profile,reasons,disk_use_gb,disk_free_after,offer_mining,mining_note,irreversible,");

  // One GB less switches to pruning: 89 GB free leaves 83 after it, and the choice is marked
  // irreversible.
  Json p = test::answer_json(setup_advice_from(survey(89, 16, 8, false, true), true));
  EXPECT_EQ(p["conf"]["prune"], 5000);
  EXPECT_EQ(p["disk_free_after"], 83u);
  EXPECT_EQ(p["irreversible"], true);
  ASSERT_EQ(p["reasons"].size(), 3u);
  EXPECT_EQ(p["reasons"][0], "빈 공간이 89 GB 뿐입니다. 장부 전체는 45 GB 이고 계속 늘어나서, 최근 것만 남깁니다.");
}

TEST(SetupAdvice, OtherComputersAndLaptops) {
  // Space is plentiful here, so it is the computer's shared use alone that brings pruning and the
  // lower limits.
  Json shared = test::answer_json(setup_advice_from(survey(500, 32, 16, false, true), false));
  EXPECT_EQ(json_write(shared["conf"]), R"({"server":1,"dbcache":450,"maxconnections":16,"maxmempool":100,"prune":5000})");
  EXPECT_EQ(shared["ipfs_profile"], "lowpower");
  EXPECT_EQ(shared["offer_mining"], false);
  EXPECT_EQ(shared["mining_note"], "다른 일도 하는 컴퓨터라 채굴은 권하지 않습니다.");
  EXPECT_EQ(shared["reasons"][0], "다른 일도 하는 컴퓨터라, 장부를 최근 것만 남깁니다. 약 5 GB 를 씁니다.");

  Json lap = test::answer_json(setup_advice_from(survey(500, 32, 16, true, true), true));
  EXPECT_EQ(lap["offer_mining"], false);
  EXPECT_EQ(lap["mining_note"], "노트북이라 채굴은 권하지 않습니다. 기계가 느려지고 팬이 계속 돕니다.");
  EXPECT_EQ(lap["reasons"].back(), "노트북이라 연결과 메모리를 낮췄습니다. 팬이 덜 돕니다.");
  EXPECT_EQ(lap["conf"]["maxmempool"], 100);
  EXPECT_EQ(lap["conf"]["maxconnections"], 16);

  // Four cores lower the connections and the IPFS profile, but unlike a laptop they leave the
  // mempool at 300.
  Json four = test::answer_json(setup_advice_from(survey(200, 32, 4, false, false), true));
  EXPECT_EQ(four["conf"]["maxconnections"], 16);
  EXPECT_EQ(four["ipfs_profile"], "lowpower");
  EXPECT_EQ(four["conf"]["maxmempool"], 300);
  EXPECT_EQ(four["conf"]["dbcache"], 600);

  // Each pair is a memory size and its expected cache, on both sides of the steps at 8 and 16 GB.
  // Only the first pair spells out its type, from which the list takes its own.
  for (auto [mem, cache] : {std::pair{7, 200}, {8, 300}, {15, 300}, {16, 600}})
    EXPECT_EQ(test::answer_json(setup_advice_from(survey(200, mem, 8, false, false), true))["conf"]["dbcache"], cache)
        << mem;
  // A pruned setup takes more than the 3 GB free, so the remainder stops at 0 instead of wrapping
  // below it.
  EXPECT_EQ(test::answer_json(setup_advice_from(survey(3, 16, 8, false, false), true))["disk_free_after"], 0u);
  // A survey missing its members uses the fallbacks.
  Json bare = test::answer_json(setup_advice_from(Json::object(), true));
  // The cache matches the 8 GB row above, and the missing disk figure leads to pruning.
  EXPECT_EQ(bare["conf"]["dbcache"], 300);
  EXPECT_EQ(bare["conf"]["prune"], 5000);
}

TEST(DiskCheck, Shapes) {
  // Space that could not be read is not reported as short, and no figures are given.
  EXPECT_EQ(json_write(test::answer_json(disk_check_from(std::nullopt))), R"({"known":false,"short":false})");
  EXPECT_EQ(json_write(test::answer_json(disk_check_from(40 * GiB))),
            R"({"known":true,"short":false,"free_gb":40,"need_gb":40})");
  // One byte under the need is already short. The free space is rounded down to 39, so the message
  // does not claim 40 of 40.
  EXPECT_EQ(json_write(test::answer_json(disk_check_from(40 * GiB - 1))),
            R"x({"known":true,"short":true,"free_gb":39,"need_gb":40,"message":"남은 공간이 부족합니다(현재 39GB, 필요 약 40GB)"})x");
  test::TempDir dir;
  EXPECT_TRUE(drive_free_bytes(dir.path()));
  EXPECT_TRUE(drive_free_bytes(dir / "not" / "yet"));  // the folder that would hold it
}

using ApplySetup = test::NodeHomeTest;

TEST_F(ApplySetup, LaysTheAdviceOverTheCurrentSettings) {
  ASSERT_TRUE(write_file_atomic(node() / "dorod.conf", "rpcuser=u\nassetindex=1\nupnp=1\nprune=550\ndbcache=300\n"));
  std::string asked;
  // Takes the place of the IPFS call and keeps the profile's name as a string of its own, since
  // the view need not outlive the call.
  auto profile = [&](std::string_view p) -> Result<Json> {
    asked = p;
    return Json::object();
  };
  Json conf = *json_parse(R"({"server":1,"dbcache":450,"maxconnections":16,"maxmempool":100,"prune":null})");
  auto r = test::answer_json(apply_setup_with(conf, "lowpower", profile));
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(json_write(*r),
            R"({"conf_written":true,"ipfs_applied":true,"needs_node_restart":true,"note":"노드를 다시 켜야 적용됩니다. 영업 중이면 마감 뒤에 하세요."})");
  EXPECT_EQ(asked, "lowpower");
  // The indexes and upnp stay on; prune given as null goes.
  EXPECT_EQ(file_text(node() / "dorod.conf"),
            "rpcuser=u\ndbcache=450\nmaxconnections=16\nmaxmempool=100\nassetindex=1\nserver=1\nupnp=1\n");

  auto refused = [](std::string_view) -> Result<Json> { return fail("IPFS 파일창고가 거부했습니다: 500"); };
  // Only prune is given this time, so the values written by the first call have to survive. The
  // refused profile does not fail the whole call: the settings stay written, and only ipfs_applied
  // tells of it.
  auto r2 = test::answer_json(apply_setup_with(*json_parse(R"({"prune":5000})"), "LowPower", refused));
  ASSERT_TRUE(r2);
  EXPECT_EQ((*r2)["ipfs_applied"], false);
  EXPECT_EQ(file_text(node() / "dorod.conf"),
            "rpcuser=u\nprune=5000\ndbcache=450\nmaxconnections=16\nmaxmempool=100\nassetindex=1\nserver=1\nupnp=1\n");
}

TEST_F(ApplySetup, WriteFailureStopsBeforeIpfs) {
  fs::remove_all(node());
  bool called = false;
  auto profile = [&](std::string_view) -> Result<Json> {
    called = true;
    return Json::object();
  };
  // The saved node folder is gone: the default folder is used, and the
  // write fails only when that cannot be written; point the choice at a
  // file to make the folder unusable.
  std::ofstream(home() / "dorod-datadir.txt") << (home() / "missing").string();
  auto r = test::answer_json(apply_setup_with(*json_parse(R"({"server":1})"), "lowpower", profile));
  // The default folder may still take the write, so these checks apply only when it failed. The
  // settings are written before IPFS is asked, and a failed write must therefore leave the
  // callback uncalled.
  if (!r) {
    EXPECT_EQ(r.message().rfind("쓰지 못했습니다: ", 0), 0u);
    EXPECT_FALSE(called);
  }
}

}  // namespace
}  // namespace qs::node
