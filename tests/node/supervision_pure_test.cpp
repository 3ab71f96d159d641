/*
 * Checks the decisions made while watching over a node: the text for a failed start, chain damage
 * and stalls, the quiet hours for a reindex, the tunnel's paths, and the tail of the node's log.
 * Most tests hand in the clock, lines or hours themselves, so no running node is needed. The stall
 * check remembers earlier calls, so its steps must run in order after a reset. The log tests use
 * real files in the fixture's node folder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <limits>
#include <utility>

#include "node/chain_repair.h"
#include "node/node_log.h"
#include "node/node_start.h"
#include "node/reindex.h"
#include "shop_server/tunnel_status.h"
#include "support/answer_json.h"
#include "support/node_home_fixture.h"

namespace qs::node {
namespace {

TEST(NodeStartText, FailureReasonsInOrder) {
  // This text matches both the mnemonic and the lock reason. The mnemonic one must win, in any
  // letter case, because the fallback text quotes the node's output and could show recovery words.
  EXPECT_EQ(node_start_failure_text("bad MNEMONIC and cannot obtain a lock"),
            "노드가 켜지지 않았습니다. 복구 단어 설정 문제로 보입니다 — 내용은 보안을 위해 옮기지 않습니다.");
  EXPECT_EQ(node_start_failure_text("Error: Cannot obtain a lock on data directory"), std::string(kNodeLockText));
  EXPECT_EQ(node_start_failure_text("Error: -daemon is not supported on this operating system"),
            "이 컴퓨터에서는 노드를 뒤로 돌릴 수 없습니다. 프로그램을 다시 받아 주세요.");
  EXPECT_EQ(node_start_failure_text(""), "노드가 켜지자마자 멈췄습니다. 레이븐 코어가 켜져 있는지 확인해 주세요.");
  EXPECT_EQ(node_start_failure_text("Error: You need to rebuild the database using -reindex-chainstate to change "
                                    "-addressindex.\nPlease restart with -reindex or -reindex-chainstate to recover."),
            std::string(kNodeNeedsReindexText));
  // Of 500 characters the fallback quotes only the first 200.
  std::string long_text(500, 'x');
  EXPECT_EQ(node_start_failure_text(long_text), "노드가 켜지지 않았습니다: " + std::string(200, 'x'));
  // "mnemonic" further on than the text kept: nothing of it is quoted.
  EXPECT_EQ(node_start_failure_text(long_text, true),
            "노드가 켜지지 않았습니다. 복구 단어 설정 문제로 보입니다 — 내용은 보안을 위해 옮기지 않습니다.");
}

TEST(ChainRepair, BrokenWhenNoProgressAfterCorruption) {
  // Corruption counts only if no UpdateTip line follows it; a later one shows that the chain moved
  // on.
  EXPECT_TRUE(chain_broken_in({"UpdateTip a", "Corrupted block database detected"}));
  EXPECT_FALSE(chain_broken_in({"Corrupted block database detected", "UpdateTip b"}));
  EXPECT_TRUE(chain_broken_in({"Corrupted block database detected"}));
  EXPECT_FALSE(chain_broken_in({"UpdateTip"}));
  EXPECT_FALSE(chain_broken_in({}));
  EXPECT_TRUE(chain_broken_in({"LoadBlockIndexDB Corrupted block database detected"}));
}

TEST(ChainRepair, StallMemory) {
  // The stall check keeps its last heights between calls, so samples left from elsewhere would
  // change the rate and the quiet time.
  reset_sync_memory();
  auto at = [](std::int64_t now, std::int64_t blocks) {
    Json info = Json::object();
    info["blocks"] = blocks;
    return test::answer_json(sync_stalled_at(now, Result<Json>(info)));
  };
  Json first = at(1000, 1000);
  EXPECT_EQ(first["stalled"], false);
  EXPECT_EQ(first["quiet_min"], 0);
  // 50 blocks in 10 seconds still gives 0.0, as no rate is reported that early. At 1030 the rate
  // is 5.0, from 150 blocks in 30 seconds.
  EXPECT_EQ(at(1010, 1050)["rate"], 0.0);
  EXPECT_EQ(at(1030, 1150)["rate"], 5.0);
  // Quiet time runs from 1030, when the height last changed: 599 seconds is no stall, 600 is one
  // and reads as 10 minutes.
  EXPECT_EQ(at(1030 + 599, 1150)["stalled"], false);
  Json stalled = at(1030 + 600, 1150);
  EXPECT_EQ(stalled["stalled"], true);
  EXPECT_EQ(stalled["quiet_min"], 10);
  Json frac = Json::object();
  // A block count that isn't a whole number makes the state unknown; it isn't rounded.
  frac["blocks"] = 2.5;
  EXPECT_EQ(test::answer_json(sync_stalled_at(5000, Result<Json>(frac)))["known"], false);
}

Json every_day(const char* open, const char* close) {
  Json h = Json::object();
  for (int d = 0; d < 7; ++d) h[std::to_string(d)] = Json{{"open", open}, {"close", close}};
  return h;
}

TEST(ReindexWindow, Kinds) {
  EXPECT_EQ(test::answer_json(reindex_window_for(Json::object(), 0, 540, false))["kind"], "no_hours");
  Json bad = every_day("09:00", "18:00");
  // One day without a closing time spoils the whole week's hours.
  bad["3"].erase("close");
  EXPECT_EQ(test::answer_json(reindex_window_for(bad, 0, 540, true))["kind"], "bad_hours");
  EXPECT_EQ(test::answer_json(reindex_window_for(every_day("00:00", "24:00"), 0, 540, false))["kind"], "always_open");
  // Closed from 01:00 to 06:00 is only 300 minutes, too short to offer, so it counts as always
  // open. The 360 minutes further down are offered, but marked tight.
  EXPECT_EQ(test::answer_json(reindex_window_for(every_day("06:00", "01:00"), 0, 540, false))["kind"], "always_open");
  // Clock 0 with an offset of 540 minutes is 09:00 local. Closing at 22:00 is 780 minutes away,
  // and 660 minutes then remain until opening.
  Json w = test::answer_json(reindex_window_for(every_day("09:00", "22:00"), 0, 540, false));
  EXPECT_EQ(w["kind"], "window");
  EXPECT_EQ(w["starts_in_min"], 780);
  EXPECT_EQ(w["window_min"], 660);
  EXPECT_EQ(w["tight"], false);
  // 14:00 UTC is 23:00 local, already closed, so the window starts now and has 600 minutes left
  // until 09:00.
  Json night = test::answer_json(reindex_window_for(every_day("09:00", "22:00"), 14 * 3600, 540, false));
  EXPECT_EQ(night["starts_in_min"], 0);
  EXPECT_EQ(night["window_min"], 600);
  Json tight = test::answer_json(reindex_window_for(every_day("09:00", "03:00"), 0, 540, false));
  EXPECT_EQ(tight["window_min"], 360);
  EXPECT_EQ(tight["tight"], true);
  // Clocks and offsets far outside real ones still land on the same minute
  // of the week as their small equivalents.
  constexpr std::int64_t kWeek = 10080, kMax = std::numeric_limits<std::int64_t>::max(),
                         kMin = std::numeric_limits<std::int64_t>::min();
  for (auto [now, tz] : {std::pair{kMax, kMax}, std::pair{kMin, kMin}, std::pair{kMax, kMin}, std::pair{kMin, kMax}}) {
    // Both parts are reduced to a week before they are added, as now / 60 + tz would overflow with
    // tz at kMax. Division and % round toward zero, so the kMin cases stay negative and cover
    // negative clocks too.
    const std::int64_t small_now = (now / 60) % kWeek * 60, small_tz = tz % kWeek;
    EXPECT_EQ(test::answer_json(reindex_window_for(every_day("09:00", "22:00"), now, tz, false)),
              test::answer_json(reindex_window_for(every_day("09:00", "22:00"), small_now, small_tz, false)))
        << now << " " << tz;
  }
  // Each side of the single colon may have spaces, one digit or one sign, and the value decides:
  // "-0:00" is 0 but "-1:00" is refused. Hour 24 is taken only with zero minutes, as the 1440 that
  // ends a day.
  const std::pair<const char*, std::optional<std::int64_t>> clock_texts[] = {
      {" 9:00 ", 540},   {"09:30", 570},        {"9:5", 545},         {" 7 : 05 ", 425},   {"24:00", 1440},
      {"0:00", 0},       {"23:59", 1439},       {"+8:+00", 480},      {"-0:00", 0},        {"24:01", std::nullopt},
      {"25:00", std::nullopt}, {"9:60", std::nullopt}, {"23:60", std::nullopt}, {"-1:00", std::nullopt},
      {"12:3a", std::nullopt}, {"12", std::nullopt},   {"12:30:00", std::nullopt}, {":30", std::nullopt},
      {"12:", std::nullopt},   {"+:00", std::nullopt}, {"--5:00", std::nullopt},   {"+-5:00", std::nullopt},
      {"5:--1", std::nullopt}, {"99999999999999999999:00", std::nullopt},
  };
  for (const auto& [text, minutes] : clock_texts) EXPECT_EQ(parse_clock_minutes(text), minutes) << text;
}

TEST(TunnelStatus, PathsAndClientPlaces) {
  EXPECT_EQ(shop_server::url_path_or_root("/shop?a=1"), "/shop?a=1");
  // Characters that aren't allowed are dropped, not escaped, so this path shrinks to "/" and "/a
  // b" becomes "/ab". A text without a leading slash becomes the root, and long paths are cut to
  // 200 characters.
  EXPECT_EQ(shop_server::url_path_or_root("/가게"), "/");
  EXPECT_EQ(shop_server::url_path_or_root("shop"), "/");
  EXPECT_EQ(shop_server::url_path_or_root(""), "/");
  EXPECT_EQ(shop_server::url_path_or_root("/a b"), "/ab");
  EXPECT_EQ(shop_server::url_path_or_root("/" + std::string(499, 'a')).size(), 200u);
  Json st = test::answer_json(shop_server::tunnel_state_with(std::nullopt));
  EXPECT_EQ(st["installed"], false);
  EXPECT_EQ(st["how"], "받기");
  EXPECT_TRUE(st["path"].is_null());
}

class NodeLogTail : public test::NodeHomeTest {};

TEST_F(NodeLogTail, MasksAndKeepsLastLines) {
  EXPECT_EQ(test::answer_json(node_log_tail())["why"], "노드 기록 파일을 찾지 못했습니다.");
  {
    std::ofstream f(node() / "debug.log", std::ios::binary);
    for (int i = 0; i < 50; ++i) f << "line " << i << "\r\n";
    f << "set MnEmOnIc words\n";
  }
  Json t = test::answer_json(node_log_tail());
  ASSERT_EQ(t["ok"], true);
  ASSERT_EQ(t["lines"].size(), 40u);
  EXPECT_EQ(t["lines"][0], "line 11");
  EXPECT_EQ(t["lines"][39], std::string(kMaskedLogLine));
  EXPECT_EQ(t["size_mb"], 0.0);
}

// The tail reads the window as it stood when the size was taken, however
// fast the log grows meanwhile: with 8 KiB lines at most three of them
// (parts included) fit in the window.
TEST_F(NodeLogTail, GrowingLogReadsOnlyTheWindow) {
  // With its newline each line is exactly 8192 bytes.
  const std::string line(8191, 'x');
  { std::ofstream(node() / "debug.log", std::ios::binary) << line << "\n"; }
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::ofstream f(node() / "debug.log", std::ios::binary | std::ios::app);
    // The count bounds the file at about 160 MB if stop comes late, and the flush makes each line
    // visible to the reader at once.
    for (int i = 0; i < 20000 && !stop; ++i) f << line << "\n" << std::flush;
  });
  for (int i = 0; i < 50; ++i) {
    Json t = test::answer_json(node_log_tail());
    ASSERT_EQ(t["ok"], true);
    EXPECT_LE(t["lines"].size(), 3u);
  }
  // Set before the join, which would otherwise wait for the writer to finish all its lines.
  stop = true;
  writer.join();
}

}  // namespace
}  // namespace qs::node
