/*
 * Checks that acquire_ledger_lock gives a named lock in a folder to one holder at a time, inside
 * one process and across a fork. A second try comes back with a message instead of waiting for the
 * holder.
 */
#include "ledger/journal_lock.h"

#include <sys/wait.h>
#include <unistd.h>

#include "ledger_home.h"

namespace qs::ledger::test {
namespace {

class JournalLock : public LedgerHome {};

TEST_F(JournalLock, OneHolderAtATimeAndTheFileStays) {
  auto first = acquire_ledger_lock(path("update-policy"), "install");
  ASSERT_TRUE(first) << first.message();
  auto second = acquire_ledger_lock(path("update-policy"), "install");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.message(), "다른 프로세스가 원장을 처리 중입니다.");
  // The name is part of the lock: "other" can be taken in the same folder while first still holds
  // "install".
  EXPECT_TRUE(acquire_ledger_lock(path("update-policy"), "other"));
  first->release();
  EXPECT_TRUE(exists("update-policy/install.lock"));
  EXPECT_TRUE(acquire_ledger_lock(path("update-policy"), "install"));
  EXPECT_TRUE(exists("update-policy/install.lock"));
}

TEST_F(JournalLock, FolderThatIsAFileFailsWithTheFolderText) {
  put("remote-sales", "x");
  auto r = acquire_ledger_lock(path("remote-sales"), "orders");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "원장 폴더 생성 실패");
}

TEST_F(JournalLock, AnotherProcessIsRefusedUntilTheHolderEnds) {
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves by _exit, which runs no destructors, so the lock ends with the process and
    // not through a release.
    auto held = acquire_ledger_lock(path("remote-sales"), "orders");
    char c = held ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  // Blocks until the child has tried the lock; without this the parent could take it first.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  auto busy = acquire_ledger_lock(path("remote-sales"), "orders");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.message(), "다른 프로세스가 원장을 처리 중입니다.");
  (void)!::write(done[1], "x", 1);
  int status = 0;
  // The child must be gone before the last try, or it might still hold the lock.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(acquire_ledger_lock(path("remote-sales"), "orders"));
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

}  // namespace
}  // namespace qs::ledger::test
