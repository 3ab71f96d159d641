#include <csignal>
#include <cstdio>

int main() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  std::puts("quillstone: running; send SIGINT or SIGTERM to stop");
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
