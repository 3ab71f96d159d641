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

// nostr_interop.mjs in one of its modes; its standard output as JSON.
inline Json nostr_tools_run(const std::vector<std::string>& args) {
  TempDir out("nostr-interop");
  std::vector<std::string> argv = {QS_NODE_PROGRAM, std::string(QS_NOSTR_TESTS) + "/interop/nostr_interop.mjs",
                                   QS_NOSTR_INTEROP};
  argv.insert(argv.end(), args.begin(), args.end());
  SimProcess node;
  std::string error;
  EXPECT_TRUE(node.spawn(argv, {}, out.path(), &error)) << error;
  EXPECT_EQ(node.wait_exit(50), 0) << node.stderr_text();
  auto parsed = json_parse(node.stdout_text());
  EXPECT_TRUE(parsed) << node.stdout_text() << node.stderr_text();
  return parsed ? *parsed : Json();
}

// nostr-tools' verdict on each event: [{"verified", "hash"}] in order.
inline Json nostr_tools_verify(const std::vector<Json>& events) {
  TempDir dir("nostr-events");
  const auto file = dir / "events.json";
  std::ofstream(file) << json_write(Json(events));
  return nostr_tools_run({"verify", file.string()});
}

// The steps of nostr_interop.mjs's "steps" mode against the relay at `url`:
// one outcome per step, in order.
inline Json nostr_tools_steps(const std::string& url, const Json& steps) {
  TempDir dir("nostr-steps");
  const auto file = dir / "steps.json";
  std::ofstream(file) << json_write(steps);
  return nostr_tools_run({"steps", url, file.string()});
}

}  // namespace qs::test
