// The main window's order board and its list of all transactions, timed
// in the browser the tests use beside the whole redraws the window did
// before (bench/screen_lists.mjs says what and how). Not part of
// `make test`.
#include <unistd.h>

#include <cstdio>

int main() {
  ::execl(QS_NODE_PROGRAM, QS_NODE_PROGRAM, QS_SOURCE_DIR "/bench/screen_lists.mjs", QS_SOURCE_DIR "/ui", QS_UI_TOOLS,
          static_cast<char*>(nullptr));
  std::perror(QS_NODE_PROGRAM);
  return 1;
}
