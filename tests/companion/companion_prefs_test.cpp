/*
 * Exercises the companion's pure geometry, its settings file, its fixed texts and icons, and the
 * rule that admits a notice. The geometry and notice tests work from tables of numbers, with no
 * window or clock. The file tests run over a data home and follow one path: text put on disk,
 * strict load, change, save, then a look at the files left behind. Notice admission changes the
 * settings passed to it, so the order of calls on one record matters there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record_write.h"
#include "companion/companion_geometry.h"
#include "companion/companion_notices.h"
#include "companion/companion_prefs.h"
#include "support/data_home_test.h"
#include "support/failing_opens.h"

namespace qs::assistant {
namespace {

// The byte-exact form of a default record, in field order and without spaces or a trailing
// newline. The tests compare whole strings against it, so a new or moved field or a changed
// default has to be entered here too.
constexpr const char* kDefaultLine =
    R"({"always_visible":false,"quiet_start":22,"quiet_end":8,"daily_limit":5,"timezone":0,"locale":"ko",)"
    R"("notice_seen":false,"alert_day":-1,"alert_count":0,"muted_day":-1,"size":160,"greeting":true,"sound":false,)"
    R"("reduced":false,"battery":false,"resident_start":false,"simple_window":false,"shortcut":"Alt+Space",)"
    R"("x":null,"y":null})";

TEST(CompanionShape, BubbleLayoutWorkedExamples) {
  struct Case {
    const char* name;
    double mw, mh, a, b;
    bool open;
    double asked;
    Layout want;
  };
  // With b = 100 there is no room for 164 above the bird, so the bubble goes below: y stays 100
  // and bird_top is 0. In "call" the bird itself is first pulled in to 1920 - 194.4 = 1725.6,
  // hence bird_left 1725.6 - 1544 = 181.6. An asked height of 50 is raised to 100.
  const Case cases[] = {
      {"above", 1280, 720, 1000, 500, true, 140, {904, 336, 376, 293.6, 129.6, 96, 164, 360, 140, false}},
      {"below", 1280, 720, 1000, 100, true, 140, {904, 100, 376, 293.6, 129.6, 96, 0, 360, 140, true}},
      {"closed", 1920, 1080, 1800, 900, false, 140, {1725.6, 885.6, 194.4, 194.4, 194.4, 0, 0, 360, 140, false}},
      {"call", 1920, 1080, 1800, 400, true, 220, {1544, 156, 376, 438.4, 194.4, 181.6, 244, 360, 220, false}},
      {"low ask", 1280, 720, 1000, 500, true, 50, {904, 376, 376, 253.6, 129.6, 96, 124, 360, 100, false}},
  };
  for (const Case& c : cases) {
    const Layout l = bubble_layout(0, 0, c.mw, c.mh, c.a, c.b, 160, c.open, c.asked);
    const double got[] = {l.x,         l.y,        l.width,        l.height,       l.bird,
                          l.bird_left, l.bird_top, l.bubble_width, l.bubble_height};
    const double want[] = {c.want.x,         c.want.y,        c.want.width,        c.want.height,       c.want.bird,
                           c.want.bird_left, c.want.bird_top, c.want.bubble_width, c.want.bubble_height};
    // Sums such as 720 * 0.18 are not exact in binary, so the nine lengths are compared with a
    // tolerance; the flag is compared exactly below.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << c.name << " field " << i;
    EXPECT_EQ(l.below, c.want.below) << c.name;
  }
  // A bubble taller than the room is cut to it: 720 - 129.6 - 24.
  EXPECT_NEAR(bubble_layout(0, 0, 1280, 720, 1000, 700, 160, true, 5000).bubble_height, 566.4, 1e-9);
}

TEST(CompanionShape, ClampToWorkAreas) {
  // Both work areas are 40 shorter than 1080, so a 160 window asked for at 5000,5000 lands on 1920
  // - 160 = 1760 and 1040 - 160 = 880.
  const std::vector<WorkArea> one = {{0, 0, 1920, 1040}};
  const std::vector<WorkArea> two = {{0, 0, 1920, 1040}, {1920, 0, 1920, 1040}};
  struct Case {
    int x, y;
    unsigned w, h;
    std::vector<WorkArea> areas;
    // The expected top-left corner. The cost of an area is the squared distance the window has to
    // move to fit in it, and the cheapest area wins. In the corner case both distances are near
    // 2^32, so the sum of their squares does not fit even in 64 unsigned bits. In the last case x
    // = 50 moves by 20 either way, 400 against 400, and the first area gives 30.
    std::pair<int, int> want;
  } cases[] = {
      {5000, 5000, 160, 160, one, {1760, 880}},
      {1900, 100, 160, 160, two, {1920, 100}},  // 20 right costs 400, 140 left costs 19600
      {100, 100, 160, 160, one, {100, 100}},
      {500, 50, 400, 160, {{100, 0, 300, 1040}}, {100, 50}},  // narrower than the window: left edge
      {7, 7, 10, 10, {}, {0, 0}},
      // The farthest corners do not overflow; equal costs keep the first area.
      {-2147483647 - 1, 2147483647, 10, 10, {{2147483000, -2147483647 - 1, 100, 100}}, {2147483000, -2147483558}},
      {50, 0, 10, 10, {{0, 0, 40, 40}, {70, 0, 40, 40}}, {30, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(clamp_to_work_area(c.x, c.y, c.w, c.h, c.areas), c.want) << c.x << "," << c.y;
}

class CompanionPrefsFile : public test::DataHomeTest {};

// A file is taken whole or not at all: one bad value, an unknown shape or too many bytes gives the
// complete default record, never a mix of read and default fields. Keys that are merely absent
// take their defaults.
TEST_F(CompanionPrefsFile, StrictReadGivesWholeDefaults) {
  const std::string defaults = kDefaultLine;
  const std::string big200 = R"({"size":200})";
  struct Case {
    const char* name;
    std::string text;  // empty name "missing": no file
    std::string want;
  };
  // Trailing spaces are legal JSON, so these two texts differ in length alone: 2047 bytes still
  // load and 2048 are refused.
  const std::string pad2047 = big200 + std::string(2047 - big200.size(), ' ');
  const std::string pad2048 = big200 + std::string(2048 - big200.size(), ' ');
  std::string with200 = defaults;
  // The ten characters replaced are exactly "size":160, which leaves the rest of the default line
  // untouched.
  with200.replace(with200.find("\"size\":160"), 10, "\"size\":200");
  // Values just past a limit stand beside the malformed texts because both must end in the same
  // defaults. The array form fills fields by position, so its leading true lands in
  // always_visible; offset 18 in the default line is where that field's false begins. The last row
  // leaves its wanted text empty, which sends it to the field checks in the loop.
  const Case cases[] = {
      {"empty", "", defaults},
      {"only size", big200, with200},
      {"2047 bytes", pad2047, with200},
      {"2048 bytes", pad2048, defaults},
      {"size 150", R"({"size":150})", defaults},
      {"locale fr", R"({"locale":"fr"})", defaults},
      {"timezone 841", R"({"timezone":841})", defaults},
      {"quiet 24", R"({"quiet_start":24})", defaults},
      {"limit 21", R"({"daily_limit":21})", defaults},
      {"shortcut case", R"({"shortcut":"alt+space"})", defaults},
      {"repeated key", R"({"size":200,"size":200})", defaults},
      {"wrong type", R"({"greeting":"yes"})", defaults},
      {"not json", "{", defaults},
      {"array form", R"([true,22,8,5,0,"ko"])", std::string(kDefaultLine).replace(18, 5, "true")},
      {"limits accepted", R"({"timezone":-840,"daily_limit":0,"x":null,"y":-15})", ""},
  };
  // This has to run before the loop, since the first put creates the file and the missing case
  // could not be seen any more.
  EXPECT_EQ(write_record(companion_settings_load()), defaults) << "missing";
  for (const Case& c : cases) {
    put("tavik-companion.json", c.text);
    const Settings s = companion_settings_load();
    // The accepted limits are checked by field. An explicit null for x has to stay unset, while y
    // keeps its negative value, as a monitor may lie above or left of the origin.
    if (c.want.empty()) {
      EXPECT_EQ(s.timezone, -840);
      EXPECT_EQ(s.daily_limit, 0);
      EXPECT_FALSE(s.x.has_value());
      EXPECT_EQ(s.y, std::optional<int32_t>(-15));
    } else {
      EXPECT_EQ(write_record(s), c.want) << c.name;
    }
    EXPECT_EQ(content("tavik-companion.json"), c.text) << c.name << ": a read never rewrites";
  }
}

TEST_F(CompanionPrefsFile, SaveWritesOneCompactLineAndKeepsABadFileAside) {
  // Saving the defaults gives the exact line, and the temporary name is gone afterwards, so a
  // finished save leaves one settings file.
  ASSERT_TRUE(companion_settings_save(companion_settings_default()).ok());
  EXPECT_EQ(content("tavik-companion.json"), kDefaultLine);
  EXPECT_TRUE(companion_settings_saved());
  EXPECT_FALSE(exists("tavik-companion.json.tmp"));

  // Size 150 makes the load refuse the whole file, including its valid sound value. That is why
  // sound is set by hand on the loaded record before it is saved.
  put("tavik-companion.json", R"({"size":150,"sound":true})");
  Settings s = companion_settings_load();
  s.sound = true;
  ASSERT_TRUE(companion_settings_save(s).ok());
  // The save moves the unreadable text aside byte for byte before the new record takes its place,
  // so the owner's old choices can still be recovered by hand.
  EXPECT_EQ(content("tavik-companion.json.bad"), R"({"size":150,"sound":true})") << "what did not load is kept";
  EXPECT_TRUE(companion_settings_load().sound);

  // A data home that cannot be made: the one failure text.
  put("plain", "x");
  // The home is placed beneath "plain", which is a regular file, so no directory can be made there
  // whatever rights the test runs with.
  test::ScopedEnv env("QUORN_DOROD_HOME", path("plain/home").string());
  auto failed = companion_settings_save(s);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), kCompanionFailed);
}

TEST(CompanionWords, PlatformMenuTextsAndIcons) {
  // The argument is the simple-window choice. It turns all four window traits around together and
  // adds the notice that explains why.
  EXPECT_EQ(json_write(record_json(companion_platform(false))),
            R"({"transparent":true,"decorated":false,"top":true,"movable":true,"notice":""})");
  EXPECT_EQ(json_write(record_json(companion_platform(true))),
            R"({"transparent":false,"decorated":true,"top":false,"movable":false,"notice":")" +
                std::string(kSimpleWindowNotice) + "\"}");

  // Row is the menu position, with row 5 holding the product name used as title and tooltip. A
  // locale without its own texts, such as "fr" or an empty one, falls back to English.
  struct Case {
    const char* locale;
    int row;
    const char* want;
  } cases[] = {
      {"ko", 0, "타빅 부르기 / 숨기기"},
      {"en", 1, "Open main window"},
      {"fr", 2, "Startup greeting"},
      {"ja", 3, "ログイン時に起動"},
      {"ja", 4, "終了（注文受付も停止）"},
      {"zh", 4, "退出（也停止接单）"},
      {"ko", 4, "종료 (손님 주문도 멈춥니다)"},
      {"zh", 5, "Quillstone · 塔维克"},
      {"ko", 5, "퀼스톤 · 타빅"},
      {"", 0, "Call / hide Tavik"},
  };
  for (const Case& c : cases) EXPECT_EQ(companion_menu_text(c.row, c.locale), c.want) << c.locale << c.row;

  const auto plain = companion_icon_rgba();
  const auto dotted = companion_notice_icon_rgba();
  ASSERT_EQ(plain.size(), 4096u);
  ASSERT_EQ(dotted.size(), 4096u);
  // Counts the pixels that belong to the dot, so the test also fails if the disc's shape in the
  // loop below is changed by mistake.
  int changed = 0;
  for (int row = 0; row < 32; ++row)
    for (int col = 0; col < 32; ++col) {
      const std::size_t i = (row * 32 + col) * 4;
      // A disc centred on column 26, row 6. The squared distance must stay under 31, so the offset
      // is at most 5 on either axis and the disc spans columns 21 to 31 and rows 1 to 11, ending
      // at the icon's last column.
      const bool in_dot = row <= 11 && col >= 20 && (col - 26) * (col - 26) + (row - 6) * (row - 6) < 31;
      if (in_dot) {
        EXPECT_EQ(std::vector<uint8_t>(dotted.begin() + i, dotted.begin() + i + 4),
                  (std::vector<uint8_t>{237, 99, 69, 255}))
            << row << "," << col;
        ++changed;
      } else {
        // Outside the disc the two icons must match byte for byte, alpha included: the dot is
        // painted over the plain icon, not a separate drawing.
        EXPECT_TRUE(std::equal(plain.begin() + i, plain.begin() + i + 4, dotted.begin() + i)) << row << "," << col;
      }
    }
  EXPECT_EQ(changed, 97) << "the disc's pixels";
}

TEST(CompanionNotices, QuietHoursLimitAndMuteInBothSigns) {
  // Turns a civil UTC time into Unix seconds without the C library's time zone state. Years are
  // counted from March, so the leap day falls at the end of a year and needs no special case.
  const auto at = [](int y, int mo, int d, int h, int mi) {
    // Days from the civil date (UTC).
    const int yy = y - (mo <= 2), era = yy / 400, yoe = yy - era * 400;
    // March is month 0 here, and the 153-over-5 step spreads the 30 and 31 day months. For 1
    // January 1970 it gives (153 * 10 + 2) / 5 = 306.
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years. For 1 January 1970 the sum is 4 * 146097 + 135080
    // - 719468 = 0, as it must be. The widening to int64_t comes before the multiplication by
    // 86400, which would overflow an int.
    return (int64_t(era) * 146097 + doe - 719468) * 86400 + h * 3600 + mi * 60;
  };
  struct Case {
    const char* name;
    // Minutes from local time to UTC, so places east of Greenwich are negative: -540 turns 13:30
    // UTC into 22:30, and 300 turns 02:30 UTC into 21:30 of the day before.
    int32_t timezone;
    // Local hours, with the start included and the end excluded. A start later than the end wraps
    // past midnight, as 22 to 8 does; equal values mean no quiet time at all.
    uint8_t quiet_start, quiet_end;
    int64_t now;
    bool shown;
  } cases[] = {
      {"22:30 in Korea is quiet", -540, 22, 8, at(2026, 12, 18, 13, 30), false},
      {"08:00 in Korea is not", -540, 22, 8, at(2026, 12, 18, 23, 0), true},
      {"07:59 in Korea still is", -540, 22, 8, at(2026, 12, 18, 22, 59), false},
      {"equal bounds: never quiet", -540, 9, 9, at(2026, 12, 18, 0, 0), true},
      {"9 to 17: 16:59 quiet", 0, 9, 17, at(2026, 12, 18, 16, 59), false},
      {"9 to 17: 17:00 free", 0, 9, 17, at(2026, 12, 18, 17, 0), true},
      {"west: 21:30 in New York (02:30 UTC)", 300, 22, 8, at(2026, 12, 19, 2, 30), true},
      {"west: 22:30 in New York (03:30 UTC)", 300, 22, 8, at(2026, 12, 19, 3, 30), false},
  };
  for (const Case& c : cases) {
    // A fresh record per case, because an admitted notice raises the counter and would carry over
    // into the next case.
    Settings s = companion_settings_default();
    s.timezone = c.timezone;
    s.quiet_start = c.quiet_start;
    s.quiet_end = c.quiet_end;
    EXPECT_EQ(companion_notice_admitted(s, c.now), c.shown) << c.name;
  }

  // The daily limit counts per local day; the day turns at local midnight.
  Settings s = companion_settings_default();
  s.timezone = -540;
  // Equal bounds switch quiet hours off, so the refusals below can come from the daily limit or
  // the mute alone.
  s.quiet_start = s.quiet_end = 0;
  const int64_t morning = at(2026, 12, 18, 1, 0);  // 10:00 in Korea
  // The default limit is 5. Each admitted notice is counted at once in the record, and the
  // caller's copy carries that count to the next call.
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(companion_notice_admitted(s, morning)) << i;
    EXPECT_EQ(s.alert_count, i);
  }
  EXPECT_FALSE(companion_notice_admitted(s, morning)) << "the sixth of the day";
  // A refused notice is not counted, so the number stays at the limit and does not run on.
  EXPECT_EQ(s.alert_count, 5);
  EXPECT_FALSE(companion_notice_admitted(s, at(2026, 12, 18, 14, 59))) << "23:59 in Korea, same day";
  // 15:00 UTC plus nine hours is local midnight. The new day number differs from the stored
  // alert_day, so counting restarts and this notice is number 1.
  ASSERT_TRUE(companion_notice_admitted(s, at(2026, 12, 18, 15, 0))) << "00:00 in Korea, next day";
  EXPECT_EQ(s.alert_count, 1);
  EXPECT_EQ(s.alert_day, local_day_number(at(2026, 12, 18, 15, 0), -540));

  // Muted for the local day; no notice at all with a limit of 0.
  s.muted_day = s.alert_day;
  // 14:00 UTC on the 19th is 23:00 in Korea, still the muted day. An hour later the local day
  // number has moved on and the mute no longer matches, without anything having cleared it.
  EXPECT_FALSE(companion_notice_admitted(s, at(2026, 12, 19, 14, 0)));
  EXPECT_TRUE(companion_notice_admitted(s, at(2026, 12, 19, 15, 0)));
  Settings none = companion_settings_default();
  none.daily_limit = 0;
  none.quiet_start = none.quiet_end = 0;
  EXPECT_FALSE(companion_notice_admitted(none, morning));
  // A limit of 0 refuses before the day is stamped, so the record stays as it was.
  EXPECT_EQ(none.alert_day, -1);
}

// A settings file that cannot be opened is not damaged: the save is
// refused and the file stays where it is, not moved aside.
TEST_F(CompanionPrefsFile, AFileThatCannotBeOpenedIsNeitherMovedAsideNorReplaced) {
  put("tavik-companion.json", kDefaultLine);
  // A listing of the data home taken before the failing save, to show that no temporary or
  // set-aside file appears.
  const auto before = files();
  Settings s = companion_settings_default();
  // Makes the record differ from the file, so the later load can tell whether the save was really
  // written.
  s.sound = !s.sound;
  {
    // Lives only for this block; the same save is repeated after it and has to succeed.
    test::FailingOpens full({"tavik-companion.json"});
    EXPECT_EQ(companion_settings_save(s).message(), kCompanionFailed);
    EXPECT_EQ(files(), before);
  }
  ASSERT_TRUE(companion_settings_save(s).ok());
  EXPECT_EQ(companion_settings_load().sound, s.sound);
  // The old file was readable and valid, so replacing it sets nothing aside even after the earlier
  // failure.
  EXPECT_FALSE(exists("tavik-companion.json.bad"));
}

}  // namespace
}  // namespace qs::assistant
