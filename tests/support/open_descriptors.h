#pragma once
// The sockets this process holds open to one port of this computer, as
// /proc/self/fd and the TCP tables list them: what other threads open
// meanwhile (a name lookup's, a relay's, the runtime's) never counts.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "support/waiting.h"

namespace qs::test {

// Those connected to `port` (their far end), in any TCP state.
inline int sockets_to_port(int port) {
  std::set<std::string> mine;  // the inodes of this process's sockets
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(d)) {
      char target[64];
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      const ssize_t len = ::readlink(link.c_str(), target, sizeof target);
      const std::string_view t(target, len > 0 ? static_cast<size_t>(len) : 0);
      if (t.starts_with("socket:[") && t.ends_with("]")) mine.emplace(t.substr(8, t.size() - 9));
    }
    ::closedir(d);
  }
  int n = 0;
  for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
      std::istringstream fields(line);
      std::string sl, local, remote, st, queues, timer, retransmits, uid, timeout, inode;
      fields >> sl >> local >> remote >> st >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const size_t colon = remote.rfind(':');
      if (colon == std::string::npos || !mine.contains(inode)) continue;
      if (std::stoi(remote.substr(colon + 1), nullptr, 16) == port) ++n;
    }
  }
  return n;
}

// Whether the sockets open to `port` come back to at most `most` within a
// few seconds (a connection the peer ends goes a moment later); `now`: the
// last count.
inline bool sockets_fall_to(int port, int most, int& now) {
  return eventually([&] { return (now = sockets_to_port(port)) <= most; }, std::chrono::seconds(10));
}

}  // namespace qs::test
