// Every command the program registers says what it answers, so the answer
// check of the test programs holds each of them to its shape.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qs::program
