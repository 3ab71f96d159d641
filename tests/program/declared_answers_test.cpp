// Every command the program registers says what it answers, so the answer
// check of the test programs holds each of them to its shape.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>

#include "commands/registry.h"
#include "commands/subsystem.h"
#include "program/subsystems.h"

namespace qs::program {
namespace {

TEST(DeclaredAnswers, EveryRegisteredCommandDeclaresItsAnswer) {
  const auto registry = build_command_registry();
  EXPECT_TRUE(registry->problems().empty());
  std::string undeclared;
  for (std::string_view name : registry->registered_names())
    if (registry->answer_form(name)->kind == AnswerForm::Kind::undeclared) undeclared += " " + std::string(name);
  EXPECT_EQ(undeclared, "") << "registered without a declared answer";
  EXPECT_FALSE(registry->registered_names().empty());
}

// The path under the source tree of a file the compiler named.
std::string source_path(std::string_view file) {
  if (file.starts_with("src/")) return std::string(file);
  const size_t at = file.rfind("/src/");
  return at == std::string_view::npos ? std::string(file) : std::string(file.substr(at + 1));
}

// The folder of a subsystem's files: its name, but for the program's own.
std::string folder_of(std::string_view subsystem) { return subsystem == "app" ? "program" : std::string(subsystem); }

// Each entry keeps the file it was registered from, which no caller can
// give (commands/entry_source.h): every one is a commands file of the topic
// whose descriptor registers it, so a topic cannot register its entries
// through another topic's commands file.
TEST(DeclaredAnswers, EachEntryIsRegisteredFromItsTopicsCommandsFile) {
  size_t entries = 0;
  for (const Subsystem& s : program_subsystems()) {
    if (!s.register_commands) continue;
    Registry registry;
    s.register_commands(registry);
    const std::regex commands_file("src/" + folder_of(s.name) + R"(/[a-z0-9_]+_commands\.cpp)");
    for (std::string_view name : registry.registered_names()) {
      ++entries;
      const std::string file = source_path(registry.source_file(name));
      EXPECT_TRUE(std::regex_match(file, commands_file))
          << name << " of the subsystem " << s.name << " is registered from " << file;
    }
  }
  EXPECT_GT(entries, 0u);
}

}  // namespace
}  // namespace qs::program
