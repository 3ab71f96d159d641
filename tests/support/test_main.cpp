// The one main of the test programs: Google Test's, with the checks that
// only tests turn on. Answers of declared commands are held to their
// declared shapes, and what says it waits on nothing to that; a departure
// fails the test that was running.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <string_view>

#include "base/record.h"
#include "base/result.h"

namespace qs {
// Declared for every test by the tests' precompiled header.
void PrintTo(ErrorKind kind, std::ostream* os) { *os << error_kind_name(kind); }
}  // namespace qs

namespace {

void fail_running_test(std::string_view what, std::string_view fault) {
  ADD_FAILURE() << what << " departs from what it declares: " << fault;
}

// The Json members of answers that may carry a floating number, as
// tests/program/answer_json_floats.txt lists them ("<Type::member>: <why>").
const std::set<std::string, std::less<>>& json_float_members() {
  static const std::set<std::string, std::less<>> members = [] {
    std::set<std::string, std::less<>> out;
    std::ifstream in(QS_SOURCE_DIR "/tests/program/answer_json_floats.txt");
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line.front() == '#') continue;
      const size_t colon = line.find(": ");
      if (colon != std::string::npos) out.insert(line.substr(0, colon));
    }
    return out;
  }();
  return members;
}

bool json_member_may_hold_float(std::string_view member) { return json_float_members().count(member) > 0; }

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  qs::set_shape_fault_sink_for_tests(&fail_running_test);
  qs::set_json_float_rule_for_tests(&json_member_may_hold_float);
  return RUN_ALL_TESTS();
}
