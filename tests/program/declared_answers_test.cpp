// Every command the program registers says what it answers, so the answer
// check of the test programs holds each of them to its shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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
// it sees one: it must read every command the program registers, by name, in
// the file the program registers it from, and each comes from its topic's
// commands file. A registration the check cannot read (a name made at run
// time) and one it reads where none is compiled (say under #if 0) each show
// by name, even when both stand in one file.
TEST(DeclaredAnswers, TheLayoutCheckSeesEveryRegistrationWhereItIs) {
  const std::string command = "python3 '" QS_SOURCE_DIR
                              "/tools/check_layout/check_layout.py' --registrations-by-file --root '" QS_SOURCE_DIR "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  // "<file> <command>" a line, as the check reads them.
  std::set<std::string> seen;
  char line[512] = {};
  while (fgets(line, sizeof line, pipe.get())) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    ASSERT_NE(text.rfind(' '), std::string::npos) << text;
    seen.insert(text);
  }
  ASSERT_FALSE(seen.empty());

  const auto registry = build_command_registry();
  std::set<std::string> registered;
  const std::regex commands_file(R"(src/[a-z0-9_]+/[a-z0-9_]+_commands\.cpp)");
  for (std::string_view name : registry->registered_names()) {
    const std::string file = source_path(registry->source_file(name));
    registered.insert(file + " " + std::string(name));
    EXPECT_TRUE(std::regex_match(file, commands_file)) << name << " is registered from " << file;
  }
  std::vector<std::string> unseen, not_registered;
  std::set_difference(registered.begin(), registered.end(), seen.begin(), seen.end(), std::back_inserter(unseen));
  std::set_difference(seen.begin(), seen.end(), registered.begin(), registered.end(),
                      std::back_inserter(not_registered));
  EXPECT_EQ(unseen, std::vector<std::string>{}) << "registered where the check does not read them";
  EXPECT_EQ(not_registered, std::vector<std::string>{}) << "read by the check where nothing is registered";
}

}  // namespace
}  // namespace qs::program
