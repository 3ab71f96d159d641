#pragma once
// A payer killed between its send and the answer: a child process begins
// the payout in the journal and dies by SIGKILL before anything is read,
// leaving the marker (and, when the test makes it, the node's payment).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "payout/payout_journal.h"

namespace qs::test {

inline void begin_payout_then_killed(const std::string& kind, const std::string& id, const std::string& body) {
  const pid_t payer = ::fork();
  if (payer == 0) {
    auto b = payout::payout_journal_begin(payout::payout_folder(), kind, id, body);
    if (!b || b->already_paid()) ::_exit(1);
    ::raise(SIGKILL);  // the request is on its way; no answer is ever read
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(payer, &status, 0), payer);
  ASSERT_TRUE(WIFSIGNALED(status));
}

}  // namespace qs::test
