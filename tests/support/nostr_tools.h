#pragma once
// A second NIP-01 implementation (nostr-tools under Node, installed into the
// build by tests/nostr) run on the program's events. A test program that
// includes this adds `qs_use_nostr_tools(<target>)` in its CMake list.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"

namespace qs::test {

// nostr_interop.mjs in one of its modes, started and left to run; its
// standard output as JSON once it ends.
class NostrToolsRun {
 public:
  explicit NostrToolsRun(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {QS_NODE_PROGRAM, std::string(QS_NOSTR_TESTS) + "/interop/nostr_interop.mjs",
                                     QS_NOSTR_INTEROP};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string error;
    EXPECT_TRUE(node_.spawn(argv, {}, out_.path(), &error)) << error;
  }
  Json output() {
    EXPECT_EQ(node_.wait_exit(50), 0) << node_.stderr_text();
    auto parsed = json_parse(node_.stdout_text());
    EXPECT_TRUE(parsed) << node_.stdout_text() << node_.stderr_text();
    return parsed ? *parsed : Json();
  }

 private:
  TempDir out_{"nostr-interop"};
  SimProcess node_;
};

inline Json nostr_tools_run(const std::vector<std::string>& args) { return NostrToolsRun(args).output(); }

// nostr-tools' verdict on each event: [{"verified", "hash"}] in order.
inline Json nostr_tools_verify(const std::vector<Json>& events) {
  TempDir dir("nostr-events");
  const auto file = dir / "events.json";
  std::ofstream(file) << json_write(Json(events));
  return nostr_tools_run({"verify", file.string()});
}

// The steps of nostr_interop.mjs's "steps" mode against the relay at `url`,
// run beside the test: one outcome per step, in order, once they end. A
// step {"wait_file": true} waits there until the test calls `go()`.
class NostrToolsSteps {
 public:
  NostrToolsSteps(const std::string& url, const Json& steps) : run_(written(dir_, steps, url)) {}
  void go() const { std::ofstream(dir_ / "go") << "go"; }
  Json outcomes() { return run_.output(); }

 private:
  static std::vector<std::string> written(const TempDir& dir, Json steps, const std::string& url) {
    for (Json& step : steps)
      if (step.is_object() && step.contains("wait_file")) step["wait_file"] = (dir / "go").string();
    const auto file = dir / "steps.json";
    std::ofstream(file) << json_write(steps);
    return {"steps", url, file.string()};
  }
  TempDir dir_{"nostr-steps"};
  NostrToolsRun run_;
};

inline Json nostr_tools_steps(const std::string& url, const Json& steps) {
  return NostrToolsSteps(url, steps).outcomes();
}

}  // namespace qs::test
