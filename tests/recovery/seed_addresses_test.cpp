/*
 * Checks that receive and change addresses derived from recovery words are the ones a wallet would
 * really use. Fixed expectations cover a known first address, the requested counts and too few
 * words; the last test compares both lists with a simulated node started from the same words.
 */
#include "recovery/seed_addresses.h"

#include <gtest/gtest.h>

#include "node_rpc/node_rpc.h"
#include "wallet/recovery_words.h"
#include "support/node_sim_env.h"

namespace qs::recovery {
namespace {

constexpr const char* kShootWords = "shoot island position soft burden budget tooth cruel issue economy destroy above";

TEST(RecoverySeedAddresses, PublishedFirstAddressAndCounts) {
  // Two receive and three change addresses: unequal counts reveal a mix-up of the two lists.
  auto lists = derive_receive_and_change_addresses(kShootWords, "", 2, 3, 60);
  ASSERT_TRUE(lists);
  ASSERT_EQ(lists->receive.size(), 2u);
  ASSERT_EQ(lists->change.size(), 3u);
  // A widely published Ravencoin vector for m/44'/175'/0'/0/0.
  EXPECT_EQ(lists->receive[0], "RHoCwPc2FCQqwToYnSiAb3SrCET4zEHsbS");
  // These would fail if the index or the chain were left out of the derivation, since the same
  // address would then come back.
  EXPECT_NE(lists->receive[1], lists->receive[0]);
  EXPECT_NE(lists->change[0], lists->receive[0]);

  // Asking for zero addresses is a success with empty lists, not a failure.
  auto none = derive_receive_and_change_addresses(kShootWords, "", 0, 0, 60);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->receive.empty());
  EXPECT_TRUE(none->change.empty());
}

TEST(RecoverySeedAddresses, PassphraseAndNetworkChangeTheAddresses) {
  const auto plain = derive_receive_and_change_addresses(kShootWords, "", 1, 1, 60);
  const auto extra = derive_receive_and_change_addresses(kShootWords, "TREZOR", 1, 1, 60);
  const auto test_net = derive_receive_and_change_addresses(kShootWords, "", 1, 1, 111);
  // All three must hold a value before they are dereferenced below.
  ASSERT_TRUE(plain && extra && test_net);
  EXPECT_NE(plain->receive[0], extra->receive[0]);
  EXPECT_NE(plain->receive[0], test_net->receive[0]);
  // With 111 as the version byte, a Base58Check address of this length begins with m or n.
  EXPECT_TRUE(test_net->receive[0].starts_with('m') || test_net->receive[0].starts_with('n')) << test_net->receive[0];
}

TEST(RecoverySeedAddresses, FewerThanTwelveWordsGiveNothing) {
  EXPECT_FALSE(derive_receive_and_change_addresses(
      "shoot island position soft burden budget tooth cruel issue economy destroy", "", 1, 1, 60));
  // The words are checked even when no address is asked for, so the zero counts do not turn this
  // into a success.
  EXPECT_FALSE(derive_receive_and_change_addresses("", "", 0, 0, 60));
  // Repeated spaces do not count as extra words; there are still two here.
  EXPECT_FALSE(wallet::bip39_seed_from_words("  shoot  island ", ""));
  EXPECT_TRUE(wallet::bip39_seed_from_words(kShootWords, ""));
}

// The node's own HD wallet, built from the same words, hands out the same
// addresses on both chains.
TEST(RecoverySeedAddresses, AgreeWithTheNodeWalletOfTheWords) {
  const std::string words = "legal winner thank year wave sausage worth useful legal winner thank yellow";
  qs::test::SimEnv env(qs::test::main_chain({"-mnemonic=" + words}));
  ASSERT_TRUE(env.ok) << env.node.last_error() << env.node.stderr_text();
  auto lists = derive_receive_and_change_addresses(words, "", 3, 2, 60);
  ASSERT_TRUE(lists);
  // Every call hands out the wallet's next unused address, so the lists must run in index order
  // from the start of the chain, and nothing may request an address from this node beforehand.
  for (const std::string& expected : lists->receive) {
    auto a = node_rpc("getnewaddress", Json::array({""}));
    ASSERT_TRUE(a) << a.message();
    EXPECT_EQ(*a, expected);
  }
  for (const std::string& expected : lists->change) {
    auto a = node_rpc("getrawchangeaddress", Json::array());
    ASSERT_TRUE(a) << a.message();
    EXPECT_EQ(*a, expected);
  }
}

}  // namespace
}  // namespace qs::recovery
