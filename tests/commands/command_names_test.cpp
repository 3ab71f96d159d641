// Command names as the registry takes and matches them.
#include <gtest/gtest.h>

#include <string>

#include "commands/gate.h"
#include "commands/registry.h"
#include "program/subsystems.h"

namespace qs {
namespace {

using namespace qs::cmd;

TEST(CommandNames, EveryTopicsRegistrationsAreWellFormedOnceEachInByteOrder) {
  Registry registry;
  program::register_all_commands(registry);
  // The streamed operand is evaluated only when the check fails, so front() is not reached on an
  // empty list of problems.
  EXPECT_TRUE(registry.problems().empty()) << registry.problems().front();
  const auto names = registry.registered_names();
  // An empty list would let the loop below pass without checking one name, so the test stops here.
  ASSERT_FALSE(names.empty());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(is_command_name(names[i])) << names[i];
    // Strictly less covers order and repeats together: two equal neighbours would fail it just as
    // a swapped pair would.
    if (i > 0) EXPECT_LT(names[i - 1], names[i]);
    EXPECT_TRUE(registry.has(names[i])) << names[i];
  }
}

TEST(CommandNames, MatchingIsExactByteForByte) {
  Registry registry;
  program::register_all_commands(registry);
  struct Case {
    // Held as std::string, not as a C string, so the case with a zero byte keeps its 6 bytes; cut
    // at the zero it would read as plain "inbox" and match.
    std::string name;
    bool matches;
  };
  // Near misses differ from "inbox" by one byte: case, a space at either end, one letter short,
  // one character more. The rest stand at the edges of the length, where 5 and 30 bytes match and
  // 4 and 31 do not.
  const Case cases[] = {
      {"inbox", true},
      {"Inbox", false},
      {"inbox ", false},
      {" inbox", false},
      {"inbo", false},
      {"inbox_", false},
      {"", false},
      {"abcd", false},                             // 4 bytes
      {std::string(31, 'a'), false},              // 31 bytes
      {"create_certificate_preview", true},
      {"identity_restore_legacy_key", true},
      {"voice_open_microphone_settings", true},    // 30 bytes, the longest
      {"voice_open_microphone_settings_", false},  // 31 bytes
      {"freeze", true},
      {std::string("inbox\0", 6), false},
  };
  for (const auto& c : cases) EXPECT_EQ(registry.has(c.name), c.matches) << '"' << c.name << '"';
}

TEST(CommandNames, WindowAndLockMarksStandOnRegisteredEntries) {
  Registry registry;
  program::register_all_commands(registry);
  struct Case {
    const char* name;
    bool locked, companion, mini;
  };
  const Case cases[] = {
      {"app_unlock", true, false, false},       {"lock_wallet", true, false, false},
      {"companion_save", false, true, false},   {"companion_show", true, true, false},
      {"companion_signal", true, false, false}, {"voice_transcribe", false, true, false},
      {"mini_set", true, false, true},          {"wallet_balance", true, false, false},
      {"send_rvn", false, false, false},        {"auto_disable", true, false, false},
  };
  for (const auto& c : cases) {
    // Only the marks are under test; the run mode is joined on because reaches() is asked of a
    // whole EntryMode.
    const EntryMode mode = RunMode::at_once | Reach{registry.reach(c.name)};
    EXPECT_EQ(mode.reaches(Reach::while_locked), c.locked) << c.name;
    EXPECT_EQ(mode.reaches(Reach::companion), c.companion) << c.name;
    EXPECT_EQ(mode.reaches(Reach::mini), c.mini) << c.name;
  }
}

}  // namespace
}  // namespace qs
