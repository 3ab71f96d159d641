#pragma once
// The threads of this test process, for the checks that a load gives back
// what it took or stays under a bound.
#include <filesystem>

namespace qs::test {

inline int process_threads() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace qs::test
