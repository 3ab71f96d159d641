/*
 * Checks the way from typed recovery words to wallet addresses: the words are put into a normal
 * form and judged, turned into a seed, and keys are derived from that seed along BIP44 paths. Most
 * tests feed fixed strings to these functions and compare the outcome variant or the exact
 * address. The last one starts a simulated node with known words and demands that its addresses
 * equal the ones computed here, so a derivation that merely agrees with itself is not enough.
 */
#include "wallet/recovery_words.h"

#include <gtest/gtest.h>

#include "crypto/bip39.h"
#include "crypto/ec.h"
#include "crypto/hash.h"
#include "support/node_sim_env.h"
#include "node_rpc/node_rpc.h"

namespace qs::wallet {
namespace {

// The English vectors of the published BIP39 test set.
const char* const kPublishedWords[] = {
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
    "legal winner thank year wave sausage worth useful legal winner thank yellow",
    "letter advice cage absurd amount doctor acoustic avoid letter advice cage above",
    "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong",
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "abandon abandon abandon agent",
    "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal will",
    "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic avoid "
    "letter always",
    "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo when",
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon art",
    "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal winner "
    "thank year wave sausage worth title",
    "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic avoid "
    "letter advice cage absurd amount doctor acoustic bless",
    "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo vote",
    "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic",
    "gravity machine north sort system female filter attitude volume fold club stay feature office ecology stable "
    "narrow fog",
    "hamster diagram private dutch cause delay private meat slide toddler razor book happy fancy gospel tennis maple "
    "dilemma loan word shrug inflict delay length",
    "scheme spot photo card baby mountain device kick cradle pact join borrow",
    "horn tenant knee talent sponsor spell gate clip pulse soap slush warm silver nephew swap uncle crack brave",
    "panda eyebrow bullet gorilla call smoke muffin taste mesh discover soft ostrich alcohol speed nation flash devote "
    "level hobby quick inner drive ghost inside",
    "cat swing flag economy stadium alone churn speed unique patch report train",
    "light rule cinnamon wrap drastic word pride squirrel upgrade then income fatal apart sustain crack supply proud "
    "access",
    "all hour make first leader extend hole alien behind guard gospel lava path output census museum junior mass "
    "reopen famous sing advance salt reform",
    "vessel ladder alter error federal sibling chat ability sun glass valve picture",
    "scissors invite lock maple supreme raw rapid void congress muscle digital elegant little brisk hair mango congress "
    "clump",
    "void come effort suffer camp survey warrior heavy shoot primary clutch crush open amazing screen patrol group "
    "space point ten exist slush involve unfold",
};

// The phrases have 12, 18 or 24 words and are already lower case with single spaces, so the normal
// form must equal the input byte for byte.
TEST(RecoveryWords, PublishedVectorsAreAccepted) {
  for (const char* words : kPublishedWords) {
    auto r = check_recovery_words(words);
    // This must stop the test, because std::get on a variant that holds another outcome throws.
    ASSERT_TRUE(std::holds_alternative<WordsAccepted>(r)) << words;
    EXPECT_EQ(std::get<WordsAccepted>(r).normal, words);
  }
}

TEST(RecoveryWords, Outcomes) {
  // Capitals, a tab, a newline, repeated spaces and the ideographic space U+3000 are mixed on
  // purpose. U+3000 takes three bytes in UTF-8, so splitting on ASCII blanks alone would fuse
  // "thank" and "yellow" into one unknown word.
  auto mixed = check_recovery_words(
      "  Legal\tWINNER thank  year\nwave sausage worth useful legal winner thank\u3000yellow ");
  ASSERT_TRUE(std::holds_alternative<WordsAccepted>(mixed));
  EXPECT_EQ(std::get<WordsAccepted>(mixed).normal,
            "legal winner thank year wave sausage worth useful legal winner thank yellow");

  // Empty input is a wrong count of zero, not an unknown word or a checksum failure, and input
  // made of blanks alone gives the same answer.
  EXPECT_EQ(std::get<WordsWrongCount>(check_recovery_words("")).count, 0u);
  EXPECT_EQ(std::get<WordsWrongCount>(check_recovery_words(" \n\t ")).count, 0u);
  // 15 and 21 are BIP39 sizes, but not ones this wallet takes.
  EXPECT_EQ(std::get<WordsWrongCount>(
                check_recovery_words("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                     "abandon abandon abandon abandon address"))
                .count,
            15u);

  // The count is right, so the words themselves are judged. Positions start at 1 and each unknown
  // word is listed: "xyzzy" is the third word and "plugh" the seventh, which gives {3, 7}.
  auto unknown = check_recovery_words(
      "abandon abandon xyzzy abandon abandon abandon plugh abandon abandon abandon abandon abandon");
  ASSERT_TRUE(std::holds_alternative<WordsUnknown>(unknown));
  EXPECT_EQ(std::get<WordsUnknown>(unknown).positions, (std::vector<std::size_t>{3, 7}));

  // Twelve known words leave only the checksum to fail; after eleven times "abandon" the first
  // phrase of the table ends in "about" instead.
  EXPECT_TRUE(std::holds_alternative<WordsChecksumMismatch>(check_recovery_words(
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon")));
}

TEST(RecoveryWords, Base58CheckWithVersion) {
  // Base58Check writes a leading zero byte as '1', so version 0 shows as '1' even when the payload
  // is empty.
  EXPECT_EQ(base58check_encode(0, ByteView()).front(), '1');
  // Version 0 with the HASH160 of the published first BIP44 Bitcoin key.
  const Secret<64> seed = bip39_seed(kPublishedWords[0], "");
  auto key = derive_key_at_path(seed, "m/44'/0'/0'/0/0");
  ASSERT_TRUE(key);
  // A path part that is no number fails the whole derivation; the key of the valid part before it
  // is not handed out.
  EXPECT_FALSE(derive_key_at_path(seed, "m/44'/x"));
  EXPECT_EQ(base58check_encode(0, hash160(*ec_pubkey(*key))), "1LqBGSKuX5yYUonjxT5qGfpUsXKYYWeabA");
}

TEST(RecoveryWords, SeedAddressesOnCoin175) {
  // A widely published Ravencoin vector (BIP39 words, m/44'/175'/0'/0/0).
  const Secret<64> seed =
      bip39_seed("shoot island position soft burden budget tooth cruel issue economy destroy above", "");
  // The arguments are the chain, the index and the address version, and the version picks the coin
  // type: the main version gives 175', version 111 gives 1'. So (1, 7, 111) becomes
  // m/44'/1'/0'/1/7.
  EXPECT_EQ(seed_address_path(0, 0, kMainP2pkhVersion), "m/44'/175'/0'/0/0");
  EXPECT_EQ(seed_address_path(1, 7, 111), "m/44'/1'/0'/1/7");
  EXPECT_EQ(seed_address_at(seed, 0, 0, kMainP2pkhVersion), "RHoCwPc2FCQqwToYnSiAb3SrCET4zEHsbS");
  auto test_net = seed_address_at(seed, 0, 0, 111);
  ASSERT_TRUE(test_net);
  // Version 111 before a 20-byte hash encodes to a first letter of m or n, depending on the hash.
  EXPECT_TRUE(test_net->starts_with('m') || test_net->starts_with('n'));
  // Receiving and change chain differ only in one path step, so equal addresses would mean that
  // the chain argument was ignored.
  EXPECT_NE(seed_address_at(seed, 1, 0, kMainP2pkhVersion), seed_address_at(seed, 0, 0, kMainP2pkhVersion));
}

// The node's HD wallet hands out the addresses of its words in order, on
// the receiving and the change chain.
TEST(RecoveryWords, NodeWalletAddressesMatchTheWords) {
  const std::string words = "legal winner thank year wave sausage worth useful legal winner thank yellow";
  // The node builds its wallet from the same words that give the seed below, with an empty BIP39
  // passphrase here.
  test::SimEnv env(test::main_chain({"-mnemonic=" + words}));
  ASSERT_TRUE(env.ok) << env.node.last_error() << env.node.stderr_text();
  const Secret<64> seed = bip39_seed(words, "");
  // The loop index matches the node's own counter only because this wallet is fresh: an earlier
  // getnewaddress call would shift each comparison by one.
  for (std::uint32_t i = 0; i < 3; ++i) {
    auto a = node_rpc("getnewaddress", Json::array({""}));
    ASSERT_TRUE(a) << a.message();
    EXPECT_EQ(a->get<std::string>(), seed_address_at(seed, 0, i, kMainP2pkhVersion));
    auto info = node_rpc("validateaddress", Json::array({*a}));
    ASSERT_TRUE(info);
    // The node's own record of the path is compared too, so a mismatch in the path text shows up
    // apart from the address.
    EXPECT_EQ((*info)["hdkeypath"], seed_address_path(0, i, kMainP2pkhVersion));
  }
  auto change = node_rpc("getrawchangeaddress", Json::array());
  ASSERT_TRUE(change);
  // The change chain has its own counter: three receiving addresses were taken, yet the first
  // change address still has index 0.
  EXPECT_EQ(change->get<std::string>(), seed_address_at(seed, 1, 0, kMainP2pkhVersion));
}

}  // namespace
}  // namespace qs::wallet
