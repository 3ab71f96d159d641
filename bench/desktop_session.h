#pragma once
// What the benches of the desktop's windows share: a display with a window
// manager (tests/desktop/session.sh when there is none), the load average
// printed beside their figures, and the median they quote.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace qs_bench {

// Without a display the bench runs itself again under the desktop tests'
// session (a virtual display, its window manager and a session bus); only
// a failed start returns.
inline void run_on_a_display(int argc, char** argv) {
  if (std::getenv("DISPLAY") || std::getenv("QS_DESKTOP_SESSION")) return;
  std::vector<char*> args{const_cast<char*>(QS_SOURCE_DIR "/tests/desktop/session.sh")};
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  std::perror("tests/desktop/session.sh");
  std::exit(1);
}

inline std::string load_average() {
  std::string line;
  std::getline(std::ifstream("/proc/loadavg"), line);
  return line;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace qs_bench
