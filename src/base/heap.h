#pragma once
// How the process's allocator keeps large buffers.

namespace qs {

// Buffers of tens of megabytes (a busy month's ledger answer, the file it
// is read from, the envelope it goes out in) are kept in the heap and
// reused, not mapped afresh for each answer: glibc maps every block above
// its threshold (at most 32 MB) on its own and unmaps it when freed, so
// each answer would fault in and zero every page again. Called once at
// the start, before the work that makes them.
void keep_large_buffers_in_the_heap();

}  // namespace qs
