#pragma once
// A fixture with the program's subsystems wired and their routes added, in a
// data home of the test's own, as the program's start does.
#include <gtest/gtest.h>

#include <mutex>

#include "program/subsystems.h"
#include "support/app_test_env.h"

namespace qs::test {

// The routes the program's subsystems add, as the program adds them, once
// per test program (without their install wiring).
inline void add_program_routes_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const Subsystem& s : program::program_subsystems())
      if (s.add_routes) s.add_routes();
  });
}

class ProgramRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Subsystem& s : program::program_subsystems())
      if (s.install) s.install();
    for (const Subsystem& s : program::program_subsystems())
      if (s.add_routes) s.add_routes();
  }
  TempDir home_{"qs-program-routes"};
  ScopedEnv env_{"QUORN_DOROD_HOME", home_.path().string()};
};

}  // namespace qs::test
