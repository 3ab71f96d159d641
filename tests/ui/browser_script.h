#pragma once
// One browser flow script run under Node, read for the JSON of its last
// line of output.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/process.h"

namespace qs::test {

// Runs the script in QS_UI_BROWSER_DIR with `args`, within `limit`; a script
// that fails or runs out of time fails the test. Answers the JSON its last
// line of output holds (null when none).
inline Json run_browser_script(const std::string& script, const std::vector<std::string>& args,
                               std::chrono::seconds limit) {
  RunOptions o;
  o.limit = limit;
  o.capture_err = true;
  std::vector<std::string> argv{(std::filesystem::path(QS_UI_BROWSER_DIR) / script).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run_collect(QS_NODE_PROGRAM, argv, o);
  if (!r.ok()) {
    ADD_FAILURE() << r.message();
    return nullptr;
  }
  EXPECT_FALSE(r->timed_out);
  EXPECT_TRUE(r->status && r->status->success()) << r->out << r->err;
  std::string out = r->out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  auto parsed = json_parse(out.substr(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1));
  return parsed ? *parsed : Json(nullptr);
}

}  // namespace qs::test
