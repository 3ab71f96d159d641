/*
 * Tests a small floating window: its settings file, the commands that show and change it, the tray
 * badge and submenu tied to it, and its snapping to screen edges. The MiniWindow fixture joins a
 * command registry to a headless shell, so a call runs through the registered handler and the
 * tests read the outcome from the file, the window state and the recorded events. Settings live
 * both in the data home and in the running shell's state, so a test that rewrites the file and
 * keeps the same shell must refresh the copy in memory. The snapping table needs no shell.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/files.h"
#include "base/json.h"
#include "base/record_write.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "display/display_commands.h"
#include "display/mini_menu.h"
#include "display/mini_window.h"
#include "home/app_lock.h"
#include "platform/headless_shell.h"
#include "support/data_home_test.h"
#include "support/failing_opens.h"
#include "support/waiting.h"

namespace qs::display {
namespace {

// The default settings as the writer puts them out. Tests compare the whole text, so a new field,
// another default or another field order in MiniSettings must be carried over here.
constexpr const char* kMiniDefaults =
    R"({"size":"m","on_top":true,"mask":true,"capture_guard":true,"sound":false,"os_notify":true,"need":1,"tz":0,)"
    R"("locale":"ko","open":false,"x":null,"y":null,"snap":true})";

// SetUp readies the monitor and the commands but leaves setup_mini_window to the tests, because
// some of them must first place a settings file or make its opening fail.
class MiniWindow : public test::DataHomeTest {
 protected:
  void SetUp() override {
    // One monitor at scale 1.0 whose work area is 40 shorter than the screen. The positions
    // expected below are worked out from that 1920 by 1040 area.
    shell_.set_monitors_for_tests({MonitorInfo{"m", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true}});
    auto registry = std::make_shared<Registry>();
    display_subsystem().register_commands(*registry);
    shell_.set_command_handler(make_invoke_handler(registry));
  }
  // The probe is set through a free function and not on the shell, so one left in place would make
  // later tests run as locked.
  void TearDown() override { set_app_lock_probe(nullptr); }
  // Waits for the answer, so a test can check files and window state on the next line. The
  // caller's window defaults to "main"; pass kMiniWindow to call as the mini window itself.
  InvokeAnswer call(std::string_view command, Json payload, std::string_view from = "main") {
    return shell_.invoke(from, command, std::move(payload)).wait();
  }
  HeadlessShell shell_;
};

// A file that fails a check gives the full defaults, and reading does not rewrite it, so the
// rejected text must still be there afterwards.
TEST_F(MiniWindow, StrictFileReadAndDefaults) {
  EXPECT_EQ(write_record(load_mini_settings()), kMiniDefaults) << "missing";
  ASSERT_TRUE(write_mini_settings(MiniSettings{}).ok());
  EXPECT_EQ(content("mini-window.json"), kMiniDefaults);
  const std::string xs = R"({"size":"xs","x":100,"y":null})";
  // Refused here are an unknown size or language, need at 0 and at 13, tz at 841, a repeated key
  // and a key the settings do not have.
  for (const char* bad : {R"({"size":"xl"})", R"({"need":0})", R"({"need":13})", R"({"tz":841})",
                          R"({"locale":"fr"})", R"({"snap":true,"snap":true})", R"({"volume":1})"}) {
    put("mini-window.json", bad);
    EXPECT_EQ(write_record(load_mini_settings()), kMiniDefaults) << bad;
    EXPECT_EQ(content("mini-window.json"), bad);
  }
  // Trailing spaces are valid JSON, so padding changes nothing but the length: 2047 bytes are
  // read, while the same content at 2048 bytes gives the defaults.
  put("mini-window.json", xs + std::string(2047 - xs.size(), ' '));
  const MiniSettings read = load_mini_settings();
  EXPECT_EQ(read.size, "xs");
  EXPECT_EQ(read.x, std::optional<int32_t>(100));
  EXPECT_FALSE(read.y.has_value());
  put("mini-window.json", xs + std::string(2048 - xs.size(), ' '));
  EXPECT_EQ(load_mini_settings().size, "m");
  // The array form: the fields in their order, the missing ones defaulted.
  put("mini-window.json", R"(["s",false,false,true,true,false,3,540,"en"])");
  EXPECT_EQ(write_record(load_mini_settings()),
            R"({"size":"s","on_top":false,"mask":false,"capture_guard":true,"sound":true,"os_notify":false,"need":3,)"
            R"("tz":540,"locale":"en","open":false,"x":null,"y":null,"snap":true})");
  // The settings have thirteen fields, so a fourteenth array element is refused, and so is text
  // after the closing brace.
  for (const char* bad : {R"(["s",false,false,true,true,false,3,540,"en",false,null,null,true,1])",
                          R"({"size":"s"} x)"}) {
    put("mini-window.json", bad);
    EXPECT_EQ(write_record(load_mini_settings()), kMiniDefaults) << bad;
  }
}

// A settings file there but not read at start: the window runs on the
// defaults and no save replaces the file; once it reads, the settings in
// force are its own and a change is made on them.
TEST_F(MiniWindow, AFileUnreadAtStartIsTakenUpOnceItReads) {
  const std::string stored = R"({"size":"l","need":5})";
  put("mini-window.json", stored);
  {
    // Opens of the settings file fail until this scope ends, which covers both the setup and the
    // first attempt to change a setting.
    test::FailingOpens full({"mini-window.json"});
    setup_mini_window(shell_);
    EXPECT_EQ(mini_prefs(shell_).size, MiniSettings{}.size);
    // Saving now would write the defaults plus sound and lose the stored size "l" and need 5, so
    // the command refuses instead.
    const auto refused = call("mini_set", Json{{"prefs", Json{{"sound", true}}}});
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error, kUnreadableNotSaved);
  }
  EXPECT_EQ(content("mini-window.json"), stored);
  // No second setup is run: the command itself picks up the file that now opens, then applies
  // sound on top of it.
  ASSERT_FALSE(call("mini_set", Json{{"prefs", Json{{"sound", true}}}}).is_error());
  const MiniSettings now = load_mini_settings();
  EXPECT_EQ(now.size, "l");
  EXPECT_EQ(now.need, 5);
  EXPECT_TRUE(now.sound);
}

// Takes one window through showing, changing, locking, closing and a restart. Later steps build on
// the settings saved by earlier ones, so their order matters.
TEST_F(MiniWindow, SetShowAndTheLockRule) {
  setup_mini_window(shell_);
  EXPECT_FALSE(shell_.window(kMiniWindow)) << "not open at the last save";

  // Shown at the default place: 24 from the right, 48 from the top.
  ASSERT_FALSE(call("mini_show", Json{{"visible", true}}).is_error());
  auto st = shell_.window_state(kMiniWindow);
  ASSERT_TRUE(st.ok());
  EXPECT_TRUE(st->visible);
  // The "m" window is 300 wide, so x is 1920 - 300 - 24 = 1596.
  EXPECT_EQ(st->outer_position, (PhysicalPoint{1596, 48}));
  EXPECT_EQ(st->outer_size, (PhysicalSize{300, 140}));
  EXPECT_TRUE(st->always_on_top);
  EXPECT_TRUE(load_mini_settings().open);
  // It draws its first picture at once, and a new one after every change.
  auto snapshots = [&] {
    int n = 0;
    for (const auto& e : shell_.events(kMiniWindow)) n += e.event == "mini-snapshot" ? 1 : 0;
    return n;
  };
  EXPECT_EQ(snapshots(), 1);

  // The region is dropped from the locale, so "en-GB" is kept as "en". The answer leaves out tz,
  // open, x and y and adds os_notify_supported.
  auto set = call("mini_set", Json{{"prefs", Json{{"size", "l"}, {"locale", "en-GB"}, {"need", 3}}}});
  ASSERT_FALSE(set.is_error()) << set.error;
  EXPECT_EQ(json_write(set.value),
            R"({"settings":{"size":"l","on_top":true,"snap":true,"mask":true,"capture_guard":true,"sound":false,)"
            R"("os_notify":true,"need":3,"locale":"en","os_notify_supported":true}})");
  // Growing to 360 at x 1596 would end at 1956, past the right edge at 1920, so the window moves
  // left to 1920 - 360 = 1560.
  EXPECT_EQ(shell_.window_state(kMiniWindow)->outer_size, (PhysicalSize{360, 260}));
  EXPECT_EQ(shell_.window_state(kMiniWindow)->outer_position, (PhysicalPoint{1560, 48})) << "kept on the screen";
  EXPECT_EQ(snapshots(), 2);
  // Size names are case-sensitive. A refused change saves nothing, so the size stays "l".
  for (const char* bad : {R"({"size":"XL"})", R"({"need":0})"}) {
    auto refused = call("mini_set", Json{{"prefs", *json_parse(bad)}});
    ASSERT_TRUE(refused.is_error()) << bad;
    EXPECT_EQ(refused.error, kMiniFailed);
  }
  EXPECT_EQ(load_mini_settings().size, "l");
  // An unmatched locale is not an error: "EN" in capitals falls back to "ko", replacing the "en"
  // set above.
  EXPECT_EQ(call("mini_set", Json{{"prefs", Json{{"locale", "EN"}}}}).value["settings"]["locale"], "ko");

  // Locked: neither protection may be turned off; turning on always may.
  set_app_lock_probe([] { return true; });
  // The change is refused as a whole: sound alone would be allowed, but it is not saved when it
  // arrives together with a forbidden mask change.
  EXPECT_EQ(call("mini_set", Json{{"prefs", Json{{"mask", false}, {"sound", true}}}}).error, kMiniLockedText);
  // The mini window gets no exemption when it makes the call itself.
  EXPECT_EQ(call("mini_set", Json{{"prefs", Json{{"capture_guard", false}}}}, kMiniWindow).error, kMiniLockedText);
  EXPECT_FALSE(load_mini_settings().sound) << "nothing saved";
  set_app_lock_probe(nullptr);
  ASSERT_FALSE(call("mini_set", Json{{"prefs", Json{{"mask", false}}}}).is_error());
  set_app_lock_probe([] { return true; });
  // The rule looks at the change and not at the value asked for: mask was turned off while
  // unlocked, so asking for off again takes no protection away.
  EXPECT_FALSE(call("mini_set", Json{{"prefs", Json{{"mask", false}}}}).is_error()) << "already off";
  EXPECT_FALSE(call("mini_set", Json{{"prefs", Json{{"mask", true}}}}).is_error());
  set_app_lock_probe(nullptr);

  // A close request hides it and it does not come back at the next start.
  ASSERT_TRUE(shell_.close_window(kMiniWindow).ok());
  EXPECT_TRUE(shell_.window(kMiniWindow));
  EXPECT_FALSE(shell_.window(kMiniWindow)->visible);
  EXPECT_FALSE(load_mini_settings().open);

  // A saved place is used as far as the screen allows.
  MiniSettings s = load_mini_settings();
  // The "l" window is 260 high, so y 5000 is pulled up to 1040 - 260 = 780, while x 100 fits and
  // is kept.
  s.x = 100;
  s.y = 5000;
  s.open = true;
  ASSERT_TRUE(write_mini_settings(s).ok());
  // A second shell over the same data home stands for a restart: it shares the files but none of
  // the first shell's state.
  HeadlessShell again;
  again.set_monitors_for_tests({MonitorInfo{"m", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true}});
  setup_mini_window(again);
  ASSERT_TRUE(again.window(kMiniWindow) && again.window(kMiniWindow)->visible);
  EXPECT_EQ(again.window_state(kMiniWindow)->outer_position, (PhysicalPoint{100, 780}));
}

}  // namespace
}  // namespace qs::display

namespace qs::display {
namespace {

// The tray title stops at 99 and is empty for zero, while the tooltip gives the full count, as
// with 150. The tooltip language follows the mini window's locale.
TEST_F(MiniWindow, TrayBadgeAndSeen) {
  setup_mini_window(shell_);
  TraySpec tray;
  tray.id = "main";
  ASSERT_TRUE(shell_.tray_create(tray).ok());
  struct Case {
    const char* display;  // display-mode.json
    const char* mini;     // mini-window.json
    std::uint64_t count;
    const char* title;
    const char* tooltip;
  } cases[] = {
      {"{}", "{}", 150, "99", "퀼스톤 · 타빅 · 새 소식 150"},
      {"{}", R"({"locale":"en"})", 3, "3", "Quillstone · Tavik · 3 new"},
      {"{}", "{}", 0, "", "퀼스톤 · 타빅"},
      {R"({"tray_text":"balance"})", "{}", 7, "keep", "퀼스톤 · 타빅 · 새 소식 7"},
      {R"({"tray_text":"none"})", "{}", 7, "keep", "퀼스톤 · 타빅 · 새 소식 7"},
  };
  for (const Case& c : cases) {
    put("display-mode.json", c.display);
    put("mini-window.json", c.mini);
    {
      auto mini = shell_.state().get<Mini>();
      // The file was replaced behind the running window, so its copy in memory is reloaded by
      // hand, under the mutex that guards it.
      std::lock_guard lock(mini->prefs_mu);
      mini->prefs = load_mini_settings();
    }
    // A marker title: if "keep" is still there afterwards, the badge left the title alone, as it
    // must when tray_text is "balance" or "none". The tooltip is updated even then.
    ASSERT_TRUE(shell_.tray_set_title("main", "keep").ok());
    update_tray_badge(shell_, c.count);
    EXPECT_EQ(shell_.tray("main")->title, c.title) << c.count;
    EXPECT_EQ(shell_.tray("main")->tooltip, c.tooltip) << c.count;
  }
  put("display-mode.json", "{}");
  {
    auto mini = shell_.state().get<Mini>();
    std::lock_guard lock(mini->watch_mu);
    mini->unseen = 4;
  }
  ASSERT_TRUE(show_mini_window(shell_).ok());
  // Drops the snapshot sent on showing, so the single event counted below is the one mini_seen
  // causes.
  shell_.clear_events();
  ASSERT_FALSE(call("mini_seen", Json::object(), kMiniWindow).is_error());
  EXPECT_EQ(shell_.state().get<Mini>()->unseen, 0u);
  EXPECT_EQ(shell_.tray("main")->title, "");
  ASSERT_EQ(shell_.events(kMiniWindow).size(), 1u);
  EXPECT_EQ(shell_.events(kMiniWindow)[0].payload["unseen"], 0) << "the window sees the count go";
}

// Reach is measured to the snapped position, margin included, and not to the bare edge. With reach
// 36 and margin 12, x 40 is 28 away from 12 and snaps; with 24 and 8 it is 32 away from 8 and
// stays.
TEST(MiniSnap, EdgesWithinReach) {
  const std::vector<assistant::WorkArea> one = {{0, 0, 1920, 1040}};
  const std::vector<assistant::WorkArea> two = {{0, 0, 1920, 1040}, {1920, 0, 1920, 1040}};
  // The window is 300 by 140 in each case. Bottom right: the targets are 1920 - 300 - 8 = 1612 and
  // 1040 - 140 - 8 = 892, both 12 away. Narrow: left target 8 and right target 12 are both 2 away
  // from x 10, and left wins.
  struct Case {
    const char* name;
    int x, y;
    std::vector<assistant::WorkArea> areas;
    int reach, margin;
    std::pair<int, int> want;
  } cases[] = {
      {"20 from the left snaps to 8", 20, 500, one, 24, 8, {8, 500}},
      {"40 from the left stays", 40, 500, one, 24, 8, {40, 500}},
      {"scale 1.5: 36 reach, 12 margin", 40, 500, one, 36, 12, {12, 500}},
      {"bottom right", 1600, 880, one, 24, 8, {1612, 892}},
      {"centre nearer the second area", 1700, 10, two, 24, 8, {1700, 8}},
      {"centre in the second", 1930, 10, two, 24, 8, {1928, 8}},
      {"no areas", 3, 4, {}, 24, 8, {3, 4}},
      {"narrow: left before right", 10, 10, {{0, 0, 320, 1040}}, 24, 8, {8, 8}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(snap_to_work_area(c.x, c.y, 300, 140, c.areas, c.reach, c.margin), c.want) << c.name;
}

// The same fixture under another name, so the menu tests form their own suite.
class MiniMenu : public MiniWindow {};

TEST_F(MiniMenu, TheTraySubmenuActsOnTheWindow) {
  setup_mini_window(shell_);
  auto sub = build_mini_menu(shell_);
  ASSERT_TRUE(sub.ok());
  std::vector<std::string> ids;
  for (const MenuEntry& e : sub->children) ids.push_back(e.id + ":" + e.text);
  EXPECT_EQ(ids, (std::vector<std::string>{"mini-toggle:미니 창 열기", "mini-sep:", "mini-size-s:작게 (한 줄)",
                                           "mini-size-m:보통", "mini-size-l:크게", "mini-top:항상 위에",
                                           "mini-mask:금액 가리기", "mini-snap:가장자리에 붙이기",
                                           "mini-corner:구석으로 보내기"}));
  EXPECT_EQ(sub->children.back().children.size(), 4u);
  TraySpec tray;
  tray.id = "main";
  // The submenu must be the tray's first entry, because the lookup below searches menu[0].
  tray.menu = {*sub};
  ASSERT_TRUE(shell_.tray_create(tray).ok());
  // Reads the tray afresh on each call, so it sees marks and texts changed since. An unknown id
  // gives a blank entry, which fails a text check instead of crashing.
  auto entry = [&](std::string_view id) {
    const TraySpec now = *shell_.tray("main");
    for (const MenuEntry& e : now.menu[0].children)
      if (e.id == id) return e;
    return MenuEntry{};
  };

  handle_mini_menu(shell_, "mini-toggle");
  EXPECT_TRUE(mini_window_visible(shell_));
  EXPECT_EQ(entry("mini-toggle").text, "미니 창 닫기");
  // Corners keep a gap of 16: bottom right is 1920 - 300 - 16 = 1604 and 1040 - 140 - 16 = 884.
  handle_mini_menu(shell_, "mini-corner-tl");
  EXPECT_EQ(shell_.window_state(kMiniWindow)->outer_position, (PhysicalPoint{16, 16}));
  handle_mini_menu(shell_, "mini-corner-br");
  EXPECT_EQ(shell_.window_state(kMiniWindow)->outer_position, (PhysicalPoint{1604, 884}));
  // An unknown corner suffix falls back to the top right.
  handle_mini_menu(shell_, "mini-corner-zz");
  EXPECT_EQ(shell_.window_state(kMiniWindow)->outer_position, (PhysicalPoint{1604, 16}));
  handle_mini_menu(shell_, "mini-size-s");
  EXPECT_EQ(load_mini_settings().size, "s");
  // The settings file accepts "xs", but the menu handler takes just the sizes it lists, so the
  // stored "s" stays.
  handle_mini_menu(shell_, "mini-size-xs");
  EXPECT_EQ(load_mini_settings().size, "s") << "not offered";

  // The stored value decides; a refused change puts the mark back.
  handle_mini_menu(shell_, "mini-top");
  EXPECT_FALSE(load_mini_settings().on_top);
  EXPECT_FALSE(entry("mini-top").checked);
  set_app_lock_probe([] { return true; });
  (void)shell_.menu_set_checked("mini-mask", false);  // as a click of the owner shows it
  // The click has already cleared the mark, but the lock forbids turning mask off. The handler
  // must set the mark again or the menu would disagree with the stored value.
  handle_mini_menu(shell_, "mini-mask");
  EXPECT_TRUE(load_mini_settings().mask);
  EXPECT_TRUE(entry("mini-mask").checked);
  set_app_lock_probe(nullptr);

  handle_mini_menu(shell_, "mini-toggle");
  EXPECT_FALSE(mini_window_visible(shell_));
  EXPECT_EQ(entry("mini-toggle").text, "미니 창 열기");
}

TEST_F(MiniMenu, OnlyTheLatestMoveSnaps) {
  setup_mini_window(shell_);
  ASSERT_TRUE(show_mini_window(shell_).ok());
  // x 20 is 12 away from the snapped place 8, well within reach, so the window will move once the
  // last check runs.
  ASSERT_TRUE(shell_.set_position(kMiniWindow, WindowPosition{20, 500, false}).ok());
  WindowEvent moved;
  moved.kind = WindowEvent::Kind::moved;
  moved.position = {20, 500};
  // Three quick moves: the checks of the first two find a later move.
  shell_.send_window_event(kMiniWindow, moved);
  shell_.send_window_event(kMiniWindow, moved);
  shell_.send_window_event(kMiniWindow, moved);
  (void)shell_.pump();
  EXPECT_TRUE(test::eventually([&] { return shell_.window_state(kMiniWindow)->outer_position == PhysicalPoint{8, 500}; }));
  EXPECT_EQ(mini_prefs(shell_).x, std::optional<int32_t>(20)) << "the move itself is what was recorded";

  // With snap off a dropped window stays where it was dropped.
  ASSERT_FALSE(call("mini_set", Json{{"prefs", Json{{"snap", false}}}}).is_error());
  ASSERT_TRUE(shell_.set_position(kMiniWindow, WindowPosition{30, 500, false}).ok());
  // Passing the current move count makes this the latest move, so the snap setting alone can stop
  // it: x 30 is 22 from 8 and would otherwise snap.
  snap_after_move(shell_, mini_move_count_for_tests());
  EXPECT_EQ(shell_.window_state(kMiniWindow)->outer_position, (PhysicalPoint{30, 500}));
}

}  // namespace
}  // namespace qs::display
