// One phone wallet payment beside the scan of the whole wallet at 1, 20,
// 60 and 200 used addresses: the page's own modules against a stand-in shop
// computer (bench/wallet_payment.mjs says what and how). Not part of
// `make test`.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main() {
  ::setenv("QS_PHONE_TOOLS", QS_PHONE_TOOLS, 0);
  ::execl(QS_NODE_PROGRAM, QS_NODE_PROGRAM, QS_SOURCE_DIR "/bench/wallet_payment.mjs", static_cast<char*>(nullptr));
  std::perror(QS_NODE_PROGRAM);
  return 1;
}
