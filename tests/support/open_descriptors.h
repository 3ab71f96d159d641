#pragma once
// The descriptors this process holds open, as /proc/self/fd lists them.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "support/waiting.h"

namespace qs::test {

// All of them, or with `kind` those whose target begins with it
// ("socket:" for sockets).
inline int open_descriptors(std::string_view kind = {}) {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(d)) {
      if (kind.empty()) {
        ++n;
        continue;
      }
      char target[64];
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      const ssize_t len = ::readlink(link.c_str(), target, sizeof target);
      if (len > 0 && std::string_view(target, static_cast<size_t>(len)).starts_with(kind)) ++n;
    }
    ::closedir(d);
  }
  return n;
}

// Whether the sockets open come back to at most `most` within a few
// seconds (a connection the peer ends goes a moment later); `now`: the
// last count.
inline bool sockets_fall_to(int most, int& now) {
  return eventually([&] { return (now = open_descriptors("socket:")) <= most; }, std::chrono::seconds(10));
}

}  // namespace qs::test
