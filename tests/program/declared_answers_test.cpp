// Every command the program registers says what it answers, so the answer
// check of the test programs holds each of them to its shape.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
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

// The layout check refuses a registration outside a commands file only where
// it sees one: it must see every command the program registers.
TEST(DeclaredAnswers, TheLayoutCheckSeesEveryRegistration) {
  const std::string command =
      "python3 '" QS_SOURCE_DIR "/tools/check_layout/check_layout.py' --count-registrations --root '" QS_SOURCE_DIR "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  char line[64] = {};
  ASSERT_TRUE(fgets(line, sizeof line, pipe.get()));
  const auto registry = build_command_registry();
  EXPECT_EQ(std::stoul(line), registry->registered_names().size())
      << "registrations the check does not see (a name computed at run time, or a form it does not read)";
}

}  // namespace
}  // namespace qs::program
