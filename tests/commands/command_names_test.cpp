#include "commands/command_names.h"

#include <gtest/gtest.h>

#include <set>

#include "commands/gate.h"
#include "program/subsystems.h"

namespace qs {
namespace {

TEST(CommandNames, TheSetHas572NamesInByteOrderAndEachFindsItself) {
  auto names = command_names();
  ASSERT_EQ(names.size(), 572u);
  std::set<std::string_view> unique(names.begin(), names.end());
  EXPECT_EQ(unique.size(), 572u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(command_index(names[i]), i) << names[i];
    for (char c : names[i]) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << names[i];
  }
}

TEST(CommandNames, MatchingIsExactByteForByte) {
  struct Case {
    std::string name;
    bool matches;
  };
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
  for (const auto& c : cases) EXPECT_EQ(command_index(c.name).has_value(), c.matches) << '"' << c.name << '"';
}

TEST(CommandNames, GateListsAndRegisteredNamesAreCommands) {
  for (auto list : {companion_window_commands(), mini_window_commands(), locked_state_commands()})
    for (auto n : list) EXPECT_TRUE(command_index(n).has_value()) << n;
  EXPECT_EQ(companion_window_commands().size(), 15u);
  EXPECT_EQ(mini_window_commands().size(), 5u);
  EXPECT_EQ(locked_state_commands().size(), 84u);

  // Every topic's registrations land on names of the set, once each.
  Registry registry;
  program::register_all_commands(registry);
  EXPECT_TRUE(registry.problems().empty()) << registry.problems().front();
  for (auto n : registry.registered_names()) EXPECT_TRUE(command_index(n).has_value());
}

}  // namespace
}  // namespace qs
