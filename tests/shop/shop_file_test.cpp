/*
 * Exercises the code that reads and writes shop.json in the app's home folder: profile saves,
 * theme, currency, ticket cap and stock write-back. One suite runs the same steps against each
 * state the file can be in, checking that readers fall back to defaults and that each writer
 * either replaces the file or refuses. The other tests look at single rules on a good file, and
 * the last has two threads writing it at once.
 */
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/json.h"
#include "base/record_write.h"
#include "shop/shop_profile.h"
#include "shop/shop_theme.h"
#include "shop/stock_holds.h"
#include "shop/ticket_cap.h"
#include "support/app_test_env.h"
#include "support/json_text.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"

namespace qs::shop {
namespace {

using test::parse;

// put writes the file directly, so it can create contents that a save would not produce, and it
// leaves no backup behind.
class ShopFile : public ::testing::Test {
 protected:
  fs::path file() const { return home_ / "shop.json"; }
  fs::path bak() const { return home_ / "shop.json.bak"; }
  void put(const std::string& text) { std::ofstream(file(), std::ios::trunc) << text; }
  std::string on_disk() const { return test::read_text(file()); }
  Json disk_json() const { return parse(on_disk()); }

  test::TempDir home_{"qs-shop-home"};
  test::ScopedEnv env_{"QUORN_DOROD_HOME", home_.path().string()};
};

// The file states every reader and writer has to survive.
enum class State { Missing, Broken, Array, Unreadable, Folder, NotUtf8 };

// The two write flags differ because a full save brings a whole new profile, while a theme save
// keeps the other members and so must be able to read them first.
struct StateCase {
  State state;
  const char* name;
  bool can_write;       // a writer may replace what is there
  bool theme_writes;    // the theme save goes ahead
  const char* loaded;   // what shop_load answers
};

class ShopFileStates : public ShopFile, public ::testing::WithParamInterface<StateCase> {
 protected:
  // Mode 0 takes away the owner's own read right, a folder takes the place where the file should
  // go, and the byte 0xff cannot occur in UTF-8.
  void make(State s) {
    switch (s) {
      case State::Missing: break;
      case State::Broken: put(R"({"currency":"usd",)"); break;
      case State::Array: put(R"([{"currency":"USD"}])"); break;
      case State::Unreadable:
        put(R"({"currency":"USD","ticket_cap":500})");
        ::chmod(file().c_str(), 0);
        break;
      case State::Folder: fs::create_directory(file()); break;
      case State::NotUtf8: put("{\"name\":\"\xff\",\"currency\":\"USD\"}"); break;
    }
  }
  // Asks the system instead of trusting the mode bits, since root can read a file of mode 0.
  bool unreadable_by_us() const { return ::access(file().c_str(), R_OK) != 0 && fs::is_regular_file(file()); }
};

TEST_P(ShopFileStates, ReadersFallBackAndWritersDoNotClobber) {
  const StateCase& c = GetParam();
  make(c.state);
  // If the file can be read after all, its cap of 500 would count and the expected defaults below
  // would be wrong.
  if (c.state == State::Unreadable && !unreadable_by_us()) GTEST_SKIP() << "running with rights to read any file";

  // The readers go first because the writers further down change the file. An array is loaded as
  // it stands, yet the currency inside it is not found, since the members are looked up on an
  // object.
  EXPECT_EQ(json_write(load_shop_json()), c.loaded);
  EXPECT_EQ(shop_currency(), "KRW");
  EXPECT_EQ(shop_ticket_cap(), 9999u);
  EXPECT_EQ(write_record(load_shop_theme()), R"({"accent":"#3b3f8f","tint":"#fdf1e7"})");

  // A stock write-back finds no menu and leaves the file alone.
  menu_stock_write_back(parse(R"([{"name":"A","stock":1}])"));
  // The write-back must not create a file where there was none.
  EXPECT_EQ(fs::exists(file()), c.state != State::Missing);

  // Only the missing file lets the theme through; contents that are there but cannot be used as a
  // profile are kept and the save is refused.
  auto themed = theme_save("#000000", "#ffffff");
  EXPECT_EQ(themed.ok(), c.theme_writes) << (themed ? "" : themed.message());
  if (!themed) {
    EXPECT_EQ(themed.message(), kUnreadableNotSaved);
  }

  // The full save replaces even broken contents. Only the folder stops it.
  Status saved = save_shop_json(parse(R"({"name":"새 가게"})"));
  EXPECT_EQ(saved.ok(), c.can_write);
  if (!saved) {
    EXPECT_TRUE(saved.message().starts_with(kShopSaveFailedPrefix)) << saved.message();
  }
  // Owner rights are set again before reading back, whatever mode the save left on the file.
  if (c.can_write) {
    ::chmod(file().c_str(), 0600);
    EXPECT_EQ(disk_json()["name"], "새 가게");
  }
}

INSTANTIATE_TEST_SUITE_P(
    States, ShopFileStates,
    ::testing::Values(StateCase{State::Missing, "missing", true, true, "{}"},
                      StateCase{State::Broken, "broken", true, false, "{}"},
                      StateCase{State::Array, "array", true, false, R"([{"currency":"USD"}])"},
                      StateCase{State::Unreadable, "unreadable", true, false, "{}"},
                      StateCase{State::Folder, "folder", false, false, "{}"},
                      StateCase{State::NotUtf8, "not_utf8", true, false, "{}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShopFile, SaveCarriesOverCidsAndIconAndKeepsBak) {
  ASSERT_TRUE(save_shop_json(parse(R"({"name":"A","menu_cid":"QmMenu","icon":"QmIcon","photos_cid":"QmP"})")));
  EXPECT_FALSE(fs::exists(bak())) << "the first save has nothing to keep";
  const std::string first = on_disk();

  // A null menu_cid is filled from the file on disk and the absent icon is added at the end, but
  // the photos_cid sent with the save is kept.
  ASSERT_TRUE(save_shop_json(parse(R"({"menu_cid":null,"name":"B","photos_cid":"QmOwn"})")));
  EXPECT_EQ(json_write(disk_json()), R"({"menu_cid":"QmMenu","name":"B","photos_cid":"QmOwn","icon":"QmIcon"})");
  // The backup is the previous file byte for byte, not the same data written again.
  EXPECT_EQ(test::read_text(bak()), first);
  EXPECT_FALSE(fs::exists(home_ / "shop.json.tmp"));
}

TEST_F(ShopFile, SaveWritesTheIndentedFormByteForByte) {
  ASSERT_TRUE(save_shop_json(parse(R"({"name":"카페","lat":37.0,"menu":[{"name":"A","price":4000}],"hours":{}})")));
  // The number 37.0 keeps its decimal, Korean text is not escaped, the empty object stays on one
  // line and no line break ends the file.
  EXPECT_EQ(on_disk(),
            "{\n  \"name\": \"카페\",\n  \"lat\": 37.0,\n  \"menu\": [\n    {\n      \"name\": \"A\",\n"
            "      \"price\": 4000\n    }\n  ],\n  \"hours\": {}\n}");
}

TEST_F(ShopFile, SaveCarriesStockThatSalesLowered) {
  put(R"({"menu":[{"name":"Bread","stock":3},{"name":"Cake","stock":7}]})");
  // The file on disk acts as the saved menu for the stock_seen rule. Bread was left at the 5 that
  // was shown, so it takes 3 from disk; Cake was changed from 7 to 6, so 6 stands. Tea only loses
  // its stock_seen.
  ASSERT_TRUE(save_shop_json(parse(
      R"({"menu":[{"name":"Bread","stock":5,"stock_seen":5},{"name":"Cake","stock":6,"stock_seen":7},{"name":"Tea","stock_seen":1}]})")));
  EXPECT_EQ(json_write(disk_json()["menu"]),
            R"([{"name":"Bread","stock":3},{"name":"Cake","stock":6},{"name":"Tea"}])");
}

TEST_F(ShopFile, CurrencyAndTicketCap) {
  struct Case {
    const char* profile;
    const char* currency;
    uint32_t cap;
  };
  // Currency codes are upper-cased, which turns ß into SS, and those of four characters or of the
  // wrong type fall back to KRW. The cap must be a JSON integer from 100 to 999999; 99, 1000000,
  // 500.0 and "500" all give 9999.
  const Case cases[] = {
      {R"({"currency":"usd","ticket_cap":100})", "USD", 100},
      {R"({"currency":"KRW ","ticket_cap":99})", "KRW", 9999},
      {R"({"currency":"euro","ticket_cap":999999})", "KRW", 999999},
      {R"({"currency":5,"ticket_cap":1000000})", "KRW", 9999},
      {R"({"currency":"한","ticket_cap":500.0})", "한", 9999},
      {R"({"currency":"usdt","ticket_cap":"500"})", "KRW", 9999},
      {R"({"currency":"ßa","ticket_cap":-5})", "SSA", 9999},
  };
  for (const auto& c : cases) {
    // The file is replaced before each check, so a reader that kept an earlier profile in memory
    // would fail from the second row on.
    put(c.profile);
    EXPECT_EQ(shop_currency(), c.currency) << c.profile;
    EXPECT_EQ(shop_ticket_cap(), c.cap) << c.profile;
  }
}

TEST_F(ShopFile, ThemeReadsOnlyReadableColours) {
  struct Case {
    const char* theme;
    const char* answer;
  };
  // The limits lie between neighbouring greys: as accent #949494 passes and #959595 is too bright,
  // as tint #e8e8e8 passes and #e7e7e7 is too dark. An accepted colour is returned just as it was
  // written, with its spaces and with or without the leading sign.
  const Case cases[] = {
      {R"({"accent":"#ff0000","tint":"#e8e8e8"})", R"({"accent":"#ff0000","tint":"#e8e8e8"})"},
      {R"({"accent":"#959595","tint":"#e7e7e7"})", R"({"accent":"#3b3f8f","tint":"#fdf1e7"})"},
      {R"({"accent":"#949494","tint":"#ffffff"})", R"({"accent":"#949494","tint":"#ffffff"})"},
      {R"({"accent":"3b3f8f","tint":" ##FFFFFF "})", R"({"accent":"3b3f8f","tint":" ##FFFFFF "})"},
      {R"({"accent":"#abc","tint":"white"})", R"({"accent":"#3b3f8f","tint":"#fdf1e7"})"},
      {R"({"accent":5,"tint":null})", R"({"accent":"#3b3f8f","tint":"#fdf1e7"})"},
      {R"("dark")", R"({"accent":"#3b3f8f","tint":"#fdf1e7"})"},
  };
  for (const auto& c : cases) {
    put(std::string(R"({"theme":)") + c.theme + "}");
    EXPECT_EQ(write_record(load_shop_theme()), c.answer) << c.theme;
  }
}

TEST_F(ShopFile, LuminanceUsesBothHalvesOfTheCurve) {
  // Byte 10 is on the straight part, 11 on the power part.
  EXPECT_NEAR(*color_luminance("#0a0a0a"), (10 / 255.0) / 12.92, 1e-12);
  // The sRGB curve changes at 0.04045, which lies between 10 / 255 = 0.0392 and 11 / 255 = 0.0431.
  // For a grey the three channel weights add up to 1, so the luminance is the curve value itself.
  EXPECT_NEAR(*color_luminance("#0b0b0b"), std::pow((11 / 255.0 + 0.055) / 1.055, 2.4), 1e-12);
  EXPECT_NEAR(*color_luminance("#ff0000"), 0.2126, 1e-12);
  // A digit that is not hex and a seventh digit both give no value, rather than a luminance of 0
  // that would look like black.
  EXPECT_FALSE(color_luminance("#gg0000"));
  EXPECT_FALSE(color_luminance("#ff00000"));
}

TEST_F(ShopFile, ThemeSaveChecksAccentFirstAndKeepsOtherMembers) {
  put(R"({"name":"A","theme":{"accent":"#000000"},"menu":[]})");
  const std::string before = on_disk();
  EXPECT_EQ(theme_save("#999999", "#ffffff").message(), kAccentTooBrightText);
  EXPECT_EQ(theme_save("#000000", "#777777").message(), kTintTooDarkText);
  // Both colours are bad here, and only the accent is reported.
  EXPECT_EQ(theme_save("#999999", "#777777").message(), kAccentTooBrightText);
  EXPECT_EQ(on_disk(), before);

  auto saved = theme_save(" #3B3F8F", "#ffffff");
  ASSERT_TRUE(saved) << saved.message();
  EXPECT_EQ(write_record(*saved), R"({"accent":" #3B3F8F","tint":"#ffffff"})");
  // The theme is replaced where it stood, between name and menu, and its leading space is stored
  // as given.
  EXPECT_EQ(json_write(disk_json()), R"({"name":"A","theme":{"accent":" #3B3F8F","tint":"#ffffff"},"menu":[]})");
}

TEST_F(ShopFile, StockWriteBackOnlyChangesDifferingCounts) {
  put(R"({"name":"A","menu":[{"name":"Bread","stock":3},{"name":"Cake","stock":5},)"
      R"({"name":"Pie","stock":2,"group":{}},{"name":"Tea"},{"name":"Bread","stock":3}]})");
  const auto mtime = fs::last_write_time(file());
  // Bread already has this count and 5.0 is not taken as a count, so there is no reason to write.
  // The unchanged file time and the missing backup show that the file was not even rewritten with
  // equal contents.
  menu_stock_write_back(parse(R"([{"name":"Bread","stock":3},{"name":"Cake","stock":5.0}])"));
  EXPECT_EQ(fs::last_write_time(file()), mtime) << "nothing differed, nothing written";
  EXPECT_FALSE(fs::exists(bak()));

  // The first Bread entry wins over the second, and its 1 goes to both Bread items on disk. Pie
  // has a group and Tea has no count of its own, so neither takes the new number.
  menu_stock_write_back(parse(
      R"([{"name":"Bread","stock":1},{"name":"Bread","stock":7},{"name":"Pie","stock":0},{"name":"Tea","stock":4}])"));
  EXPECT_EQ(json_write(disk_json()["menu"]),
            R"([{"name":"Bread","stock":1},{"name":"Cake","stock":5},{"name":"Pie","stock":2,"group":{}},)"
            R"({"name":"Tea"},{"name":"Bread","stock":1}])");
}

TEST_F(ShopFile, SavesAndStockWriteBacksNeverLoseEachOther) {
  put(R"({"name":"v0","menu":[{"name":"Bread","stock":1000}]})");
  constexpr int kRounds = 200;
  // A failed ASSERT inside the lambda only leaves the lambda, so the thread still ends and can be
  // joined.
  std::thread saver([] {
    for (int i = 1; i <= kRounds; ++i) {
      // A save that carries the stock it was shown, as the editor does.
      Json shop = parse(R"({"menu":[{"name":"Bread","stock":0,"stock_seen":0}]})");
      // A new name in each round shows at the end whether a write-back put an older profile over a
      // newer save.
      shop["name"] = "v" + std::to_string(i);
      ASSERT_TRUE(save_shop_json(std::move(shop)));
    }
  });
  for (int i = 1; i <= kRounds; ++i)
    menu_stock_write_back(Json::array({{{"name", "Bread"}, {"stock", 1000 - i}}}));
  // Both writers must be finished before the file is read. However their rounds mixed, the last
  // name is v200 and the stock is 1000 - 200 = 800. If one writer could read the file, wait while
  // the other wrote, and then write its old copy, one of the two values could be out of date.
  saver.join();
  const Json final = disk_json();
  EXPECT_EQ(final["name"], "v" + std::to_string(kRounds));
  EXPECT_EQ(final["menu"][0]["stock"], 1000 - kRounds);
}

}  // namespace
}  // namespace qs::shop
