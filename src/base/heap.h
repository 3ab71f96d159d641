#pragma once
// How the process's memory is kept: large buffers in the heap, and the
// start's pages given back once it is over.
#include <cstddef>
#include <string>

namespace qs {

// Buffers of tens of megabytes (a busy month's ledger answer, the file it
// is read from, the envelope it goes out in) are kept in the heap and
// reused, not mapped afresh for each answer: glibc maps every block above
// its threshold (at most 32 MB) on its own and unmaps it when freed, so
// each answer would fault in and zero every page again. Called once at
// the start, before the work that makes them.
void keep_large_buffers_in_the_heap();

// What the pages of the program's own file hold is read once at the start
// across nearly the whole file (every command's and route's registration,
// each subsystem's set-up, the first page's answers), and the kernel maps
// its neighbours with every page it reads in: after the start most of
// those pages sit idle, as do the pages of the libraries the start alone
// ran (the windows' making, the first frames). This takes out of the
// process the pages of every file's read-only mappings (code and constant
// data, never a page the process wrote) that no other process maps, as
// the kernel's reclaim would, but leaves them in the files' cache, so the
// next start reads none of them from the disk; they come back from there
// one by one when used again. It gives the heap's free pages back too. The
// bytes of the pages taken out.
std::size_t give_back_start_up_pages();

// The above, without the heap's: the bytes of the pages of files' read-only
// mappings (its program, its libraries, fonts and data files; not memory it
// was handed under a file's name) taken out of the process, or 0 where the
// kernel tells nothing of its pages. Pages other processes map as well stay.
std::size_t give_back_pages_of_every_file();

}  // namespace qs

// Code that runs again and again while the program idles (a wait that looks
// at a file every second) is placed together: the idle program then maps a
// few pages of its own code, not one block around each function it calls.
#define QS_HOT_IDLE [[gnu::hot]]
