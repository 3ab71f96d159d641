#pragma once
// The shape faults the answer checks report (a command's, a route's) while
// a test holds this in place of the test programs' own sink, which fails
// the running test.
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/record.h"

namespace qs::test {

struct CaughtFaults {
  static inline std::mutex mu;
  static inline std::vector<std::string> faults;
  static void sink(std::string_view what, std::string_view fault) {
    std::lock_guard lock(mu);
    faults.push_back(std::string(what) + ": " + std::string(fault));
  }
  ShapeFaultSink before = shape_fault_sink();
  CaughtFaults() {
    faults.clear();
    set_shape_fault_sink_for_tests(&sink);
  }
  ~CaughtFaults() { set_shape_fault_sink_for_tests(before); }
  std::vector<std::string> take() {
    std::lock_guard lock(mu);
    return std::exchange(faults, {});
  }
};

}  // namespace qs::test
