/*
 * Drives the display settings through the stored file, the commands and the tray menu, and checks
 * that the three agree. The first test reads display-mode.json alone and compares the loaded
 * record, written back as text, with the expected line. The others run against a headless shell: a
 * change goes in by display_mode_set or a tray click, and the result is read from the saved files,
 * the window states and the check marks of the tray submenu. Tests that look at the tray or at
 * windows run companion_setup before setup_display_mode, and put any starting settings on disk
 * before both.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_config/assets.h"
#include "app_config/description.h"
#include "base/files.h"
#include "base/json.h"
#include "base/record_write.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "companion/companion_control.h"
#include "companion/companion_setup.h"
#include "companion/companion_window.h"
#include "display/display_commands.h"
#include "display/display_mode.h"
#include "display/mini_window.h"
#include "display/standby.h"
#include "display_shell.h"
#include "keystore/app_lock.h"
#include "platform/headless_shell.h"
#include "support/data_home_test.h"
#include "support/failing_opens.h"

namespace qs::display {
namespace {

// The byte positions in this text matter: the cases below cut into it by offset, so a change to a
// key, a value or their order moves those offsets too.
constexpr const char* kDefaults =
    R"({"mode":"window","hide_dock":true,"tray_text":"alerts","dim_from":22,"dim_to":7,"shift":true,"locale":"ko"})";

// Needs the data home alone, with no shell or commands, because loading the settings touches just
// the file.
class DisplayModeFile : public test::DataHomeTest {};

// One bad part costs the whole file: with an unknown key beside a good "chip", the mode falls back
// to "window" too. Keys that are merely absent take their own default and the rest is kept.
TEST_F(DisplayModeFile, StrictReadGivesWholeDefaults) {
  const std::string chip = R"({"mode":"chip"})";
  // Offset 9 is the first letter of window, after the 9 characters {"mode":" and 6 letters long.
  // The "no dimming" case works the same way: offset 55 is the quote before dim_from, and the 24
  // characters replaced are "dim_from":22,"dim_to":7. Equal hours are accepted and kept as given.
  std::string chip_line = kDefaults;
  chip_line.replace(9, 6, "chip");
  struct Case {
    const char* name;
    // The padded texts differ by a single trailing space: 2047 bytes are still read, 2048 give the
    // defaults although the JSON is the same. An array fills the fields by position, so two values
    // set mode and hide_dock and leave five defaults, while eight values are one more than there
    // are fields.
    std::string text;
    std::string want;
  } cases[] = {
      {"only mode", chip, chip_line},
      {"unknown key", R"({"mode":"chip","theme":1})", kDefaults},
      {"upper case mode", R"({"mode":"Chip"})", kDefaults},
      {"upper case locale", R"({"locale":"EN"})", kDefaults},
      {"repeated key", R"({"mode":"chip","mode":"chip"})", kDefaults},
      {"null", R"({"shift":null})", kDefaults},
      {"no dimming", R"({"dim_from":23,"dim_to":23})", std::string(kDefaults).replace(55, 24, R"("dim_from":23,"dim_to":23)")},
      {"hour 24", R"({"dim_from":24})", kDefaults},
      {"2047 bytes", chip + std::string(2047 - chip.size(), ' '), chip_line},
      {"2048 bytes", chip + std::string(2048 - chip.size(), ' '), kDefaults},
      {"array form", R"(["menubar",false])", R"({"mode":"menubar","hide_dock":false,"tray_text":"alerts","dim_from":22,"dim_to":7,"shift":true,"locale":"ko"})"},
      {"eight values", R"(["menubar",false,"none",1,2,true,"en",1])", kDefaults},
  };
  // Has to come before the loop, since the first put() creates the file whose absence is tested
  // here.
  EXPECT_EQ(write_record(load_display_settings()), kDefaults) << "missing";
  for (const Case& c : cases) {
    put("display-mode.json", c.text);
    EXPECT_EQ(write_record(load_display_settings()), c.want) << c.name;
    EXPECT_EQ(content("display-mode.json"), c.text) << c.name << ": a read never rewrites";
  }
  put("display-mode.json", chip);
  EXPECT_TRUE(saved_mode_is_not_window());
}

// The display modes with the companion's tray menu behind a headless shell.
class DisplayModes : public test::DisplayShellTest {
 protected:
  // Sends the change the way the main window would and waits for the answer, so the files and
  // windows can be checked right after it. Only the keys in prefs are meant to change.
  InvokeAnswer set(Json prefs) { return shell_.invoke("main", "display_mode_set", Json{{"prefs", prefs}}).wait(); }
  // A window that does not exist counts as not visible, so a false result does not tell a hidden
  // window from one never created.
  bool visible(std::string_view label) {
    auto w = shell_.window(label);
    return w && w->visible;
  }
  // Gives the check marks in submenu order: window, mini, chip, menubar. The tray is used without
  // a check, so it must exist before the call; a tray without the submenu gives an empty list,
  // which fails the comparison instead of passing as unmarked.
  std::vector<bool> marks() {
    std::vector<bool> out;
    // The submenu by its id: the standby summary stands above it outside
    // the window mode.
    const auto tray = shell_.tray("main");
    for (const MenuEntry& sub : tray->menu)
      if (sub.id == "dm-menu")
        for (std::size_t i = 0; i < 4; ++i) out.push_back(sub.children[i].checked);
    return out;
  }
};

TEST_F(DisplayModes, CommandsWithoutATray) {
  shell_.set_tray_available_for_tests(false);
  auto got = shell_.invoke("main", "display_mode_get").wait();
  ASSERT_FALSE(got.is_error()) << got.error;
  // Compared as text, so the order of the keys is part of the expectation. With the tray switched
  // off, dock, tray_text and tray are false but tray_click_menu stays true. The os value is fixed
  // to linux, so the test passes only where the shell reports that.
  EXPECT_EQ(json_write(got.value), std::string(R"({"settings":)") + kDefaults +
                                       R"(,"supports":{"dock":false,"tray_text":false,"tray":false,)"
                                       R"("tray_click_menu":true,"os":"linux"},"standby_open":false})");

  // The same values again: written, windows left alone.
  ASSERT_FALSE(set(Json::object()).is_error());
  // An empty change still creates the file, with all seven keys spelled out.
  EXPECT_EQ(content("display-mode.json"), kDefaults);
  // The command is more lenient than the file reader: an unsupported language is stored as ko and
  // a regional one is cut to its language, en-GB to en, where the file reader turns down even
  // "EN".
  ASSERT_FALSE(set(Json{{"locale", "ja"}}).is_error());
  EXPECT_EQ(load_display_settings().locale, "ko");
  ASSERT_FALSE(set(Json{{"locale", "en-GB"}}).is_error());
  EXPECT_EQ(load_display_settings().locale, "en");

  // Taken after the locale changes, so the comparison at the end also shows that en survived the
  // refusals.
  const std::string before = content("display-mode.json");
  auto mini = set(Json{{"mode", "mini"}});
  ASSERT_TRUE(mini.is_error());
  EXPECT_EQ(mini.error, kNoTrayEn);
  // 24 fits the argument's number type, so it passes the reading of the arguments and is refused
  // by the range rule for hours, with the general failure text. The unknown key volume below fails
  // earlier, while the arguments are read, and so its error names the field.
  auto hour = set(Json{{"dim_to", 24}});
  ASSERT_TRUE(hour.is_error());
  EXPECT_EQ(hour.error, kDisplayModeFailed);
  auto bad = set(Json{{"mode", "menubar"}, {"volume", 1}});
  ASSERT_TRUE(bad.is_error());
  EXPECT_NE(bad.error.find("volume"), std::string::npos) << bad.error;
  EXPECT_EQ(content("display-mode.json"), before) << "nothing written by a refusal";

  // A saved mode that cannot be applied at start opens the main window.
  put("display-mode.json", R"({"mode":"menubar"})");
  // The companion goes first because it brings the tray menu that the display submenu is part of.
  // The menubar mode would hide the main window, and without a tray nothing would be left to bring
  // it back.
  ASSERT_TRUE(assistant::companion_setup(shell_).ok());
  setup_display_mode(shell_);
  EXPECT_TRUE(visible(kMainWindow));
  EXPECT_EQ(current_display_settings(shell_).mode, "menubar") << "the saved mode stays";
}

// A settings file that is there but cannot be read (no descriptor free) is
// never written over: the change is refused with the reason, and once the
// file reads again a change starts from what it holds. A damaged one is
// moved aside before it is replaced.
TEST_F(DisplayModes, ASettingsFileThatCannotBeReadIsNeverWrittenOver) {
  shell_.set_tray_available_for_tests(false);
  const std::string display = R"({"mode":"window","locale":"en"})", mini = R"({"size":"l"})";
  put("display-mode.json", display);
  put("mini-window.json", mini);
  {
    // Opening either file fails until this block ends, which is why their bytes are compared after
    // it.
    test::FailingOpens full({"display-mode.json", "mini-window.json"});
    const InvokeAnswer refused = set(Json{{"dim_to", 5}});
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error, kUnreadableNotSaved);
    const InvokeAnswer mini_refused = shell_.invoke("main", "mini_set", Json{{"prefs", Json{{"size", "s"}}}}).wait();
    ASSERT_TRUE(mini_refused.is_error());
    EXPECT_EQ(mini_refused.error, kUnreadableNotSaved);
  }
  EXPECT_EQ(content("display-mode.json"), display);
  EXPECT_EQ(content("mini-window.json"), mini);
  // The change carries dim_to alone. Finding locale still en shows it was laid over the file's
  // content; starting from the defaults would have given ko.
  ASSERT_FALSE(set(Json{{"dim_to", 5}}).is_error());
  EXPECT_EQ(load_display_settings().locale, "en");
  EXPECT_EQ(load_display_settings().dim_to, 5);

  // Unlike a file that cannot be opened, one that opens but does not parse does not block the
  // change.
  for (const char* name : {"display-mode.json", "mini-window.json"}) put(name, "{broken");
  ASSERT_FALSE(set(Json{{"dim_to", 6}}).is_error());
  ASSERT_FALSE(shell_.invoke("main", "mini_set", Json{{"prefs", Json{{"size", "s"}}}}).wait().is_error());
  EXPECT_EQ(load_mini_settings().size, "s");
  // The comparison adds 1 only when the moved file still holds the damaged bytes, so 2 means both
  // files were kept unaltered.
  int aside = 0;
  for (const auto& e : std::filesystem::directory_iterator(home_.path()))
    if (e.path().filename().string().find(".json.bad-") != std::string::npos)
      aside += content(e.path().filename().string()) == "{broken";
  EXPECT_EQ(aside, 2);
}

TEST_F(DisplayModes, TheTraySubmenuSwitchesModes) {
  put("display-mode.json", R"({"locale":"en"})");
  ASSERT_TRUE(assistant::companion_setup(shell_).ok());
  setup_display_mode(shell_);
  const auto tray = shell_.tray("main");
  ASSERT_TRUE(tray);
  // A reference into the menu held by tray, valid while that local lives. The neighbours at 2 and
  // 4 are checked below to pin the submenu's place between them.
  const MenuEntry& sub = tray->menu[3];  // the smaller of the menu's length (6) and 3
  EXPECT_EQ(sub.text, "Display");
  std::vector<std::string> texts;
  for (const MenuEntry& e : sub.children) texts.push_back(e.id + ":" + e.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"dm-mode-window:Full window", "dm-mode-mini:Mini window",
                                             "dm-mode-chip:Chip (tiny)", "dm-mode-menubar:Menu bar only",
                                             "dm-sep:", "dm-standby:Start standby screen"}));
  EXPECT_EQ(tray->menu[2].id, "mini-menu");
  EXPECT_EQ(tray->menu[4].id, "tavik-greeting");
  EXPECT_EQ(marks(), (std::vector<bool>{true, false, false, false}));
  EXPECT_TRUE(visible(kMainWindow));

  // The shell is pumped after a click and before the checks, so that work the click has queued is
  // done by then.
  shell_.click_menu_item("dm-mode-menubar");
  (void)shell_.pump();
  EXPECT_FALSE(visible(kMainWindow));
  // With the main window hidden the tray is the way in, so a left click opens the menu; going back
  // to the window mode turns this off again.
  EXPECT_TRUE(shell_.tray("main")->menu_on_left_click);
  EXPECT_EQ(marks(), (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(load_display_settings().mode, "menubar");

  shell_.click_menu_item("dm-mode-");
  (void)shell_.pump();
  EXPECT_EQ(marks(), (std::vector<bool>{false, false, false, true})) << "an empty mode only re-marks";

  // The chip is the mini window at its smallest; the mini mode brings the
  // middle size back after it.
  shell_.click_menu_item("dm-mode-chip");
  (void)shell_.pump();
  EXPECT_EQ(load_display_settings().mode, "chip");
  EXPECT_EQ(marks(), (std::vector<bool>{false, false, true, false}));
  ASSERT_TRUE(visible(kMiniWindow));
  // The chip reuses the mini window, so its size is what tells the two modes apart: 160 by 40
  // here, 300 by 140 once mini is set.
  EXPECT_EQ(shell_.window_state(kMiniWindow)->outer_size, (PhysicalSize{160, 40}));
  EXPECT_FALSE(visible(kMainWindow));
  ASSERT_FALSE(set(Json{{"mode", "mini"}}).is_error());
  EXPECT_EQ(shell_.window_state(kMiniWindow)->outer_size, (PhysicalSize{300, 140}));
  EXPECT_EQ(load_mini_settings().size, "m");

  auto back = set(Json{{"mode", "window"}});
  ASSERT_FALSE(back.is_error()) << back.error;
  EXPECT_TRUE(visible(kMainWindow));
  EXPECT_FALSE(shell_.tray("main")->menu_on_left_click);
  EXPECT_EQ(back.value["supports"]["tray"], true);
  EXPECT_EQ(marks(), (std::vector<bool>{true, false, false, false}));
  EXPECT_TRUE(visible(kMiniWindow)) << "the full window leaves the mini window as it is";
  // Menubar is the mode that closes the mini window as well, and it records open as false in the
  // mini window's own file.
  shell_.click_menu_item("dm-mode-menubar");
  (void)shell_.pump();
  EXPECT_FALSE(visible(kMiniWindow));
  EXPECT_FALSE(load_mini_settings().open);
}

// On a native Wayland session the compositor places every window: the
// companion takes the framed style for the session and its bubble only
// grows, the mini window shows where it is put (its saved place kept), and
// a corner move changes nothing.
TEST_F(DisplayModes, OnNativeWaylandTheCompositorPlacesTheWindows) {
  // Set before the setup calls, because the companion settles its window style for the session
  // there.
  shell_.set_native_wayland_for_tests(true);
  put("mini-window.json", R"({"x":100,"y":200})");
  ASSERT_TRUE(assistant::companion_setup(shell_).ok());
  setup_mini_window(shell_);
  setup_display_mode(shell_);
  const assistant::CompanionState companion = assistant::companion_settings_state(shell_);
  EXPECT_TRUE(companion.platform.decorated);
  EXPECT_EQ(companion.platform.notice, assistant::kSimpleWindowNotice);
  // The framed style belongs to the session's platform state. Were it written into the settings,
  // it would follow the user to sessions that can place windows.
  EXPECT_FALSE(companion.settings.simple_window) << "the stored preference is unchanged";

  ASSERT_TRUE(shell_.hide_window(kMainWindow).ok());
  const Status shown = assistant::companion_show(shell_, true);
  ASSERT_TRUE(shown.ok()) << shown.message();
  EXPECT_TRUE(visible(kCompanionWindow));
  // An opened bubble makes the window taller than wide, so the shape shows it without fixing exact
  // sizes.
  EXPECT_GT(shell_.window_state(kCompanionWindow)->outer_size.height,
            shell_.window_state(kCompanionWindow)->outer_size.width)
      << "the bubble opened";

  auto mini = set(Json{{"mode", "mini"}});
  ASSERT_FALSE(mini.is_error()) << mini.error;
  EXPECT_TRUE(visible(kMiniWindow));
  EXPECT_FALSE(visible(kMainWindow));
  // Showing the window must not overwrite the saved 100, 200 with wherever the compositor put it.
  EXPECT_EQ(load_mini_settings().x, std::optional<std::int32_t>(100));
  EXPECT_EQ(load_mini_settings().y, std::optional<std::int32_t>(200));
  shell_.click_menu_item("mini-corner-tl");
  (void)shell_.pump();
  EXPECT_TRUE(visible(kMiniWindow));
  EXPECT_EQ(load_mini_settings().x, std::optional<std::int32_t>(100));

  // Standby: fullscreen, the compositor free to size it.
  ASSERT_TRUE(open_standby_window(shell_).ok());
  const auto standby = shell_.window_state(kStandbyWindow);
  ASSERT_TRUE(standby.ok());
  EXPECT_TRUE(standby->visible);
  EXPECT_TRUE(standby->fullscreen);
  EXPECT_TRUE(standby->resizable);
  // The app lock's state outlives the fixture, so it is reset for the tests that follow in the
  // same process.
  keystore::reset_app_lock_for_tests();
}

}  // namespace
}  // namespace qs::display
