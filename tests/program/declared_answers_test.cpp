// Every command the program registers says what it answers, so the answer
// check of the test programs holds each of them to its shape.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <string_view>

#include "commands/registry.h"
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

// The layout check refuses a registration outside a commands file only where
// it sees one: file by file, it must see every command the program registers
// where the program registers it, and each comes from its topic's commands
// file. A registration the check cannot read, or one it reads where none is
// compiled (say under #if 0), shows as a file whose counts differ.
TEST(DeclaredAnswers, TheLayoutCheckSeesEveryRegistrationWhereItIs) {
  const std::string command = "python3 '" QS_SOURCE_DIR
                              "/tools/check_layout/check_layout.py' --registrations-by-file --root '" QS_SOURCE_DIR "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::map<std::string, size_t> seen;
  char line[512] = {};
  while (fgets(line, sizeof line, pipe.get())) {
    std::string text(line);
    const size_t space = text.rfind(' ');
    ASSERT_NE(space, std::string::npos) << text;
    seen[text.substr(0, space)] = std::stoul(text.substr(space + 1));
  }
  ASSERT_FALSE(seen.empty());

  const auto registry = build_command_registry();
  std::map<std::string, size_t> registered;
  const std::regex commands_file(R"(src/[a-z0-9_]+/[a-z0-9_]+_commands\.cpp)");
  for (std::string_view name : registry->registered_names()) {
    const std::string file = source_path(registry->source_file(name));
    ++registered[file];
    EXPECT_TRUE(std::regex_match(file, commands_file)) << name << " is registered from " << file;
  }
  EXPECT_EQ(seen, registered) << "registrations the check does not see where the program makes them";
}

}  // namespace
}  // namespace qs::program
