#include "base/heap.h"

#include <malloc.h>

namespace qs {

void keep_large_buffers_in_the_heap() {
  // Blocks up to 256 MB come from the heap; up to 256 MB free at its top is
  // kept for the next answer rather than given back at once.
  constexpr int kHeapBlocksUpTo = 256 << 20;
  (void)::mallopt(M_MMAP_THRESHOLD, kHeapBlocksUpTo);
  (void)::mallopt(M_TRIM_THRESHOLD, kHeapBlocksUpTo);
}

}  // namespace qs
