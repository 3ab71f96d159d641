#include "node_rpc/chain_state.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/json_text.h"

namespace qs {
namespace {

TEST(PastInitialDownload, TheMemberWhenTheNodeHasItElseTheProgress) {
  const std::pair<const char*, bool> cases[] = {
      // Nodes that say it themselves.
      {R"({"initialblockdownload":false,"blocks":0,"headers":0,"verificationprogress":0})", true},
      {R"({"initialblockdownload":true,"blocks":900,"headers":900,"verificationprogress":1})", false},
      // ravend 4.6.1 has no such member.
      {R"({"blocks":900,"headers":900,"verificationprogress":1})", true},
      {R"({"blocks":900,"headers":901,"verificationprogress":0.99995})", true},
      {R"({"blocks":900,"headers":902,"verificationprogress":1})", false},
      {R"({"blocks":900,"headers":800,"verificationprogress":0.9999})", true},
      {R"({"blocks":900,"headers":900,"verificationprogress":0.99989})", false},
      // A fresh node at genesis without peers.
      {R"({"blocks":0,"headers":0,"verificationprogress":1.2e-9})", false},
      {R"({"blocks":0,"headers":0,"verificationprogress":1})", false},
      // A member of another kind does not count; what is missing is not past it.
      {R"({"initialblockdownload":"no","blocks":900,"headers":900,"verificationprogress":1})", true},
      {R"({"initialblockdownload":null,"blocks":900,"headers":900})", false},
      {R"({"blocks":900,"verificationprogress":1})", false},
      {R"({"blocks":-1,"headers":0,"verificationprogress":1})", false},
      {R"({"blocks":18446744073709551615,"headers":0,"verificationprogress":1})", true},
      {"[]", false},
      {"null", false},
  };
  for (const auto& [info, past] : cases) EXPECT_EQ(past_initial_download(test::parse(info)), past) << info;
}

// What a node says is not there counts only from one with a peer, its
// blocks at its headers and its tip not below the highest its reader saw.
TEST(NodeCatchingUp, NoPeerAHeaderAheadOrATipBelowTheSeenOne) {
  struct Row {
    const char* info;
    Json peers;
    uint64_t seen;
    bool catching_up;
  };
  const Row rows[] = {
      {R"({"blocks":10,"headers":10})", 8, 0, false},
      {R"({"blocks":10,"headers":10})", 8, 10, false},
      {R"({"blocks":10,"headers":11})", 8, 0, true},
      // Far behind its headers, as ravend answers (no download flag).
      {R"({"blocks":10,"headers":15,"verificationprogress":0.99})", 8, 0, true},
      {R"({"initialblockdownload":false,"blocks":10,"headers":1450})", 8, 0, true},
      {R"({"blocks":10,"headers":9})", 8, 0, false},
      {R"({"blocks":10,"headers":10})", 0, 0, true},
      {R"({"blocks":10,"headers":10})", Json(), 0, true},
      {R"({"blocks":10,"headers":10})", "8", 0, true},
      {R"({"blocks":10,"headers":10})", 8, 11, true},
  };
  for (const Row& row : rows)
    EXPECT_EQ(node_catching_up(test::parse(row.info), row.peers, row.seen), row.catching_up)
        << row.info << " peers " << json_write(row.peers) << " seen " << row.seen;
}

}  // namespace
}  // namespace qs
