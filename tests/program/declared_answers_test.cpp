// Every command the program registers says what it answers, so the answer
// check of the test programs holds each of them to its shape.
#include <gtest/gtest.h>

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

// Each entry keeps the file it was registered from, which no caller can
// give (commands/entry_source.h): every one is its topic's commands file.
TEST(DeclaredAnswers, EachEntryIsRegisteredFromItsTopicsCommandsFile) {
  const auto registry = build_command_registry();
  const std::regex commands_file(R"(src/[a-z0-9_]+/[a-z0-9_]+_commands\.cpp)");
  ASSERT_FALSE(registry->registered_names().empty());
  for (std::string_view name : registry->registered_names()) {
    const std::string file = source_path(registry->source_file(name));
    EXPECT_TRUE(std::regex_match(file, commands_file)) << name << " is registered from " << file;
  }
}

}  // namespace
}  // namespace qs::program
