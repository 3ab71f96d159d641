#pragma once
// A disk that fills in the middle of an append: the appends' writer takes
// part of the bytes, then answers ENOSPC, for as many writes as asked; later
// writes go through whole. And one whose flush fails.
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "ledger/book_files.h"

namespace qs::ledger::test {

struct FullDisk {
  // Bytes of the first write that still land (0: none).
  size_t lands = 0;
  // Writes refused before the disk has room again.
  int refusals = 1;
};

// Sets the hook for the test's scope.
class FullDiskAppends {
 public:
  explicit FullDiskAppends(FullDisk disk) {
    auto left = std::make_shared<FullDisk>(disk);
    set_append_write_for_tests([left](int fd, const char* data, size_t size) -> ssize_t {
      if (left->refusals <= 0) return ::write(fd, data, size);
      if (left->lands > 0) {
        const size_t part = std::min(left->lands, size);
        left->lands -= part;
        return ::write(fd, data, part);
      }
      --left->refusals;
      errno = ENOSPC;
      return -1;
    });
  }
  FullDiskAppends(const FullDiskAppends&) = delete;
  FullDiskAppends& operator=(const FullDiskAppends&) = delete;
  ~FullDiskAppends() { set_append_write_for_tests(nullptr); }
};

// A disk whose flush fails (EIO, as a device error shows only at the
// flush) for as many appends as asked, though every byte was taken.
class FailingFlushes {
 public:
  explicit FailingFlushes(int refusals = 1) {
    auto left = std::make_shared<int>(refusals);
    set_append_flush_for_tests([left](int fd) -> int {
      if (*left <= 0) return ::fdatasync(fd);
      --*left;
      errno = EIO;
      return -1;
    });
  }
  FailingFlushes(const FailingFlushes&) = delete;
  FailingFlushes& operator=(const FailingFlushes&) = delete;
  ~FailingFlushes() { set_append_flush_for_tests(nullptr); }
};

}  // namespace qs::ledger::test
