#include "home/node_conf_text.h"

#include <gtest/gtest.h>

#include "support/app_test_env.h"

namespace qs {
namespace {

// The file is read as the node reads it: what the program takes from it is
// what the node runs with.
TEST(NodeConfReading, ValuesAreTheOnesTheNodeTakes) {
  struct Case {
    const char* conf;
    const char* key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {" rpcuser = alice \nrpcuser=bob\n", "rpcuser", "alice"},  // the first line of a key counts
      {"#rpcuser=old\nrpcuser=new\n", "rpcuser", "new"},
      {"rpcport=1234 # mine\n", "rpcport", "1234"},                // a "#" anywhere starts a comment
      {"rpcpassword=a=b#c\n", "rpcpassword", "a=b"},
      {"[regtest]\nrpcport=29186\n", "rpcport", std::nullopt},   // no sections: the key is out of reach
      {"rpcport=18000\n[main]\nrpcport=29186\n", "rpcport", "18000"},
      {"[test]\n[]\nrpcuser=x\n", "rpcuser", std::nullopt},
      {"\trpcuser=alice\r\n", "rpcuser", "alice"},
      {"\xC2\xA0rpcuser=alice\n", "rpcuser", std::nullopt},       // other white space is part of the key
      {"RPCUSER=alice\n", "rpcuser", std::nullopt},
      {"rpcpassword=\nrpcpassword=late\n", "rpcpassword", std::nullopt},  // empty gives nothing
      {"rpcuser\n", "rpcuser", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(conf_value_in(c.conf, c.key), c.value) << c.conf;
}

TEST(NodeConfReading, SwitchesAreOnAsTheNodeReadsThem) {
  struct Case {
    const char* conf;
    bool on;
  };
  const Case cases[] = {
      {"assetindex=1\n", true},      {"assetindex=\n", true},         {"assetindex\t=  \n", true},
      {"assetindex=2\n", true},      {"assetindex=-1\n", true},       {"assetindex=1 # on\n", true},
      {"assetindex=12abc\n", true},  {"assetindex=0\n", false},       {"assetindex=00\n", false},
      {"assetindex=true\n", false},  {"assetindex=yes\n", false},     {"", false},
      {"#assetindex=1\n", false},    {"[main]\nassetindex=1\n", false}, {"assetindex=0\nassetindex=1\n", false},
      {"noassetindex=1\n", false},   {"noassetindex=0\n", true},      {"noassetindex=\nassetindex=1\n", false},
      {"AssetIndex=1\n", false},     {"assetindex = 1\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(conf_switch_in(c.conf, "assetindex"), c.on) << c.conf;
}

TEST(NodeConfReading, TheNetworkBringsItsFolderPortAndAddressVersion) {
  struct Case {
    const char* conf;
    const NodeNetwork* network;
  };
  const Case cases[] = {
      {"", &kMainNetwork},
      {"rpcport=8766\n", &kMainNetwork},
      {"regtest=1\n", &kRegtestNetwork},
      {"  regtest = 1 \r\n", &kRegtestNetwork},
      {"regtest=\n", &kRegtestNetwork},
      {"testnet=1\n", &kTestNetwork},
      {"regtest=0\ntestnet=1\n", &kTestNetwork},
      {"#regtest=1\n", &kMainNetwork},
      {"[regtest]\nregtest=1\n", &kMainNetwork},
      {"testnet=2\n", &kTestNetwork},
      {"testnet=00\n", &kMainNetwork},
      {"testnet=yes\n", &kMainNetwork},
      {"regtest=0\nregtest=1\n", &kMainNetwork},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(&conf_network(c.conf), c.network) << c.conf;
  }
  // As the node defines its networks.
  EXPECT_EQ(kMainNetwork.rpc_port, 8766);
  EXPECT_EQ(kTestNetwork.rpc_port, 18766);
  EXPECT_EQ(kRegtestNetwork.rpc_port, 18443);
  EXPECT_EQ(kMainNetwork.p2pkh_version, 60);
  EXPECT_EQ(kTestNetwork.p2pkh_version, 111);
  EXPECT_EQ(kRegtestNetwork.p2pkh_version, 111);
  EXPECT_EQ(kMainNetwork.p2sh_version, 122);
  EXPECT_EQ(kTestNetwork.p2sh_version, 196);
  EXPECT_EQ(kRegtestNetwork.p2sh_version, 196);
  EXPECT_EQ(kTestNetwork.subfolder, "testnet7");
}

TEST(NodeConfReading, NetworkFolderOfADataFolderFollowsItsConfiguration) {
  test::TempDir dir{"qs-netdir"};
  EXPECT_EQ(node_network_dir(dir.path()), dir.path());  // no dorod.conf: the main network
  test::touch(dir.path() / "dorod.conf", "rpcport=18443\nregtest=1\n");
  EXPECT_EQ(node_network_dir(dir.path()), dir.path() / "regtest");
  EXPECT_EQ(node_network_of(dir.path()).chain, "regtest");
  test::touch(dir.path() / "dorod.conf", "testnet=1\n");
  EXPECT_EQ(node_network_dir(dir.path()), dir.path() / "testnet7");
}

}  // namespace
}  // namespace qs
