// The program and the simulated node read one configuration file alike:
// the node runs the network the file picks and listens where the file says,
// and the program's calls find it there.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "home/node_conf_text.h"
#include "node_rpc/node_rpc.h"
#include "support/node_endpoint.h"
#include "support/node_sim_env.h"

namespace qs {
namespace {
using test::node_rpc_auth;
using test::node_rpc_url;

namespace fs = std::filesystem;

TEST(NodeNetworkSim, TheProgramFindsTheNodeOnTheNetworkTheFilePicks) {
  struct Case {
    const char* name;
    std::string chain;                  // the switch SimNode writes first
    std::vector<std::string> more;      // lines after the port and credentials
    const char* runs;                   // the node's own name of its network
  };
  const int other_port = test::free_loopback_port();
  const Case cases[] = {
      {"an empty switch is on", "main", {"regtest="}, "regtest"},
      {"a section's port is not the node's", "regtest", {"[regtest]", "rpcport=" + std::to_string(other_port)},
       "regtest"},
      {"a section's switch is not the node's", "main", {"[test]", "testnet=1"}, "main"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::SimNodeOptions options;
    options.chain = c.chain;
    options.conf_lines = c.more;
    test::SimNode node(options);
    ASSERT_TRUE(node.start()) << node.last_error() << node.stderr_text();
    test::NodeHome home(node.datadir());
    auto info = node_rpc("getblockchaininfo", Json::array());
    ASSERT_TRUE(info) << info.message();
    EXPECT_EQ((*info)["chain"], c.runs);
    // The node keeps its files where the program looks for them.
    const fs::path files = node_network_dir(node.datadir());
    EXPECT_EQ(node_network_of(node.datadir()).chain, c.runs);
    EXPECT_TRUE(fs::exists(files / "debug.log")) << files;
    EXPECT_EQ(node_rpc_url(), "http://127.0.0.1:" + std::to_string(node.port()));
  }
}

}  // namespace
}  // namespace qs
