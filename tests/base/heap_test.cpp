#include "base/heap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qs {
namespace {

// What this test's own program file holds resident, in KiB.
long program_file_resident_kib() {
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  std::ifstream smaps("/proc/self/smaps");
  bool ours = false;
  long kib = 0;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 && line.find('-') < 17)
      ours = line.size() >= exe.size() && line.compare(line.size() - exe.size(), exe.size(), exe) == 0;
    else if (ours && line.rfind("Rss:", 0) == 0)
      kib += std::atol(line.c_str() + 4);
  }
  return kib;
}

TEST(Heap, TheStartsPagesOfTheProgramFileGoBackAndComeBackWhenUsed) {
  const long before = program_file_resident_kib();
  ASSERT_GT(before, 0);
  if (give_back_start_up_pages() == 0) GTEST_SKIP() << "this kernel reclaims no pages on request";
  const long after = program_file_resident_kib();
  EXPECT_LT(after, before);
  // The code given back runs again: this very test is in it.
  EXPECT_GT(program_file_resident_kib(), 0);
}

}  // namespace
}  // namespace qs
