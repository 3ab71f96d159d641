#pragma once
// The phone's side of the wallet link (phone/link_phone.mjs on nostr-tools
// under Node) from C++: one run per batch of work.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/json.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"

namespace qs::wallet_link::test {

inline Json link_phone(const std::string& mode, const Json& input) {
  qs::test::TempDir dir("link-phone");
  const auto file = dir / "input.json";
  std::ofstream(file) << json_write(input);
  qs::test::SimProcess node;
  std::string error;
  EXPECT_TRUE(node.spawn({QS_NODE_PROGRAM, QS_LINK_PHONE, QS_NOSTR_INTEROP, mode, file.string()}, {}, dir.path(), &error))
      << error;
  EXPECT_EQ(node.wait_exit(50), 0) << node.stderr_text();
  auto parsed = json_parse(node.stdout_text());
  EXPECT_TRUE(parsed) << node.stdout_text() << node.stderr_text();
  return parsed ? *parsed : Json();
}

}  // namespace qs::wallet_link::test
