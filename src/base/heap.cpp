#include "base/heap.h"

#include <malloc.h>
#include <sys/mman.h>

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
#ifdef MADV_PAGEOUT
  for (const Mapping& m : file_mappings()) {
    // A mapping holding pages of its own (the relocated constants) is left:
    // reclaiming those would write them to swap.
    if (!m.read_only || m.anonymous_kib > 0 || memory_file(m.path)) continue;
    void* at = reinterpret_cast<void*>(m.start);
    if (::madvise(at, m.end - m.start, MADV_PAGEOUT) != 0) continue;
    // A page used again comes back alone: without this the kernel reads and
    // maps a block of its neighbours with it, and the idle program's few
    // calls into code the start ran bring most of it back.
    (void)::madvise(at, m.end - m.start, MADV_RANDOM);
    asked += m.end - m.start;
  }
#endif
  return asked;
}

std::size_t give_back_start_up_pages() {
  const std::size_t asked = give_back_pages_of_every_file();
  (void)::malloc_trim(0);
  return asked;
}

}  // namespace qs
