// The settings file shared by the sweep and the shop's open-now check: the
// check read through its command, and the two writers keeping everything
// else in the file as it was.
#include <gtest/gtest.h>

#include <fstream>

#include "base/clock.h"
#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "platform/headless_shell.h"
#include "support/app_test_env.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "sweep/sweep_commands.h"
#include "sweep/sweep_settings.h"

namespace qs::sweep {
namespace {

using test::parse;

// The sweep commands behind a shell without a display, with a data home of
// their own.
class SettingsCommands : public ::testing::Test {
 protected:
  // home_ is declared before env_, so the folder exists by the time its path goes into the
  // variable; registry_ and shell_ are likewise built before this body uses them.
  SettingsCommands() : home_("qs-sweep-home"), env_("QUORN_DOROD_HOME", home_.path().string()) {
    sweep_subsystem().register_commands(*registry_);
    shell_.set_command_handler(make_invoke_handler(registry_));
  }
  // Waits for the command, so its effect on the file can be checked on the next line. A writer
  // that succeeds answers "null". Answers are compared as text, so the order of members counts
  // too.
  std::string outcome(std::string_view command, Json payload) {
    const InvokeAnswer a = shell_.invoke("main", command, std::move(payload)).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  // The temporary stream closes at the end of the statement, so the whole text is in the file
  // before the next command reads it.
  void write_settings(const std::string& text) { std::ofstream(home_.path() / "sweep.json", std::ios::trunc) << text; }
  // A file that cannot be opened reads as an empty string.
  std::string settings_text() {
    std::ifstream in(home_.path() / "sweep.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Members are destroyed in reverse, so the folder goes last, after the shell, the registry and
  // the variable that names it.
  test::TempDir home_;
  test::ScopedEnv env_;
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
  HeadlessShell shell_;
};

// The manual switch is looked at first, and only an empty or absent one lets the hours decide. A
// span includes `from` and excludes `to`: 540 to 1320 is open at 540 and 1319, closed at 539 and
// 1320. With `from` above `to` it wraps, so 1320 to 120 is open at 1320 and at 60 but closed at
// 120. Equal ends make an empty span, not a whole day.
TEST_F(SettingsCommands, OpenNowFromTheSwitchAndTheHours) {
  struct Case {
    const char* settings;
    // Taken as given, not wrapped into a day: 1440 against the default span 0 to 1440 is closed,
    // where a wrapped 0 would be open.
    std::int64_t minute;
    std::uint64_t day;
    // `from` and `to` appear only when the day's span decided the answer; a day marked not open
    // gives just the reason.
    const char* answer;
  } cases[] = {
      {R"({"manual":"closed","closed_note":""})", 600, 1, R"({"open":false,"why":"","manual":true})"},
      {R"({"manual":"closed"})", 600, 1, R"({"open":false,"why":"지금은 주문을 받지 않습니다","manual":true})"},
      {R"({"manual":"open","hours":{"1":{"open":false}}})", 600, 1, R"({"open":true,"manual":true})"},
      {R"({"manual":"","hours":{"1":{"open":false}}})", 600, 1, R"({"open":false,"why":"오늘은 쉽니다"})"},
      {R"({"hours":{"1":{"from":540,"to":1320}}})", 539, 1,
       R"({"open":false,"why":"지금은 영업 시간이 아닙니다","from":540,"to":1320})"},
      {R"({"hours":{"1":{"from":540,"to":1320}}})", 540, 1, R"({"open":true,"why":"","from":540,"to":1320})"},
      {R"({"hours":{"1":{"from":540,"to":1320}}})", 1319, 1, R"({"open":true,"why":"","from":540,"to":1320})"},
      {R"({"hours":{"1":{"from":540,"to":1320}}})", 1320, 1,
       R"({"open":false,"why":"지금은 영업 시간이 아닙니다","from":540,"to":1320})"},
      // A span past midnight.
      {R"({"hours":{"5":{"from":1320,"to":120}}})", 60, 5, R"({"open":true,"why":"","from":1320,"to":120})"},
      {R"({"hours":{"5":{"from":1320,"to":120}}})", 120, 5,
       R"({"open":false,"why":"지금은 영업 시간이 아닙니다","from":1320,"to":120})"},
      {R"({"hours":{"5":{"from":1320,"to":120}}})", 1320, 5, R"({"open":true,"why":"","from":1320,"to":120})"},
      {R"({"hours":{"5":{"from":1320,"to":120}}})", -5, 5, R"({"open":true,"why":"","from":1320,"to":120})"},
      {R"({"hours":{"2":{"from":600,"to":600}}})", 600, 2,
       R"({"open":false,"why":"지금은 영업 시간이 아닙니다","from":600,"to":600})"},
      // Defaults: no times, a fraction, a day that is not an object.
      {R"({"hours":{"3":{"open":true}}})", 1439, 3, R"({"open":true,"why":"","from":0,"to":1440})"},
      {R"({"hours":{"3":{"open":true}}})", 1440, 3,
       R"({"open":false,"why":"지금은 영업 시간이 아닙니다","from":0,"to":1440})"},
      {R"({"hours":{"3":{"from":9.5,"to":100}}})", 0, 3, R"({"open":true,"why":"","from":0,"to":100})"},
      {R"({"hours":{"3":{"from":0,"to":100}}})", -1, 3,
       R"({"open":false,"why":"지금은 영업 시간이 아닙니다","from":0,"to":100})"},
      {R"({"hours":{"4":7}})", 5, 4, R"({"open":true,"why":"","from":0,"to":1440})"},
      // No entry for the day, no hours, a file that is not JSON.
      {R"({"hours":{"1":{"open":false}}})", 600, 10, R"({"open":true,"why":""})"},
      {R"({"hours":{"01":{"open":false}}})", 600, 1, R"({"open":true,"why":""})"},
      {"{}", 600, 0, R"({"open":true,"why":""})"},
      {"not json", 600, 0, R"({"open":true,"why":""})"},
  };
  // The file is rewritten for each row while the shell stays the same, so the check has to read it
  // afresh on every call.
  for (const auto& c : cases) {
    write_settings(c.settings);
    EXPECT_EQ(outcome("is_open", Json{{"nowMinutes", c.minute}, {"weekday", c.day}}), c.answer)
        << c.settings << " at " << c.minute;
  }
  // Arguments of the wrong kind are refused with the argument's name in the error. A negative
  // minute is accepted in the table above, a negative weekday is not.
  EXPECT_NE(outcome("is_open", Json{{"nowMinutes", "600"}, {"weekday", 1}}).find("`nowMinutes`"), std::string::npos);
  EXPECT_NE(outcome("is_open", Json{{"nowMinutes", 600}, {"weekday", -1}}).find("`weekday`"), std::string::npos);
}

TEST_F(SettingsCommands, WritersChangeOnlyTheirOwnMembers) {
  // `hours` starts as a bare number, to be replaced where it stands; `closed_note` and `manual`
  // are absent, to be appended.
  write_settings(R"({"to":"Rx","above":5,"keep":1,"enabled":true,"hours":1,"mine":[1]})");
  EXPECT_EQ(outcome("hours_save", Json{{"hours", parse(R"({"1":{"from":540}})")}, {"closedNote", "휴가"}}), "null");
  // "auto" is stored as an empty `manual`, the value that leaves the decision to the hours.
  EXPECT_EQ(outcome("set_manual", Json{{"state", "auto"}}), "null");
  EXPECT_EQ(json_write(load_sweep_config()),
            R"({"to":"Rx","above":5,"keep":1,"enabled":true,"hours":{"1":{"from":540}},"mine":[1],)"
            R"("closed_note":"휴가","manual":""})");
  EXPECT_EQ(outcome("set_manual", Json{{"state", "closed"}}), "null");
  EXPECT_EQ(load_sweep_config()["manual"], "closed");
  EXPECT_EQ(outcome("hours_save", Json{{"hours", nullptr}, {"closedNote", ""}}), "null");
  EXPECT_TRUE(load_sweep_config()["hours"].is_null());
  // Written indented by two spaces.
  EXPECT_NE(settings_text().find("\n  \"to\": \"Rx\""), std::string::npos) << settings_text();

  // Anything but the three exact states changes nothing.
  const std::string before = settings_text();
  // The empty string is refused here although it is what "auto" stores: the command takes state
  // names, not stored values.
  for (const char* state : {"Open", "OPEN", "open ", "", "closed\n"})
    EXPECT_EQ(outcome("set_manual", Json{{"state", state}}), "error: 알 수 없는 상태입니다.") << state;
  // Compared as raw text, so even a rewrite with the same members in another layout would show.
  EXPECT_EQ(settings_text(), before);
}

TEST_F(SettingsCommands, MissingArrayAndDamagedFiles) {
  EXPECT_EQ(outcome("sweep_read", Json::object()), "{}");
  // The first write creates the file, and `hours` is stored without a check of its shape.
  EXPECT_EQ(outcome("hours_save", Json{{"hours", 1}, {"closedNote", "x"}}), "null");
  EXPECT_EQ(json_write(load_sweep_config()), R"({"hours":1,"closed_note":"x"})");

  // An array is kept as it is; the check finds nothing in it.
  write_settings("[1,2]");
  // Both writers answer success on an array, though they have no member to set in it.
  EXPECT_EQ(outcome("hours_save", Json{{"hours", 1}, {"closedNote", "x"}}), "null");
  EXPECT_EQ(outcome("set_manual", Json{{"state", "closed"}}), "null");
  EXPECT_EQ(json_write(load_sweep_config()), "[1,2]");
  EXPECT_EQ(outcome("sweep_read", Json::object()), "[1,2]");

  // A file that is not JSON reads as {} and is moved aside before a write.
  write_settings("{\"manual\":");
  EXPECT_EQ(outcome("sweep_read", Json::object()), "{}");
  // Fixes the time before the write, because the name of the file moved aside carries it in whole
  // seconds: 1700000000000 ms gives the suffix 1700000000.
  set_test_clock_ms(1700000000000);
  EXPECT_EQ(outcome("set_manual", Json{{"state", "open"}}), "null");
  EXPECT_EQ(json_write(load_sweep_config()), R"({"manual":"open"})");
  // The damaged text has to survive unchanged under the new name, so nothing the owner wrote is
  // lost.
  std::ifstream aside(home_.path() / "sweep.json.bad-1700000000");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), "{\"manual\":");
  // The test clock outlives the fixture, so it is cleared here for the tests that follow.
  clear_test_clock();
}

TEST_F(SettingsCommands, UnreadableFileIsNeverReplaced) {
  // A folder in the file's place cannot be read as a file.
  std::filesystem::create_directory(home_.path() / "sweep.json");
  // With a file inside, the folder cannot be removed as an empty one could; finding it at the end
  // shows the folder was neither replaced nor moved aside.
  std::ofstream(home_.path() / "sweep.json" / "inside") << "x";
  for (const auto& [command, payload] : {std::pair{"set_manual", Json{{"state", "open"}}},
                                         std::pair{"hours_save", Json{{"hours", 1}, {"closedNote", ""}}}}) {
    const std::string answer = outcome(command, payload);
    // Only the fixed start of the message is compared; the cause after it is left open.
    EXPECT_TRUE(answer.starts_with("error: 저장하지 못했습니다: ")) << answer;
  }
  EXPECT_TRUE(std::filesystem::exists(home_.path() / "sweep.json" / "inside"));
  // The check still answers when the settings cannot be read, the same as for an empty file: open,
  // with no reason.
  EXPECT_EQ(outcome("is_open", Json{{"nowMinutes", 0}, {"weekday", 0}}), R"({"open":true,"why":""})");
}

}  // namespace
}  // namespace qs::sweep
