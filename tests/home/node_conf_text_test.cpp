#include "home/node_conf_text.h"

#include <gtest/gtest.h>

#include "support/app_test_env.h"

namespace qs {
namespace {

TEST(NodeNetworkFolder, TestNetworksHaveTheirOwnSubfolder) {
  struct Case {
    const char* conf;
    const char* sub;
  };
  const Case cases[] = {
      {"", ""},
      {"rpcport=8766\n", ""},
      {"regtest=1\n", "regtest"},
      {"  regtest = 1 \r\n", "regtest"},
      {"testnet=1\n", "testnet7"},
      {"regtest=0\ntestnet=1\n", "testnet7"},
      {"regtest=\n", ""},
      {"#regtest=1\n", ""},
      {"testnet=2\n", "testnet7"},
      {"testnet=00\n", ""},
      {"testnet=yes\n", ""},
      // The first line of a key decides, as for every other setting.
      {"regtest=0\nregtest=1\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(network_subfolder(c.conf), c.sub) << c.conf;
}

TEST(NodeNetworkFolder, JoinsTheDataFolderByItsConfiguration) {
  test::TempDir dir{"qs-netdir"};
  EXPECT_EQ(node_network_dir(dir.path()), dir.path());  // no dorod.conf: the main network
  test::touch(dir.path() / "dorod.conf", "rpcport=18443\nregtest=1\n");
  EXPECT_EQ(node_network_dir(dir.path()), dir.path() / "regtest");
  test::touch(dir.path() / "dorod.conf", "testnet=1\n");
  EXPECT_EQ(node_network_dir(dir.path()), dir.path() / "testnet7");
}

}  // namespace
}  // namespace qs
