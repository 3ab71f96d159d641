#pragma once
// Several processes that do one thing at the same moment: copies of the
// running test program, each running only one DISABLED_ helper test, are
// started, wait until every copy is ready and then go together. A helper
// test calls race_child_wait() first and prints "key=<64 hex digits>".
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/sim_node.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs::test {

inline constexpr const char* kRaceGoVariable = "QS_RACE_GO";

// In the helper process: says it is ready, then waits (30 s at most) for
// the word to go; a short step, so that the processes set off together.
inline void race_child_wait() {
  const char* go = std::getenv(kRaceGoVariable);
  ASSERT_TRUE(go);
  std::ofstream(std::string(go) + ".ready." + std::to_string(::getpid())) << "1";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(go) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// In the test: starts `count` helpers running `helper_test` with `env`
// added, lets them go once all are ready, runs `mine` here meanwhile and
// answers the keys printed by the helpers and by `mine`.
template <class Mine>
std::set<std::string> race_processes(int count, const std::string& helper_test,
                                     std::map<std::string, std::string> env, Mine&& mine) {
  TempDir outside("qs-race-go");
  const std::string go = (outside / "go").string();
  env[kRaceGoVariable] = go;
  std::vector<std::unique_ptr<SimProcess>> children;
  for (int i = 0; i < count; ++i) {
    auto child = std::make_unique<SimProcess>();
    const auto out = outside / ("child-" + std::to_string(i));
    std::filesystem::create_directories(out);
    std::string error;
    EXPECT_TRUE(child->spawn({std::filesystem::read_symlink("/proc/self/exe").string(),
                              "--gtest_also_run_disabled_tests", "--gtest_filter=" + helper_test},
                             env, out, &error))
        << error;
    children.push_back(std::move(child));
  }
  const auto ready = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(outside.path()))
      n += e.path().filename().string().starts_with("go.ready.");
    return n == count;
  };
  EXPECT_TRUE(eventually(ready, std::chrono::seconds(30)));
  std::ofstream(go) << "1";
  std::set<std::string> keys = {mine()};
  for (auto& child : children) {
    EXPECT_EQ(child->wait_exit(60), 0) << child->stdout_text();
    const std::string out = child->stdout_text();
    const auto at = out.find("key=");
    EXPECT_NE(at, std::string::npos) << out;
    if (at != std::string::npos) keys.insert(out.substr(at + 4, 64));
  }
  return keys;
}

}  // namespace qs::test
