/*
 * Exercises the desktop entry that starts the program at login, and the answers given for opening
 * the firewall. The entry tests share a fixture that points XDG_CONFIG_HOME into a temporary
 * folder, so switching, asking and hiding all meet in files under that folder. Cases put an entry
 * there or switch it, then check what the functions answer and often what is left on disk. The
 * firewall test hands firewall_step a runner of its own, which records the command line and
 * returns a chosen exit code.
 */
#include <stdlib.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/json.h"
#include "node/autostart.h"
#include "node/computer_readiness.h"
#include "support/answer_json.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace qs::node {
namespace {

// Gives each test a config folder of its own and puts the environment back afterwards. The
// variable belongs to the whole process, so a value left behind would reach later tests in the
// same binary.
class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string before setenv, because the pointer from getenv may not keep the old
    // value once the variable changes.
    if (const char* x = ::getenv("XDG_CONFIG_HOME")) saved_ = x;
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  test::TempDir dir_;
  // Empty means the variable was not set at all; TearDown then unsets it instead of setting an
  // empty value.
  std::optional<std::string> saved_;
};

TEST_F(Autostart, EntryIsWrittenAndRemoved) {
  EXPECT_EQ(autostart_entry_path(), dir_ / "config" / "autostart" / "quillstone.desktop");
  EXPECT_FALSE(autostart_registered());
  // Removing what is not there answers false, not an error.
  auto off = autostart_write(false);
  ASSERT_TRUE(off);
  EXPECT_FALSE(*off);
  auto on = autostart_write(true);
  ASSERT_TRUE(on) << on.message();
  EXPECT_TRUE(*on);
  auto again = autostart_write(true);  // overwrites
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again);
  const std::string text = file_text(autostart_entry_path());
  // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
  // path after the quote open.
  EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\nName=Quillstone\nExec=\"", 0), 0u) << text;
  // Compared as written text, so the order of the members counts, and an extra one would fail.
  EXPECT_EQ(json_write(test::answer_json(autostart_audit())), R"({"app":true,"node":false,"extra":false,"why":""})");
  EXPECT_EQ(json_write(*test::answer_json(autostart_tidy())), R"({"removed":false})");
  ASSERT_TRUE(autostart_write(false));
  EXPECT_FALSE(autostart_registered());
}

TEST_F(Autostart, EnableStatusDisable) {
  // The whole answer is compared: with no entry, the status still has to name the path where one
  // would be.
  const Json absent = Json({{"installed", false}, {"path", autostart_entry_path().string()}});
  EXPECT_EQ(test::answer_json(autostart_status()), absent);
  ASSERT_TRUE(autostart_enable().ok());
  ASSERT_TRUE(autostart_enable().ok());  // twice in a row: overwritten, no failure
  EXPECT_EQ(test::answer_json(autostart_status())["installed"], true);
  EXPECT_TRUE(autostart_get());
  autostart_disable();
  autostart_disable();  // nothing left to remove: still no failure
  EXPECT_EQ(test::answer_json(autostart_status()), absent);
}

// An owner who turned it on under the older entry name keeps it on, and each
// switch leaves at most the one entry of the program's own name.
TEST_F(Autostart, TheOlderEntryIsMovedBySwitching) {
  const fs::path old_entry = dir_ / "config" / "autostart" / "quorn-dorod.desktop";
  struct Case {
    const char* what;
    bool (*flip)();
    bool on_after;
  };
  // Lambdas without captures convert to the plain function pointer in Case. The "disable" one uses
  // the comma operator to answer true, so its outcome is judged only by the files checked below.
  const Case cases[] = {
      {"on", [] { return autostart_write(true).ok(); }, true},
      {"off", [] { return autostart_write(false).ok(); }, false},
      {"enable", [] { return autostart_enable().ok(); }, true},
      {"disable", [] { return autostart_disable(), true; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(old_entry.parent_path());
    ASSERT_TRUE(write_file_atomic(old_entry, "[Desktop Entry]\nType=Application\nExec=/old/quorn-dorod\n"));
    EXPECT_TRUE(autostart_registered()) << "the older entry still counts as on";
    EXPECT_TRUE(autostart_get());
    EXPECT_EQ(autostart_notice(), std::nullopt) << "nothing to offer while it is on";
    ASSERT_TRUE(c.flip());
    EXPECT_FALSE(fs::exists(old_entry));
    EXPECT_EQ(fs::exists(autostart_entry_path()), c.on_after);
    EXPECT_EQ(autostart_registered(), c.on_after);
    // Clears the entry that "on" and "enable" leave, so the next case starts with the older entry
    // alone.
    autostart_disable();
  }
}

// An entry the user hid is off, under either name; a hidden key of
// another group, or Hidden set to anything but true, hides nothing.
TEST_F(Autostart, AnEntryTheUserHidIsOff) {
  const fs::path folder = dir_ / "config" / "autostart";
  // Ends inside the [Desktop Entry] group, so a key appended to it belongs to that group unless
  // the case opens another one first.
  const std::string head = "[Desktop Entry]\nType=Application\nExec=/x/quillstone\n";
  struct Case {
    const char* what;
    std::string text;
    bool on;
  };
  const Case cases[] = {
      {"hidden", head + "Hidden=true\n", false},
      {"hidden, blanks around the sign", head + "Hidden = true\r\n", false},
      {"hidden first", "[Desktop Entry]\nHidden=true\nExec=/x/quillstone\n", false},
      {"not hidden", head + "Hidden=false\n", true},
      {"another key", head + "X-Hidden=true\nNoDisplay=true\n", true},
      {"another group", head + "[Desktop Action Quit]\nHidden=true\n", true},
  };
  for (const char* name : {"quillstone.desktop", "quorn-dorod.desktop"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.what);
      fs::create_directories(folder);
      ASSERT_TRUE(write_file_atomic(folder / name, c.text));
      EXPECT_EQ(autostart_registered(), c.on);
      EXPECT_EQ(autostart_status().installed, c.on);
      // Removed before the next case, so that one name's entry is never judged with the other's
      // beside it.
      fs::remove(folder / name);
    }
  // Turned on again from here, the entry is the program's own.
  ASSERT_TRUE(write_file_atomic(autostart_entry_path(), head + "Hidden=true\n"));
  auto on = autostart_write(true);
  ASSERT_TRUE(on) << on.message();
  EXPECT_TRUE(*on);
}

TEST_F(Autostart, OfferedOncePerDataHome) {
  const char* old_home = ::getenv("QUORN_DOROD_HOME");
  std::optional<std::string> saved_home = old_home ? std::optional<std::string>(old_home) : std::nullopt;
  fs::create_directories(dir_ / "home");
  ::setenv("QUORN_DOROD_HOME", (dir_ / "home").c_str(), 1);

  // Asking for the notice is what turns autostart on: the same call registers the entry and leaves
  // the marker file checked below.
  EXPECT_EQ(autostart_notice(), "컴퓨터를 켜면 이 프로그램도 같이 켜지게 했습니다 — 설정에서 끄실 수 있습니다");
  EXPECT_TRUE(autostart_registered());
  EXPECT_EQ(file_text(dir_ / "home" / "autostart-asked"), "1");
  // Turned off by the owner later: not offered again.
  ASSERT_TRUE(autostart_write(false));
  // The entry is gone but the marker remains, and the marker alone keeps the notice from switching
  // it on again.
  EXPECT_EQ(autostart_notice(), std::nullopt);
  EXPECT_FALSE(autostart_registered());

  // Registered already: no note and no marker.
  fs::remove(dir_ / "home" / "autostart-asked");
  ASSERT_TRUE(autostart_write(true));
  // The marker was removed above, so only the existing entry can explain the silence here.
  EXPECT_EQ(autostart_notice(), std::nullopt);
  EXPECT_FALSE(fs::exists(dir_ / "home" / "autostart-asked"));

  if (saved_home)
    ::setenv("QUORN_DOROD_HOME", saved_home->c_str(), 1);
  else
    ::unsetenv("QUORN_DOROD_HOME");
}

TEST(AutostartEntry, ExecQuotingKeepsThePathOneArgument) {
  EXPECT_EQ(*autostart_entry_text("/opt/q s/bin/app"),
            "[Desktop Entry]\nType=Application\nName=Quillstone\nExec=\"/opt/q s/bin/app\"\nTerminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // Two layers of escaping meet here, the quoted Exec argument and the entry's string value. A
  // quote, dollar or backtick therefore gets two backslashes in the file, and one backslash
  // becomes four. The percent sign is doubled because a single one starts a field code.
  const std::string odd = *autostart_entry_text("/h/a\"b$c`d\\e%f");
  EXPECT_NE(odd.find("Exec=\"/h/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f\"\n"), std::string::npos) << odd;
  // A line break would add lines of its own to the entry.
  EXPECT_FALSE(autostart_entry_text("/h/x\nExec=evil"));
}

TEST(Firewall, StepsForEachHelperOutcome) {
  std::vector<std::vector<std::string>> seen;
  // Builds a runner that answers with the given code and text. It copies both, since the
  // parameters are gone by the time the runner is called, but refers to `seen`, which outlives it.
  auto run_with = [&](std::optional<int> code, std::string err) {
    return [&seen, code, err](const fs::path& prog, const std::vector<std::string>& args) {
      std::vector<std::string> all{prog.native()};
      all.insert(all.end(), args.begin(), args.end());
      seen.push_back(all);
      return HelperRun{code, err};
    };
  };
  FirewallPlan plan;
  plan.pkexec = "/usr/bin/pkexec";
  plan.runs = {{"/usr/sbin/ufw", "allow", "proto", "tcp", "from", "any", "to", "any", "port", "8767,4001"}};
  EXPECT_EQ(json_write(test::answer_json(firewall_step(plan, run_with(0, "")))),
            R"({"what":"방화벽 열기","ok":true,"say":"다른 노드가 이 컴퓨터에 붙을 수 있습니다."})");
  ASSERT_EQ(seen.size(), 1u);
  // The recorded line starts with the program run, so pkexec comes first and the planned command
  // follows as its arguments.
  EXPECT_EQ(seen[0][0], "/usr/bin/pkexec");
  EXPECT_EQ(seen[0][1], "/usr/sbin/ufw");
  // pkexec exits with 126 when the user dismisses the password dialog, so this is told as a
  // refusal and not as an error.
  EXPECT_EQ(test::answer_json(firewall_step(plan, run_with(126, "")))["say"], "관리자 권한을 주지 않으셨습니다.");
  EXPECT_EQ(test::answer_json(firewall_step(plan, run_with(1, " ERROR: problem running\n")))["say"],
            "ERROR: problem running");
  // No exit code stands for a helper that could not be started.
  EXPECT_EQ(test::answer_json(firewall_step(plan, run_with(std::nullopt, "No such file (os error 2)")))["ok"], false);
  // Without a plan the runner's success code changes nothing: the step is not ok, and its text
  // names the port.
  Json manual = test::answer_json(firewall_step(std::nullopt, run_with(0, "")));
  EXPECT_EQ(manual["ok"], false);
  EXPECT_NE(manual["say"].get<std::string>().find("8767"), std::string::npos);

  Json steps = test::answer_json(prep_av_firewall("/n", "/a"));
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0]["what"], "백신에서 빼기");
  EXPECT_EQ(steps[0]["ok"], true);
  EXPECT_EQ(steps[1]["what"], "방화벽 열기");
}

}  // namespace
}  // namespace qs::node
