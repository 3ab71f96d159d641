#pragma once
// The descriptors this process holds open, as /proc/self/fd lists them.
#include <dirent.h>

#include <chrono>

#include "support/waiting.h"

namespace qs::test {

inline int open_descriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

// Whether the open descriptors come back to at most `most` within a few
// seconds (a connection the peer ends goes a moment later); `now`: the
// last count.
inline bool descriptors_fall_to(int most, int& now) {
  return eventually([&] { return (now = open_descriptors()) <= most; }, std::chrono::seconds(10));
}

}  // namespace qs::test
