// The one main of the test programs: Google Test's, with the checks that
// only tests turn on. Answers of declared commands are held to their
// declared shapes; a departure fails the test that was running.
#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

#include "base/record.h"
#include "base/result.h"

namespace qs {
// Declared for every test by the tests' precompiled header.
void PrintTo(ErrorKind kind, std::ostream* os) { *os << error_kind_name(kind); }
}  // namespace qs

namespace {

void fail_running_test(std::string_view what, std::string_view fault) {
  ADD_FAILURE() << what << " departs from its declared shape: " << fault;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  qs::set_shape_fault_sink_for_tests(&fail_running_test);
  return RUN_ALL_TESTS();
}
