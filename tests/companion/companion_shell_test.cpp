/*
 * Runs the companion from start-up to notices on a headless shell: commands go through the same
 * gate and registry a page would use, and results are read back from windows, tray, recorded
 * events and the settings file. State is shared in the resident record, which commands, tray
 * clicks and window events all change. Some hooks and the app handle are process-wide and are
 * reset around each test. Events and clicks may be queued, so a test pumps the shell before it
 * looks. Fold-away timers are recorded by generation and stepped by hand, so no test waits for
 * real time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app_config/assets.h"
#include "app_config/description.h"
#include "base/json.h"
#include "base/record_write.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "companion/companion_commands.h"
#include "companion/companion_control.h"
#include "companion/companion_notices.h"
#include "companion/companion_setup.h"
#include "companion/companion_window.h"
#include "home/quit_gate.h"
#include "platform/headless_shell.h"
#include "support/data_home_test.h"

namespace qs::assistant {
namespace {

// One 1920 x 1080 monitor whose work area leaves 40 pixels for a panel.
MonitorInfo monitor(int x, int width, int height, double scale = 1.0) {
  // The monitor at x = 0 is the primary one, and the name is built from x, so two monitors in a
  // list need different x values.
  return MonitorInfo{"m" + std::to_string(x), {x, 0, width, height}, {x, 0, width, height - 40}, scale, x == 0};
}

std::vector<std::string> menu_ids(const std::vector<MenuEntry>& menu) {
  std::vector<std::string> ids;
  for (const MenuEntry& e : menu) ids.push_back(e.id);
  return ids;
}

// The companion behind a headless shell with the program's description, its
// commands behind the window gate; timers are recorded, not run.
class CompanionShell : public test::DataHomeTest {
 protected:
  // The handle, the learned receipts and a pending close request outlive a shell, so a previous
  // test's leftovers are dropped before this one starts.
  void SetUp() override {
    clear_companion_app_handle_for_tests();
    forget_seen_receipts_for_tests();
    // Keeps the generation number instead of starting a timer. A test passes that number to
    // companion_fallback_step when it wants the time to be up.
    set_companion_timer_for_tests([this](std::uint64_t g) { timers_.push_back(g); });
    (void)take_close_request();
    shell_.set_monitors_for_tests({monitor(0, 1920, 1080)});
    // The description is put in the shell's state before set-up runs, since set-up is handed
    // nothing but the shell.
    shell_.state().manage(std::make_shared<app_config::AppDescription>(
        app_config::create_app_description(app_config::embedded_assets())));
    auto registry = std::make_shared<Registry>();
    companion_subsystem().register_commands(*registry);
    // A problem found while the commands are registered is reported here, rather than as puzzling
    // failures of single commands later.
    EXPECT_TRUE(registry->problems().empty());
    shell_.set_command_handler(make_invoke_handler(registry));
  }
  // The timer hook captures this fixture, and the menu extras may capture a test's locals. Both
  // have to go before those objects do, or a later call would reach freed memory.
  void TearDown() override {
    set_companion_timer_for_tests(nullptr);
    set_companion_menu_extras({});
    clear_companion_app_handle_for_tests();
    forget_seen_receipts_for_tests();
  }
  // Quiet hours off, so a notice test never depends on the hour it runs at.
  void start(const std::string& prefs = R"({"quiet_start":0,"quiet_end":0})") {
    // An empty string writes no file, which starts the companion on its defaults with quiet hours
    // in force.
    if (!prefs.empty()) put("tavik-companion.json", prefs);
    ASSERT_TRUE(companion_setup(shell_).ok());
    (void)shell_.pump();
  }
  // From is the label of the calling window, which the gate may use to refuse a command. The wait
  // makes the answer ready on return.
  InvokeAnswer call(std::string_view command, Json payload = Json::object(), std::string_view from = "main") {
    return shell_.invoke(from, command, std::move(payload)).wait();
  }
  std::vector<std::string> event_names(std::string_view label) const {
    std::vector<std::string> out;
    for (const auto& e : shell_.events(label)) out.push_back(e.event);
    return out;
  }
  // False both for a hidden window and for one that does not exist; a test that needs the
  // difference asks for the window itself.
  bool visible(std::string_view label) const {
    auto w = shell_.window(label);
    return w && w->visible;
  }
  // Takes the layout's own mutex and returns a copy, so the caller can compare it after the lock
  // is released.
  Layout stored_layout() {
    auto r = shell_.state().get<Resident>();
    std::lock_guard lock(r->layout_mu);
    return r->layout;
  }

  HeadlessShell shell_;
  std::vector<std::uint64_t> timers_;
};

TEST_F(CompanionShell, StartBuildsTheWindowThenTheTrayAndOpensTheMainWindow) {
  std::vector<std::string> routed;
  // Stands in for the two other parts that add to the tray menu. Inserting at position 3 needs
  // call, large and the mini entry to be in the list already, so the mini entry is asked for
  // first.
  set_companion_menu_extras({
      .mini_entry = [](Shell&) -> Result<MenuEntry> { return MenuEntry{.id = "mini-open", .text = "mini"}; },
      .display_mode_entries = [](Shell&, std::vector<MenuEntry>& menu) -> Status {
        menu.insert(menu.begin() + 3, MenuEntry{.id = "dm-menu"});
        return {};
      },
      .mini_event = [&](Shell&, const std::string& id) { routed.push_back("mini:" + id); },
      .display_mode_event = [&](Shell&, const std::string& id) { routed.push_back("dm:" + id); },
  });
  start();
  auto st = shell_.window_state(kCompanionWindow);
  ASSERT_TRUE(st.ok());
  EXPECT_FALSE(st->visible) << "created hidden";
  EXPECT_TRUE(st->transparent);
  EXPECT_FALSE(st->decorated);
  EXPECT_TRUE(st->always_on_top);
  EXPECT_TRUE(st->skip_taskbar);
  EXPECT_FALSE(st->resizable);
  EXPECT_EQ(st->title, "퀼스톤 · 타빅");
  EXPECT_EQ(st->url, "companion.html");
  // The work area is 1920 by 1040, so the corner is 1920 - 160 - 24 = 1736 and 1040 - 160 - 24 =
  // 856.
  EXPECT_EQ(st->outer_position, (PhysicalPoint{1736, 856})) << "bottom-right of the work area less 24";
  EXPECT_EQ(st->outer_size, (PhysicalSize{160, 160}));

  auto tray = shell_.tray("main");
  ASSERT_TRUE(tray);
  EXPECT_EQ(menu_ids(tray->menu), (std::vector<std::string>{"tavik-call", "tavik-large", "mini-open", "dm-menu",
                                                            "tavik-greeting", "tavik-autostart", "tavik-quit"}));
  EXPECT_EQ(tray->tooltip, "퀼스톤 · 타빅");
  EXPECT_FALSE(tray->menu_on_left_click);
  // The two added entries push the greeting item to index 4; without them it is at 2.
  EXPECT_TRUE(tray->menu[4].checked) << "greeting on by default";
  EXPECT_EQ(tray->icon.pixels, companion_icon_rgba());
  ASSERT_EQ(shell_.windows().size(), 2u);
  // The main window first: its page loads while the rest is made.
  EXPECT_EQ(shell_.windows()[0].label, kMainWindow);
  EXPECT_EQ(shell_.windows()[1].label, kCompanionWindow);
  EXPECT_TRUE(visible(kMainWindow));

  // Menu routing by id.
  for (const char* id : {"mini-size-s", "dm-standby", "other", "tavik-callx"}) shell_.click_menu_item(id);
  (void)shell_.pump();
  EXPECT_EQ(routed, (std::vector<std::string>{"mini:mini-size-s", "dm:dm-standby"}));

  // The quit item only asks the main window.
  (void)shell_.hide_window(kMainWindow);
  shell_.clear_events();
  shell_.click_menu_item("tavik-quit");
  (void)shell_.pump();
  EXPECT_TRUE(visible(kMainWindow));
  EXPECT_EQ(event_names(kMainWindow).back(), "tavik-close-requested");
  // Taking the request also clears it, so the second call gives false. The program is still
  // running: quitting waits for the main window's answer.
  EXPECT_TRUE(take_close_request());
  EXPECT_FALSE(take_close_request());
  EXPECT_FALSE(shell_.exited());
}

// The main window may stay closed only when a tray gives another way in. A resident start or a
// display mode other than window keeps it closed, and a missing tray overrules both.
TEST_F(CompanionShell, WhetherTheMainWindowOpensAtStart) {
  struct Case {
    const char* name;
    std::string prefs;
    bool tray;
    bool not_window_mode;
    bool main_opens;
    // Whether the companion greets. In this table that happens only for a resident start with the
    // greeting on; that row also turns quiet hours off so the hour of the run does not matter.
    bool hello;
  } cases[] = {
      {"defaults", "", true, false, true, false},
      {"resident start", R"({"resident_start":true,"quiet_start":0,"quiet_end":0})", true, false, false, true},
      {"resident, no greeting", R"({"resident_start":true,"greeting":false})", true, false, false, false},
      {"no tray", R"({"resident_start":true,"greeting":false})", false, false, true, false},
      {"mini mode", "", true, true, false, false},
      {"mini mode, no tray", "", false, true, true, false},
  };
  for (const Case& c : cases) {
    // Each case has its own shell, as set-up creates windows whose labels could not be taken
    // twice.
    HeadlessShell shell;
    shell.set_monitors_for_tests({monitor(0, 1920, 1080)});
    shell.set_tray_available_for_tests(c.tray);
    shell.state().manage(std::make_shared<app_config::AppDescription>(
        app_config::create_app_description(app_config::embedded_assets())));
    set_companion_menu_extras({.display_mode_is_not_window = [&] { return c.not_window_mode; }});
    // Set-up has run for an earlier case's shell, which is gone by now, so its handle is dropped
    // before the next one.
    clear_companion_app_handle_for_tests();
    // Removes what the previous case left, so that an empty prefs string really means no file.
    std::filesystem::remove(path("tavik-companion.json"));
    if (!c.prefs.empty()) put("tavik-companion.json", c.prefs);
    ASSERT_TRUE(companion_setup(shell).ok()) << c.name;
    // Checked before the pump: opening the main window belongs to set-up itself and is not queued.
    EXPECT_EQ(bool(shell.window(kMainWindow)), c.main_opens) << c.name;
    EXPECT_EQ(shell.tray_exists("main"), c.tray) << c.name;
    (void)shell.pump();
    const auto notices = shell.events(kCompanionWindow);
    const bool greeted = std::any_of(notices.begin(), notices.end(), [](const RecordedEvent& e) {
      return e.event == "companion-notice" && e.payload == "hello";
    });
    EXPECT_EQ(greeted, c.hello) << c.name;
  }
}

TEST_F(CompanionShell, SavedPositionAndStrictFileAtStart) {
  start(R"({"x":100})");
  // The file gives x alone. It is used as it stands, while the missing y falls back to the default
  // place, 1040 - 160 - 24 = 856.
  EXPECT_EQ(shell_.window_state(kCompanionWindow)->outer_position, (PhysicalPoint{100, 856}));
  auto answer = call("companion_settings");
  ASSERT_FALSE(answer.is_error());
  EXPECT_EQ(json_write(answer.value["settings"]["x"]), "100");
  EXPECT_TRUE(answer.value["saved"].get<bool>());

  // A window that could not be made floating is made framed for the session.
  HeadlessShell other;
  other.set_monitors_for_tests({monitor(0, 1920, 1080)});
  other.state().manage(
      std::make_shared<app_config::AppDescription>(app_config::create_app_description(app_config::embedded_assets())));
  // Occupies the companion's label beforehand. The framed second try needs the same label as the
  // floating one, so it fails too and the error reaches the caller.
  WindowSpec taken;
  taken.label = std::string(kCompanionWindow);
  ASSERT_TRUE(other.create_window(taken).ok());
  EXPECT_FALSE(companion_setup(other).ok()) << "the label is taken both times: start-up stops";
}

TEST_F(CompanionShell, CommandsThroughTheDispatch) {
  start();
  // The settings answer, in its order.
  auto s = call("companion_settings");
  ASSERT_FALSE(s.is_error()) << s.error;
  std::vector<std::string> keys;
  for (auto it = s.value.begin(); it != s.value.end(); ++it) keys.push_back(it.key());
  // The page's answer has a fixed key order, so the keys are compared as a list and not as a set.
  EXPECT_EQ(keys, (std::vector<std::string>{"platform", "settings", "shortcuts", "visible", "saved", "bubble", "layout",
                                            "message", "shortcut_active", "shortcut_notice"}));
  EXPECT_EQ(json_write(s.value["shortcuts"]), R"(["Alt+Space","Alt+Shift+Space","Control+Shift+Space"])");
  EXPECT_FALSE(s.value["shortcut_active"].get<bool>());
  // The headless run has no active shortcut, and the answer then carries the text that says so.
  EXPECT_EQ(s.value["shortcut_notice"], std::string(kShortcutNotice));

  // Moves stay inside the work area and are saved when asked.
  auto moved = call("companion_move", Json{{"x", 5000}, {"y", 5000}, {"save", true}});
  ASSERT_FALSE(moved.is_error()) << moved.error;
  // Pulled back to 1920 - 160 and 1040 - 160. The answer holds the place really taken, and the
  // saved x is that one, not the 5000 asked for.
  EXPECT_EQ(json_write(moved.value), R"({"x":1760,"y":880})");
  EXPECT_EQ(companion_settings_load().x, std::optional<int32_t>(1760));
  // A fraction is refused while the arguments are decoded, before the move itself runs, so the
  // error is about the arguments and not the companion's general failure text.
  auto wrong = call("companion_move", Json{{"x", 1.5}, {"y", 0}, {"save", false}});
  ASSERT_TRUE(wrong.is_error());
  EXPECT_NE(wrong.error.find("invalid args"), std::string::npos) << wrong.error;

  // The sample: no pointer known, the bounds of the nearest work area.
  auto sample = call("companion_sample", Json::object(), kCompanionWindow);
  ASSERT_FALSE(sample.is_error()) << sample.error;
  // Right and bottom are the largest corner positions the window may take, 1920 - 160 and 1040 -
  // 160, not the edges of the work area. A page can limit a drag with them directly.
  EXPECT_EQ(json_write(sample.value),
            R"({"x":1760,"y":880,"scale":1.0,"cursor":null,"bounds":{"left":0,"top":0,"right":1760,"bottom":880}})");
  shell_.set_cursor_for_tests(PhysicalPoint{5, 6});
  EXPECT_EQ(json_write(call("companion_sample").value["cursor"]), R"({"x":5.0,"y":6.0})");

  // A save out of range changes nothing.
  const std::string before = content("tavik-companion.json");
  // Size 150 has a valid type but is not an allowed size. The file is compared as text to show
  // that nothing was written, not even an equal record.
  auto bad = call("companion_save", Json{{"value", Json{{"size", 150}}}});
  ASSERT_TRUE(bad.is_error());
  EXPECT_EQ(bad.error, kCompanionFailed);
  EXPECT_EQ(content("tavik-companion.json"), before);

  // The core keeps its counters and position; notice_seen only turns on.
  auto r = shell_.state().get<Resident>();
  {
    // Writes under the lock, directly into the live record, to give the core values that differ
    // from what the page is about to send.
    std::lock_guard lock(r->settings_mu);
    r->settings.notice_seen = true;
    r->settings.alert_day = 7;
    r->settings.x = 1760;
  }
  shell_.clear_events();
  auto saved = call(
      "companion_save",
      Json{{"value",
            Json{{"locale", "en"}, {"notice_seen", false}, {"alert_day", 99}, {"muted_day", 5}, {"x", 1}, {"y", 2}}}});
  ASSERT_FALSE(saved.is_error()) << saved.error;
  // The page sent stale or made-up values for fields the core owns. Taking them would reset the
  // daily count, lift or set a mute, or move the window, so they are replaced by the live ones; y
  // is still 880 from the move above.
  const Settings now = companion_resident_snapshot(shell_);
  EXPECT_TRUE(now.notice_seen);
  EXPECT_EQ(now.alert_day, 7);
  EXPECT_EQ(now.muted_day, -1);
  EXPECT_EQ(now.x, std::optional<int32_t>(1760));
  EXPECT_EQ(now.y, std::optional<int32_t>(880)) << "not the page's 2";
  EXPECT_EQ(companion_settings_load().locale, "en");
  // A new locale takes effect at once: window title, tray tooltip and menu are renewed by the
  // save, without a restart.
  EXPECT_EQ(shell_.window(kCompanionWindow)->title, "Quillstone · Tavik");
  EXPECT_EQ(shell_.tray("main")->tooltip, "Quillstone · Tavik");
  EXPECT_EQ(shell_.tray("main")->menu[0].text, "Call / hide Tavik");
  EXPECT_EQ(shell_.tray("main")->menu.back().text, "Quit (also stops orders)");
  const auto main_events = shell_.events(kMainWindow);
  // The event carries the merged record, with the core's 7 and not the page's 99, so the page can
  // replace its own copy with it.
  ASSERT_TRUE(std::any_of(main_events.begin(), main_events.end(), [](const RecordedEvent& e) {
    return e.event == "companion-settings" && e.payload["locale"] == "en" && e.payload["alert_day"] == 7;
  }));

  // Moods reach the companion window only and change nothing else: put
  // away, the companion stays so and no fold-away starts. Other words fail;
  // the companion window itself may not signal.
  shell_.clear_events();
  // The companion was created hidden and nothing has shown it yet; without this the checks in the
  // loop would prove nothing.
  ASSERT_FALSE(visible(kCompanionWindow));
  const std::size_t timers_before = timers_.size();
  for (const char* kind : {"joy", "sleep"}) {
    const auto signalled = call("companion_signal", Json{{"kind", kind}});
    ASSERT_FALSE(signalled.is_error()) << signalled.error;
    EXPECT_TRUE(signalled.value.is_null());
    EXPECT_FALSE(visible(kCompanionWindow));
    EXPECT_EQ(event_names(kCompanionWindow), (std::vector<std::string>{"companion-state"}));
    EXPECT_EQ(shell_.events(kCompanionWindow).back().payload, kind);
    EXPECT_TRUE(event_names(kMainWindow).empty());
    // Cleared in each round, so that the next one sees exactly its own event.
    shell_.clear_events();
  }
  EXPECT_EQ(timers_.size(), timers_before);
  EXPECT_EQ(call("companion_signal", Json{{"kind", "angry"}}).error, kCompanionFailed);
  EXPECT_EQ(call("companion_signal", Json{{"kind", "joy"}}, kCompanionWindow).error, kCompanionRefusedText);

  // The bubble opens at 220 by default; a closed one hides the companion.
  ASSERT_FALSE(call("companion_bubble", Json{{"open", true}, {"height", nullptr}}).is_error());
  // A null height is treated as none given. The flag and the layout change although the window is
  // still hidden, so opening the bubble and showing the companion are separate steps.
  EXPECT_EQ(stored_layout().bubble_height, 220);
  EXPECT_TRUE(call("companion_settings").value["bubble"].get<bool>());
  ASSERT_FALSE(call("companion_show", Json{{"visible", true}}).is_error());
  ASSERT_FALSE(call("companion_bubble", Json{{"open", false}}).is_error());
  // With always_visible off the companion has no reason to stay once its bubble is closed.
  EXPECT_FALSE(visible(kCompanionWindow));

  // In the simple style the owner moves the window by its frame.
  Json simple = record_json(companion_resident_snapshot(shell_));
  simple["simple_window"] = true;
  ASSERT_FALSE(call("companion_save", Json{{"value", simple}}).is_error());
  EXPECT_EQ(call("companion_move", Json{{"x", 0}, {"y", 0}, {"save", false}}).error, kMoveByFrameText);
  EXPECT_TRUE(shell_.window_state(kCompanionWindow)->decorated);
  EXPECT_FALSE(shell_.window_state(kCompanionWindow)->always_on_top);
  // The platform answer follows the changed setting in the running session, so the page learns
  // that it can no longer drag the window.
  EXPECT_EQ(call("companion_settings").value["platform"]["movable"], false);
}

// A fold-away acts only if its number is still the current one and nothing holds the companion. A
// later call therefore makes older timers harmless without having to cancel them.
TEST_F(CompanionShell, CallsFoldAwayByGeneration) {
  start();
  (void)shell_.hide_window(kMainWindow);  // the main window is not in front
  shell_.clear_events();
  ASSERT_FALSE(call("companion_show", Json{{"visible", true}}).is_error());
  EXPECT_TRUE(visible(kCompanionWindow));
  // The order matters to the page: layout and bubble come before the notice that fills them, and
  // visibility is told last.
  EXPECT_EQ(event_names(kMainWindow), (std::vector<std::string>{"companion-layout", "companion-bubble",
                                                                "companion-notice", "companion-visible"}));
  EXPECT_EQ(shell_.events(kMainWindow)[2].payload, "call");
  EXPECT_EQ(stored_layout().bubble_height, 220);
  ASSERT_EQ(timers_.size(), 1u);
  // Kept so that the step below can play this timer running out while the companion is held.
  const auto first = timers_.back();

  // Held: the running fold-away does nothing; let go: a fresh one.
  ASSERT_FALSE(call("companion_hold", Json{{"hold", true}}).is_error());
  companion_fallback_step(shell_, first);
  EXPECT_TRUE(visible(kCompanionWindow));
  ASSERT_FALSE(call("companion_hold", Json{{"hold", false}}).is_error());
  // Letting go starts a new timer with a new number, so the full time runs again from that moment.
  ASSERT_EQ(timers_.size(), 2u);
  companion_fallback_step(shell_, timers_.back());
  EXPECT_FALSE(visible(kCompanionWindow)) << "hidden with always_visible off";

  // Kept on the desktop: the bubble folds and the companion stays.
  Json keep = record_json(companion_resident_snapshot(shell_));
  keep["always_visible"] = true;
  ASSERT_FALSE(call("companion_save", Json{{"value", keep}}).is_error());
  // Saving always_visible as true brings the hidden companion back at once; no separate show is
  // needed.
  EXPECT_TRUE(visible(kCompanionWindow));
  ASSERT_FALSE(call("companion_show", Json{{"visible", true}}).is_error());
  companion_fallback_step(shell_, timers_.back());
  EXPECT_TRUE(visible(kCompanionWindow));
  EXPECT_FALSE(call("companion_settings").value["bubble"].get<bool>());
  // A closed layout is just the bird, so equal widths show that the window has shrunk back from
  // the bubble's width.
  EXPECT_EQ(stored_layout().width, stored_layout().bird);

  // A call while the main window is in front goes to the main window.
  ASSERT_TRUE(shell_.show_window(kMainWindow).ok());
  shell_.clear_events();
  ASSERT_FALSE(call("companion_show", Json{{"visible", true}}).is_error());
  EXPECT_FALSE(visible(kCompanionWindow));
  // The call is not lost: the main window is told to open the chat, and the companion is put away
  // so that the two do not answer side by side.
  EXPECT_EQ(event_names(kMainWindow).front(), "companion-chat");

  // Dismissed for today: muted on the local day, hidden.
  ASSERT_FALSE(call("companion_dismiss", Json{{"today", true}}).is_error());
  EXPECT_EQ(companion_settings_load().muted_day, companion_resident_snapshot(shell_).muted_day);
  // Day numbers count from 1970, so a large one shows that the mute was set from the real clock
  // and is not the default of -1.
  EXPECT_GE(companion_resident_snapshot(shell_).muted_day, 20000);
}

TEST_F(CompanionShell, WindowEventsAndTheTray) {
  start();
  // Closing the companion never destroys it: hidden with a tray.
  ASSERT_FALSE(call("companion_show", Json{{"visible", true}}).is_error());
  ASSERT_TRUE(shell_.close_window(kCompanionWindow).ok());
  // The window has to survive a close request, since later calls show the same window again and do
  // not build a new one.
  EXPECT_TRUE(shell_.window(kCompanionWindow));
  EXPECT_FALSE(visible(kCompanionWindow));

  // The tray's call item toggles; a left click calls; notice dot and clearing.
  (void)shell_.hide_window(kMainWindow);
  // The main window was hidden first; in front, it would have taken the call and the companion
  // would not have appeared.
  shell_.click_menu_item("tavik-call");
  (void)shell_.pump();
  EXPECT_TRUE(visible(kCompanionWindow));
  shell_.click_menu_item("tavik-call");
  (void)shell_.pump();
  EXPECT_FALSE(visible(kCompanionWindow));
  // Calls the notice step directly, without the queue, so the dot and the window can be checked
  // without a pump.
  companion_notice_closure(shell_, "order");
  EXPECT_EQ(shell_.tray("main")->icon.pixels, companion_notice_icon_rgba());
  EXPECT_TRUE(visible(kCompanionWindow)) << "the notice is shown";
  shell_.click_tray(TrayEvent{"main", TrayEvent::Kind::double_click});
  (void)shell_.pump();
  EXPECT_EQ(shell_.tray("main")->icon.pixels, companion_notice_icon_rgba()) << "other clicks do nothing";
  // A left click counts as having seen the notice, so the plain icon comes back.
  shell_.click_tray(TrayEvent{"main", TrayEvent::Kind::left_click});
  (void)shell_.pump();
  EXPECT_EQ(shell_.tray("main")->icon.pixels, companion_icon_rgba());

  // The greeting item flips and saves the preference; the mark follows it.
  shell_.click_menu_item("tavik-greeting");
  (void)shell_.pump();
  EXPECT_FALSE(companion_settings_load().greeting);
  // No extra menu entries are set in this test, so the greeting item is third, after call and
  // large.
  EXPECT_FALSE(shell_.tray("main")->menu[2].checked);

  // A move of the window outside the screen is pulled back and remembered.
  WindowEvent moved;
  moved.kind = WindowEvent::Kind::moved;
  moved.position = {-300, 100};
  (void)companion_hide_window(shell_);
  (void)companion_set_bubble(shell_, false, 140);
  // The companion was put away and its bubble folded first, so the position in the event is that
  // of the bird alone. From x = -300 it is pulled to 0, and the corrected value is remembered
  // rather than the reported one.
  shell_.send_window_event(kCompanionWindow, moved);
  (void)shell_.pump();
  EXPECT_EQ(shell_.window_state(kCompanionWindow)->outer_position.x, 0);
  EXPECT_EQ(companion_resident_snapshot(shell_).x, std::optional<int32_t>(0));

  // Without a tray a closed companion opens the main window instead.
  shell_.tray_remove("main");
  (void)shell_.destroy_window(kMainWindow);
  ASSERT_TRUE(shell_.close_window(kCompanionWindow).ok());
  (void)shell_.pump();
  // The main window had been destroyed, so it must be built anew here. Hiding the companion with
  // no tray and no main window would leave the owner no way back in.
  EXPECT_TRUE(visible(kMainWindow));
}

// 「큰 화면에서 묻기」 from the companion's bubble: the main window, hidden
// or minimized, comes forward and is told to open Tavik's question; the
// companion goes away.
TEST_F(CompanionShell, AskingInTheMainWindowBringsItForwardToTheQuestion) {
  start();
  ASSERT_FALSE(call("companion_show", Json{{"visible", true}}).is_error());
  (void)shell_.window_do(kMainWindow, window_op::Minimize{});
  (void)shell_.hide_window(kMainWindow);
  shell_.clear_events();
  // Sent from the companion's own window, which the gate has to allow for this command. The main
  // window is both minimized and hidden by now, and both have to be undone.
  ASSERT_FALSE(call("companion_open_main", Json::object(), kCompanionWindow).is_error());
  (void)shell_.pump();
  EXPECT_TRUE(visible(kMainWindow));
  EXPECT_FALSE(shell_.window_state(kMainWindow)->minimized);
  EXPECT_TRUE(shell_.window_state(kMainWindow)->focused);
  const auto told = event_names(kMainWindow);
  // Counted rather than looked for: a second event would open the question twice.
  EXPECT_EQ(std::count(told.begin(), told.end(), "companion-chat"), 1) << ::testing::PrintToString(told);
  EXPECT_FALSE(visible(kCompanionWindow));
}

TEST_F(CompanionShell, SmallMonitorHandsTheBubbleToTheMainWindow) {
  // Set before the start, so that the first placement already uses the small screen.
  shell_.set_monitors_for_tests({monitor(0, 1024, 380)});
  start();
  (void)shell_.destroy_window(kMainWindow);
  const Layout before = stored_layout();
  auto opened = call("companion_bubble", Json{{"open", true}});
  ASSERT_TRUE(opened.is_error());
  EXPECT_EQ(opened.error, kCompanionFailed);
  EXPECT_TRUE(visible(kMainWindow));
  // The failed opening must leave the stored layout as it was, or the window would later be placed
  // for a bubble that is not shown. The main window was destroyed beforehand, so its being visible
  // shows that it was built for this.
  EXPECT_EQ(stored_layout().width, before.width);
  EXPECT_FALSE(call("companion_bubble", Json{{"open", false}}).is_error()) << "closing still works";
}

TEST_F(CompanionShell, DepositsAndNotices) {
  start();
  (void)shell_.hide_window(kMainWindow);
  // The same index gives the same txid and vout in every call. Thus receipts(11) is receipts(10)
  // plus one unseen entry, and first picks a separate range.
  auto receipts = [](int n, int first = 0) {
    Json list = Json::array();
    for (int i = first; i < first + n; ++i)
      list.push_back(
          Json{{"category", "receive"}, {"txid", std::string(64, 'a' + i % 6) + std::to_string(i)}, {"vout", i % 3}});
    return list;
  };
  auto notices = [&] {
    (void)shell_.pump();
    // Counts from the last clearing of events, so the expected number grows through the test: 0,
    // then 1, then 2.
    int n = 0;
    for (const auto& e : shell_.events(kCompanionWindow)) n += e.event == "companion-notice" && e.payload == "deposit";
    return n;
  };
  companion_note_deposits("listsinceblock", Json{{"transactions", receipts(10)}});
  EXPECT_EQ(notices(), 0) << "the first listing only learns";
  // Ten of these are known already and the one with index 10 is new. The sent entry is not a
  // receipt, and the txid of 129 characters is too long to be taken, so one notice is left. The
  // list is read from asset_transactions while transactions is empty.
  Json later = receipts(11);
  later.push_back(Json{{"category", "send"}, {"txid", "b"}, {"vout", 0}});
  later.push_back(Json{{"category", "receive"}, {"txid", std::string(129, 'c')}, {"vout", 0}});
  companion_note_deposits("listsinceblock", Json{{"transactions", Json::array()}, {"asset_transactions", later}});
  EXPECT_EQ(notices(), 1) << "one new receipt, one notice";
  // What has been learned is kept per command. Index 11 is new here, but this command has no
  // earlier listing to compare with, and older receipts must not be announced at start.
  companion_note_deposits("listtransactions", receipts(12));
  EXPECT_EQ(notices(), 1) << "the first listtransactions only learns, even of the new one";
  // A bare object where a list is expected is passed over, and so is a command that lists no
  // receipts, even though its payload holds twenty unseen ones.
  companion_note_deposits("listtransactions", Json{{"category", "receive"}, {"txid", "x"}});
  companion_note_deposits("getbalance", receipts(20, 50));
  EXPECT_EQ(notices(), 1);
  companion_note_deposits("listtransactions", receipts(1, 40));
  EXPECT_EQ(notices(), 2);

  // Notices of unknown kinds are dropped; with the main window in front the
  // notice goes to it and nothing is counted; held: only the tray dot.
  shell_.clear_events();
  // No shell is passed: this call finds it through the app handle that set-up stored, which is why
  // the fixture clears that handle.
  companion_notify("refund");
  (void)shell_.pump();
  EXPECT_TRUE(shell_.events(kCompanionWindow).empty());
  ASSERT_TRUE(shell_.show_window(kMainWindow).ok());
  // The count before the notice. One shown in the main window must not use up the daily allowance
  // of the companion's own notices.
  const Settings counted = companion_resident_snapshot(shell_);
  companion_notify("backup");
  (void)shell_.pump();
  EXPECT_EQ(shell_.events(kMainWindow).back().event, "companion-notice");
  EXPECT_EQ(shell_.events(kMainWindow).back().payload, "backup");
  EXPECT_EQ(companion_resident_snapshot(shell_).alert_count, counted.alert_count);
  (void)shell_.hide_window(kMainWindow);
  ASSERT_FALSE(call("companion_hold", Json{{"hold", true}}).is_error());
  shell_.clear_events();
  companion_notify("order");
  (void)shell_.pump();
  EXPECT_TRUE(shell_.events(kCompanionWindow).empty());
}

}  // namespace
}  // namespace qs::assistant
