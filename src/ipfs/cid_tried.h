#pragma once
// The process-wide memory of asset files that could not be had recently:
// the pin work notes a file it failed to get and leaves it alone for six
// hours; the owner's "keep" lets it be tried again at once.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace qs::ipfs {

// Notes a failure; the memory is emptied when it already holds more than
// 5,000 files.
void mark_cid_tried(const std::string& cid);
// Noted within the last 21,600 seconds.
bool cid_tried_recently(const std::string& cid);
// A file not in the memory changes nothing.
void forget_cid_tried(const std::string& cid);

// Test hooks: the memory's steady clock (empty: the real one) and a clean memory.
void set_tried_clock_for_tests(std::function<std::chrono::steady_clock::time_point()> now);
void clear_tried_cids_for_tests();
std::size_t tried_cids_for_tests();

}  // namespace qs::ipfs
