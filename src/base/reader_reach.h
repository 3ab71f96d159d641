#pragma once
// A reader of outside input marks that it ran, so that the fuzz replays can
// tell whether their seeds reach every reader a module names
// (READS_OUTSIDE_INPUT): a replay fails on a reader it answers for that no
// seed reached. The mark stands in each reading entry of a reader file,
// after the entry's first check of its input, so that an input of no shape
// (an empty value) reaches nothing (fuzz:EmptyValuesReachNoReader); a body
// read by its form marks through qs::marks_reach. Once set it costs one
// relaxed load.
#include <atomic>
#include <string>
#include <vector>

#define QS_READS_OUTSIDE_INPUT()                                 \
  do {                                                           \
    static std::atomic<bool> qs_reader_reached_{false};          \
    if (!qs_reader_reached_.load(std::memory_order_relaxed)) {   \
      qs_reader_reached_.store(true, std::memory_order_relaxed); \
      ::qs::note_reader_reached(__FILE__);                       \
    }                                                            \
  } while (false)

namespace qs {

// Notes the reader file `file` (as the compiler names it) as reached.
void note_reader_reached(const char* file);
// Each reader file reached in this process, as "<module>/<file>.cpp".
std::vector<std::string> readers_reached_for_tests();

}  // namespace qs
