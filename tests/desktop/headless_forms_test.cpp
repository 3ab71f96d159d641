// The desktop operations' headless forms, which later windows' tests lean
// on without a display: built-ins behind the grants, monitors a test sets,
// a tray present or absent, dialogs a test answers, calls recorded.
#include <gtest/gtest.h>

#include "app_config/description.h"
#include "platform/headless_shell.h"
#include "program/startup.h"

namespace qs::test {
namespace {

// Gives each test a shell with two windows whose labels carry different grants. "main" has a fixed
// size that the size query must give back, "mini" keeps the defaults. The policy is built from an
// empty asset table, so no page files are needed.
class HeadlessForms : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_.set_builtin_policy(program::builtin_policy(app_config::create_app_description(none_)));
    WindowSpec main;
    main.label = "main";
    main.width = 1120;
    main.height = 780;
    // A fatal failure in SetUp keeps the test body from running, so the tests may take both
    // windows as present.
    ASSERT_TRUE(shell_.create_window(main).ok());
    WindowSpec mini;
    mini.label = "mini";
    ASSERT_TRUE(shell_.create_window(mini).ok());
  }
  // Waits for the answer and folds it into an object with one key, "ok" or "err", so a single
  // comparison checks both the outcome and its value. The dialog test calls invoke itself, because
  // it must look at the answer while it is still pending.
  Json call(std::string_view label, std::string_view command, Json args = Json::object()) {
    auto a = shell_.invoke(label, command, std::move(args)).wait();
    // An answer of kind error carries its text in `error`; the other failures carry JSON in
    // `value`.
    return a.is_error() ? Json{{"err", a.kind == InvokeAnswer::Kind::error ? Json(a.error) : a.value}}
                        : Json{{"ok", a.value}};
  }
  app_config::AssetTable none_;
  HeadlessShell shell_;
};

TEST_F(HeadlessForms, BuiltInsPassTheGrantsAndAnswerFromTheRecords) {
  // The monitors lie side by side: "left" covers x 0 to 2559 at scale 2, "right" starts at x 2560
  // at scale 1. The different scales and the shared edge are what the position checks below depend
  // on.
  shell_.set_monitors_for_tests({MonitorInfo{"left", {0, 0, 2560, 1440}, {0, 0, 2560, 1400}, 2.0, true},
                                 MonitorInfo{"right", {2560, 0, 1920, 1080}, {2560, 0, 1920, 1080}, 1.0, false}});
  EXPECT_EQ(call("main", "plugin:window|inner_size"), (Json{{"ok", Json{{"width", 1120}, {"height", 780}}}}));
  EXPECT_EQ(call("main", "plugin:window|set_position", Json{{"value", Json{{"Logical", Json{{"x", 10}, {"y", 20}}}}}}),
            (Json{{"ok", nullptr}}));
  // The page gave a logical position and the record is physical: on the scale 2 monitor (10, 20)
  // becomes (20, 40).
  EXPECT_EQ(shell_.window_state("main")->outer_position, (PhysicalPoint{20, 40}));
  EXPECT_EQ(call("main", "plugin:window|current_monitor")["ok"]["name"], "left");
  EXPECT_EQ(call("main", "plugin:window|available_monitors")["ok"].size(), 2u);
  // x 3000 is past the left monitor's 2560 pixels, and y 10 is within the right one's height.
  EXPECT_EQ(call("main", "plugin:window|monitor_from_point", Json{{"x", 3000}, {"y", 10}})["ok"]["name"], "right");
  // Until a test sets a pointer, the query fails instead of answering a made-up point such as (0,
  // 0).
  EXPECT_EQ(call("main", "plugin:window|cursor_position"), (Json{{"err", "the pointer position is not known"}}));
  shell_.set_cursor_for_tests(PhysicalPoint{5, 6});
  EXPECT_EQ(call("main", "plugin:window|cursor_position"), (Json{{"ok", Json{{"x", 5}, {"y", 6}}}}));
  // The grants by label, and pages from elsewhere have none.
  EXPECT_EQ(call("mini", "plugin:window|inner_size"), (Json{{"err", "Command plugin:window|inner_size not allowed by ACL"}}));
  // The label is "main", which was answered above, so this refusal can come only from where the
  // page is from.
  auto foreign = shell_.invoke_from_foreign_page("main", "plugin:window|inner_size").wait();
  EXPECT_EQ(foreign.error, "Command plugin:window|inner_size not allowed by ACL");
  // The error differs from the grants' refusal: this command fails for being unavailable, not for
  // being forbidden.
  EXPECT_EQ(call("main", "plugin:tray|new"), (Json{{"err", "plugin:tray|new is not available on this system"}}));
  // Listening registers the page's handler for its window.
  EXPECT_EQ(call("mini", "plugin:event|listen", Json{{"event", "mini-snapshot"}, {"handler", 9}}), (Json{{"ok", 9}}));
  EXPECT_EQ(shell_.listeners("mini", "mini-snapshot"), std::vector<std::uint64_t>{9});
  // The event id is the number that listen answered, here the handler's own 9.
  EXPECT_EQ(call("mini", "plugin:event|unlisten", Json{{"event", "mini-snapshot"}, {"eventId", 9}}),
            (Json{{"ok", nullptr}}));
  EXPECT_TRUE(shell_.listeners("mini", "mini-snapshot").empty());
}

TEST_F(HeadlessForms, TheOpenerKeepsToItsScopeAndDialogsTakeTheAnswersGiven) {
  EXPECT_EQ(call("main", "plugin:opener|open_url", Json{{"url", "tel:+8212345678"}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(call("main", "plugin:opener|open_url", Json{{"url", "javascript:alert(1)"}}),
            (Json{{"err", "Not allowed to open url javascript:alert(1)"}}));
  // The refused address is not in the record, only the one that was let through.
  EXPECT_EQ(shell_.opened_urls(), std::vector<std::string>{"tel:+8212345678"});

  // Answers are used up in the order the dialogs were asked: true goes to the first, false to the
  // second.
  shell_.answer_dialogs_for_tests({true, false});
  auto yes = shell_.invoke("main", "plugin:dialog|message", Json{{"message", "끝낼까요?"}, {"buttons", "OkCancel"}});
  auto no = shell_.invoke("main", "plugin:dialog|message", Json{{"message", "정말요?"}, {"buttons", "OkCancel"}});
  EXPECT_FALSE(yes.answered());  // the owner answers later
  // Queued dialog answers arrive when the shell is pumped, so both calls stay pending up to here.
  shell_.pump();
  EXPECT_EQ(yes.wait().value, Json(true));
  EXPECT_EQ(no.wait().value, Json(false));
  shell_.answer_file_dialogs_for_tests({std::vector<std::string>{"/tmp/a.json"}});
  auto chosen = shell_.invoke("main", "plugin:dialog|open", Json{{"options", Json{{"multiple", false}}}});
  shell_.pump();
  // The test's answer is a list of one path; with `multiple` false the page gets the bare string,
  // not an array.
  EXPECT_EQ(chosen.wait().value, Json("/tmp/a.json"));
  auto calls = shell_.calls();
  // Two message dialogs and one file dialog. The opener's calls are not among them, and the count
  // must hold before the indexing below.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].op, "message_dialog");
  EXPECT_EQ(calls[0].args["text"], "끝낼까요?");
  EXPECT_EQ(calls[2].op, "file_dialog");
}

TEST_F(HeadlessForms, TheTrayIsPresentOrAbsentAsATestSaysAndItsMenuChangesAreRecorded) {
  std::vector<std::string> clicked;
  shell_.set_menu_handler([&](Shell&, const std::string& id) { clicked.push_back(id); });
  TraySpec spec;
  spec.id = "main";
  spec.menu = {MenuEntry{MenuEntry::Kind::check, "tavik-greeting", "시작 인사", true, false},
               MenuEntry{MenuEntry::Kind::submenu, "dm", "표시 방식", true, false,
                         {MenuEntry{MenuEntry::Kind::item, "dm-standby", "대기화면"}}}};
  ASSERT_TRUE(shell_.tray_create(spec).ok());
  // Index 0 puts the new entry ahead of "dm-standby", which is why it is the submenu's first child
  // below.
  ASSERT_TRUE(shell_.menu_insert("dm", 0, MenuEntry{MenuEntry::Kind::item, "dm-mode-window", "큰 창"}).ok());
  ASSERT_TRUE(shell_.menu_set_checked("tavik-greeting", true).ok());
  EXPECT_FALSE(shell_.menu_set_text("nothing", "x").ok());
  // Changing the menu from the program does not run the click handler.
  EXPECT_TRUE(clicked.empty());
  // An entry inserted after the tray was made, inside a submenu, is clickable by its id alone.
  shell_.click_menu_item("dm-mode-window");
  EXPECT_EQ(clicked, std::vector<std::string>{"dm-mode-window"});
  EXPECT_EQ(shell_.tray("main")->menu[1].children.front().id, "dm-mode-window");
  EXPECT_TRUE(shell_.tray("main")->menu[0].checked);

  // Withdrawing the tray also drops the one already made, and the spec that was accepted before
  // now fails.
  shell_.set_tray_available_for_tests(false);
  EXPECT_FALSE(shell_.tray_exists("main"));
  EXPECT_FALSE(shell_.tray_create(spec).ok());
  EXPECT_FALSE(shell_.capabilities().tray);
}

}  // namespace
}  // namespace qs::test
