#include "base/heap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qs {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kPages = 256;

// What the process holds resident of the mapping starting at `at`, in KiB.
long resident_kib(const void* at) {
  std::ifstream smaps("/proc/self/smaps");
  bool it = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 && line.find('-') < 17)
      it = start == reinterpret_cast<unsigned long>(at);
    else if (it && line.rfind("Rss:", 0) == 0)
      return std::atol(line.c_str() + 4);
  }
  return -1;
}

class FileMappings : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() / ("qs-heap-" + std::to_string(::getpid()))).string();
    std::vector<char> bytes(kPage * kPages);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i / kPage);
    std::ofstream(path_, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Written back, so its pages are clean ones the kernel may drop.
    fd_ = ::open(path_.c_str(), O_RDONLY);
    ASSERT_GE(fd_, 0);
    ASSERT_EQ(::fsync(fd_), 0);
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
    std::filesystem::remove(path_);
  }
  char* map(int prot) {
    void* p = ::mmap(nullptr, kPage * kPages, prot, MAP_PRIVATE, fd_, 0);
    return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
  }
  std::string path_;
  int fd_ = -1;
};

TEST_F(FileMappings, ReadOnlyPagesGoBackAndComeBackWhileWrittenCopiesStay) {
  char* read_only = map(PROT_READ);
  char* written = map(PROT_READ | PROT_WRITE);
  ASSERT_TRUE(read_only && written);
  long sum = 0;
  for (std::size_t i = 0; i < kPages; ++i) {
    sum += static_cast<unsigned char>(read_only[i * kPage]);
    written[i * kPage] = 'w';
  }
  ASSERT_GT(sum, 0);
  // Written, then made read-only, as the loader leaves relocated constants.
  ASSERT_EQ(::mprotect(written, kPage * kPages, PROT_READ), 0);
  const long held = resident_kib(read_only);
  ASSERT_GE(held, static_cast<long>(kPages * kPage / 1024 / 2));

  const std::size_t asked = give_back_pages_of_every_file();
  if (asked == 0) GTEST_SKIP() << "this kernel reclaims no pages on request";
  // The test's file at least; its program's and libraries' pages count too
  // only where no other process (another test of the same binary) maps them.
  EXPECT_GE(asked, kPages * kPage);
  EXPECT_LT(resident_kib(read_only), held / 4);
  // The copies the process wrote are its own and stay, as they are.
  EXPECT_EQ(resident_kib(written), static_cast<long>(kPages * kPage / 1024));
  // The file's pages the system held stay in its cache, out of the
  // process: the next start reads none of them from the disk.
  std::vector<unsigned char> cached(kPages);
  ASSERT_EQ(::mincore(read_only, kPage * kPages, cached.data()), 0);
  for (std::size_t i = 0; i < kPages; ++i) EXPECT_TRUE(cached[i] & 1) << "page " << i << " left the cache";
  // A page read again comes back with at most the neighbours the kernel
  // maps around a fault from the cache (64 KiB), not a read-ahead block.
  const long before = resident_kib(read_only);
  ASSERT_EQ(read_only[kPages / 2 * kPage], static_cast<char>(kPages / 2));
  EXPECT_LE(resident_kib(read_only) - before, static_cast<long>(16 * kPage / 1024));
  for (std::size_t i = 0; i < kPages; ++i) {
    ASSERT_EQ(written[i * kPage], 'w');
    ASSERT_EQ(read_only[i * kPage], static_cast<char>(i)) << "page " << i;
  }
  ::munmap(read_only, kPage * kPages);
  ::munmap(written, kPage * kPages);
  // The start's give-back takes the same.
  char* again = map(PROT_READ);
  ASSERT_TRUE(again);
  for (std::size_t i = 0; i < kPages; ++i) sum += again[i * kPage];
  EXPECT_GE(give_back_start_up_pages(), kPages * kPage);
  EXPECT_LT(resident_kib(again), held / 4);
  ::munmap(again, kPage * kPages);
}

// Pages another process maps too stay: taking them out of this one would
// free nothing.
TEST_F(FileMappings, PagesAnotherProcessMapsStay) {
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char* mine = map(PROT_READ);
    long sum = 0;
    for (std::size_t i = 0; mine && i < kPages; ++i) sum += static_cast<unsigned char>(mine[i * kPage]);
    char said = sum > 0 ? 'y' : 'n';
    (void)!::write(ready[1], &said, 1);
    (void)!::read(done[0], &said, 1);
    ::_exit(0);
  }
  // The child ends however this test does.
  struct Ending {
    pid_t child;
    int fds[4];
    ~Ending() {
      (void)!::write(fds[3], "x", 1);
      int status = 0;
      (void)::waitpid(child, &status, 0);
      for (int fd : fds) ::close(fd);
    }
  } ending{child, {ready[0], ready[1], done[0], done[1]}};
  char said = 0;
  ASSERT_EQ(::read(ready[0], &said, 1), 1);
  ASSERT_EQ(said, 'y');
  char* shared = map(PROT_READ);
  ASSERT_TRUE(shared);
  long sum = 0;
  for (std::size_t i = 0; i < kPages; ++i) sum += static_cast<unsigned char>(shared[i * kPage]);
  ASSERT_GT(sum, 0);
  const long held = resident_kib(shared);
  (void)give_back_pages_of_every_file();
  EXPECT_EQ(resident_kib(shared), held);
  ::munmap(shared, kPage * kPages);
}

}  // namespace
}  // namespace qs
