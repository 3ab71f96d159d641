#pragma once
// A property a fuzz target holds its code to. A broken one aborts, so
// libFuzzer keeps the input as a crash, and says which property it was.
#include <cstdio>
#include <cstdlib>

namespace qs::fuzz {

inline void check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz property broken: %s\n", property);
  std::abort();
}

}  // namespace qs::fuzz
