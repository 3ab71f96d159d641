// The survey's wallet item is the wallet file the node uses: on a test
// network that is the one in the network's folder.
#include "backup/backup_survey.h"

#include <gtest/gtest.h>

#include "support/app_test_env.h"
#include "support/node_sim_env.h"

namespace qs::backup {
namespace {

TEST(BackupSurvey, TheWalletItemIsTheNodesWalletOfItsNetwork) {
  struct Case {
    const char* conf;
    const char* wallet;  // where the node keeps it, under the data folder
  };
  const Case cases[] = {{"", "wallet.dat"}, {"regtest=1\n", "regtest/wallet.dat"}, {"testnet=1\n", "testnet7/wallet.dat"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conf);
    test::TempDir node{"qs-survey-node"};
    test::NodeHome home(node.path());
    test::touch(node.path() / "dorod.conf", c.conf);
    test::touch(node.path() / c.wallet, "wallet");
    const SurveyItem item = backup_status().items.at(0);
    EXPECT_EQ(item.name, "wallet.dat");
    EXPECT_EQ(item.path, (node.path() / c.wallet).string());
    EXPECT_TRUE(item.exists);
    EXPECT_EQ(item.size, 6u);
  }
}

}  // namespace
}  // namespace qs::backup
