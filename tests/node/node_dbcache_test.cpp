/*
 * Checks how a dbcache size is suggested from free or total memory, and how that setting is
 * restored or raised in dorod.conf. The advice tests pass memory figures in directly, so their
 * results don't depend on the machine. The file tests run in the fixture's node folder and compare
 * the file's text before and after each call.
 */
#include "base/json.h"
#include "node/node_dbcache.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "support/answer_json.h"
#include "support/file_text.h"
#include "support/node_home_fixture.h"

namespace qs::node {
namespace {

TEST(DbcacheAdvice, SuggestionTable) {
  struct {
    // A measured free_mb takes a quarter of it, rounded down and held within 450 to 4096: 1803
    // gives 450, 1804 gives 451, 20000 gives 4096. Without it the rows follow (total_gb - 4) *
    // 512, held within 512 to 4096, so 11 gives 3584; an unknown total counts as 8.
    std::optional<std::uint64_t> free_mb;
    std::optional<std::uint64_t> total_gb;
    std::int64_t suggest;
  } cases[] = {{1000, 8, 450},   {1803, 8, 450},          {1804, 8, 451},          {8000, 8, 2000},
               {16384, 8, 4096}, {20000, 8, 4096},        {std::nullopt, 4, 512},  {std::nullopt, 0, 512},
               {std::nullopt, 5, 512}, {std::nullopt, 6, 1024}, {std::nullopt, 8, 2048}, {std::nullopt, std::nullopt, 2048},
               {std::nullopt, 11, 3584}, {std::nullopt, 12, 4096}, {std::nullopt, UINT64_MAX, 4096}};
  for (const auto& c : cases)
    EXPECT_EQ(test::answer_json(dbcache_advice_from(c.total_gb, c.free_mb, 450))["suggest"], c.suggest)
        << c.free_mb.value_or(0) << " " << c.total_gb.value_or(0);
}

TEST(DbcacheAdvice, ComparisonsAndTexts) {
  // suggestion 2512 from 10048 MB free
  auto a = [](std::int64_t now, std::uint64_t free) { return test::answer_json(dbcache_advice_from(16, free, now)); };
  // A change counts only when it exceeds 512 MB either way: 2512 - 2000 is exactly 512 and isn't
  // worth it, while 3025 - 2512 is 513 and asks for a lower value.
  EXPECT_EQ(a(2000, 10048)["worth_it"], false);
  EXPECT_EQ(a(2000, 10052)["worth_it"], true);  // 2513
  EXPECT_EQ(a(3025, 10048)["lower"], true);
  EXPECT_EQ(a(3025, 10048)["worth_it"], true);
  EXPECT_EQ(a(3024, 10048)["lower"], false);
  EXPECT_EQ(a(3024, 10048)["worth_it"], false);
  // Subtracting INT64_MIN from the suggestion would overflow a signed 64-bit value, so the
  // comparison has to cope with the extremes.
  EXPECT_EQ(a(INT64_MIN, 10048)["worth_it"], true);
  EXPECT_EQ(a(INT64_MAX, 10048)["lower"], true);

  Json known = test::answer_json(dbcache_advice_from(16, 8000, 450));
  EXPECT_EQ(json_write(known).rfind(
                R"({"memory_gb":16,"measured":true,"free_mb":8000,"now":450,"suggest":2000,"lower":false,"worth_it":true,"why":)",
                0),
            0u);
  EXPECT_EQ(known["why"], "이 컴퓨터 빈 메모리가 약 8000MB 라서 2000MB 로 맞췄습니다. 다 따라잡은 뒤에는 되돌리는 편이 좋습니다 — 계산대 메모리를 노드가 계속 물고 있으면 주문 화면이 느려집니다.");
  Json guess = test::answer_json(dbcache_advice_from(std::nullopt, std::nullopt, 450));
  EXPECT_EQ(guess["memory_gb"], 8u);
  EXPECT_EQ(guess["measured"], false);
  EXPECT_TRUE(guess["free_mb"].is_null());
  EXPECT_EQ(guess["why"], "빈 메모리를 못 읽어서, 이 컴퓨터 전체 메모리(8GB)를 기준으로 2048MB 로 맞췄습니다.");
}

using DbcacheFile = test::NodeHomeTest;

TEST_F(DbcacheFile, RestoreAndBoostKeepTheOtherSettings) {
  auto conf = [&] { return file_text(node() / "dorod.conf"); };
  // No file: nothing to restore, nothing written.
  auto none = test::answer_json(dbcache_restore());
  ASSERT_TRUE(none);
  EXPECT_EQ(json_write(*none), R"({"changed":false,"now":450})");
  EXPECT_FALSE(fs::exists(node() / "dorod.conf"));

  ASSERT_TRUE(write_file_atomic(node() / "dorod.conf", "rpcuser=u\nassetindex=1\ndbcache=451\nprune=550\n"));
  auto back = test::answer_json(dbcache_restore());
  ASSERT_TRUE(back) << back.message();
  EXPECT_EQ(json_write(*back), R"({"changed":true,"from":451,"now":450,"note":"되돌렸습니다. **노드를 껐다 켜야** 적용됩니다."})");
  EXPECT_EQ(conf(), "rpcuser=u\nprune=550\ndbcache=450\nassetindex=1\n");
  // Only values above 450 are restored; -3 is reported as it stands and the file is left alone.
  ASSERT_TRUE(write_file_atomic(node() / "dorod.conf", "dbcache=-3\n"));
  EXPECT_EQ(json_write(*test::answer_json(dbcache_restore())), R"({"changed":false,"now":-3})");

  ASSERT_TRUE(write_file_atomic(node() / "dorod.conf", "rpcuser=u\nupnp=1\n"));
  auto boost = test::answer_json(dbcache_apply_advice());
  ASSERT_TRUE(boost) << boost.message();
  // The advised size depends on the memory of the machine running the test, so the two members are
  // compared with each other and not with a number.
  EXPECT_EQ((*boost)["set"], (*boost)["mb"]);
  const std::string text = conf();
  EXPECT_EQ(text.rfind("rpcuser=u\ndbcache=", 0), 0u) << text;
  EXPECT_NE(text.find("\nupnp=1\n"), std::string::npos);
}

TEST_F(DbcacheFile, WriteFailureIsTheWritersText) {
  ASSERT_TRUE(write_file_atomic(node() / "dorod.conf", "dbcache=4000\n"));
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  // The folder stays readable but takes no new file, so 4000 can be read and its replacement can't
  // be written. Permissions come back before the first assertion, since ASSERT_FALSE returns early
  // and would leave the folder locked.
  fs::permissions(node(), fs::perms::owner_read | fs::perms::owner_exec);
  auto r = test::answer_json(dbcache_restore());
  fs::permissions(node(), fs::perms::owner_all);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message().rfind("쓰지 못했습니다: ", 0), 0u);
  EXPECT_EQ(test::answer_json(dbcache_advice())["now"], 4000);
}

}  // namespace
}  // namespace qs::node
