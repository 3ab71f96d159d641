#pragma once
// A data home and a node data folder of the test's own: QUORN_DOROD_HOME
// points at a fresh folder whose saved choice names a fresh node folder.
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qs::test {

class NodeHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = ::getenv("QUORN_DOROD_HOME")) saved_ = old;
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(node());
    ::setenv("QUORN_DOROD_HOME", home().c_str(), 1);
    std::ofstream(home() / "dorod-datadir.txt") << node().string();
  }
  void TearDown() override {
    if (saved_)
      ::setenv("QUORN_DOROD_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("QUORN_DOROD_HOME");
  }
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path node() const { return dir_ / "node"; }

  TempDir dir_;

 private:
  std::optional<std::string> saved_;
};

}  // namespace qs::test
