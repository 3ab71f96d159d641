#include "base/heap.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace qs {

void keep_large_buffers_in_the_heap() {
  // Blocks up to 256 MB come from the heap; up to 256 MB free at its top is
  // kept for the next answer rather than given back at once.
  constexpr int kHeapBlocksUpTo = 256 << 20;
  (void)::mallopt(M_MMAP_THRESHOLD, kHeapBlocksUpTo);
  (void)::mallopt(M_TRIM_THRESHOLD, kHeapBlocksUpTo);
}

namespace {

struct Mapping {
  unsigned long start = 0, end = 0;
  bool read_only = false;
  long anonymous_kib = 0;
  std::string path;
};

// The mappings of files (a path from the root), with what of each the
// process holds as its own copies (pages it or the loader wrote).
std::vector<Mapping> file_mappings() {
  std::vector<Mapping> out;
  std::ifstream smaps("/proc/self/smaps");
  bool file = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long start = 0, end = 0;
    char perms[5] = {};
    int path_at = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %4s %*s %*s %*s %n", &start, &end, perms, &path_at) == 3 && path_at > 0) {
      const auto at = static_cast<std::size_t>(path_at);
      file = line.size() > at && line[at] == '/';
      if (file) out.push_back({start, end, perms[1] != 'w', 0, line.substr(at)});
    } else if (file && line.rfind("Anonymous:", 0) == 0) {
      out.back().anonymous_kib = std::atol(line.c_str() + std::strlen("Anonymous:"));
    }
  }
  return out;
}

// Memory the kernel hands out under a file's name (a memory file, a
// device's), which has no file to come back from.
bool memory_file(const std::string& path) { return path.rfind("/memfd:", 0) == 0 || path.rfind("/dev/", 0) == 0; }

}  // namespace

std::size_t give_back_pages_of_every_file() {
  std::size_t asked = 0;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Each page's entry tells whether it is present, a file's page, and
  // mapped by this process alone (readable without privilege).
  const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (pagemap < 0) return 0;
  constexpr std::uint64_t kPresent = std::uint64_t{1} << 63, kFilePage = std::uint64_t{1} << 61,
                          kOursAlone = std::uint64_t{1} << 56;
  std::vector<std::uint64_t> entries;
  for (const Mapping& m : file_mappings()) {
    // A mapping holding pages of its own (the relocated constants) is left:
    // those have no file to come back from.
    if (!m.read_only || m.anonymous_kib > 0 || memory_file(m.path)) continue;
    char* at = reinterpret_cast<char*>(m.start);
    const std::size_t pages = (m.end - m.start) / page;
    entries.assign(pages, 0);
    const auto bytes = static_cast<ssize_t>(pages * sizeof(std::uint64_t));
    if (::pread(pagemap, entries.data(), static_cast<std::size_t>(bytes),
                static_cast<off_t>(m.start / page * sizeof(std::uint64_t))) != bytes)
      continue;
    // Only the file's pages no other process maps, as the kernel's own
    // reclaim would take; unmapped, not dropped: they stay in the file's
    // cache, so the next start of this program (or of the web engine)
    // reads none of them from the disk, and come back from there when used.
    const auto alone = [&](std::size_t i) {
      return (entries[i] & (kPresent | kFilePage | kOursAlone)) == (kPresent | kFilePage | kOursAlone);
    };
    for (std::size_t i = 0; i < pages;) {
      if (!alone(i)) {
        ++i;
        continue;
      }
      std::size_t run = i;
      while (run < pages && alone(run)) ++run;
      if (::madvise(at + i * page, (run - i) * page, MADV_DONTNEED) == 0) asked += (run - i) * page;
      i = run;
    }
    // A page used again comes back alone: without this the kernel reads and
    // maps a block of its neighbours with it should the file's cache have
    // lost them, and the idle program's few calls into code the start ran
    // bring most of it back.
    (void)::madvise(at, m.end - m.start, MADV_RANDOM);
  }
  ::close(pagemap);
  return asked;
}

std::size_t give_back_start_up_pages() {
  const std::size_t asked = give_back_pages_of_every_file();
  (void)::malloc_trim(0);
  return asked;
}

}  // namespace qs
