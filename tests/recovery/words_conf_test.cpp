// What the words restore builds from its inputs: the node's one-shot
// configuration and arguments, the word and passphrase checks and their
// texts, and the reading of "dorod.conf" switches.
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "recovery/words_check.h"
#include "recovery/words_node_start.h"
#include "recovery/words_preflight.h"
#include "support/temp_dir.h"

namespace qs::recovery {
namespace {

namespace fs = std::filesystem;

// The twelve words in their accepted form, lower case with single spaces. They serve as input to
// the configuration and as the expected result of the normalising.
constexpr const char* kWordsConfShoot = "shoot island position soft burden budget tooth cruel issue economy destroy above";

// No node runs in these tests: the target points into a temporary folder, and the functions are
// judged by the text or arguments they return.
class WordsConf : public ::testing::Test {
 protected:
  void SetUp() override {
    target_.node_folder = dir_.path();
    target_.app_folder = dir_.path() / "home";
  }
  // Binary mode keeps carriage returns and invalid bytes exactly as a test wrote them.
  void write_conf(const std::string& text) { std::ofstream(dir_ / "dorod.conf", std::ios::binary) << text; }
  test::TempDir dir_{"qs-words-conf"};
  NodeTarget target_;
};

TEST_F(WordsConf, TheNodeConfigurationCarriesTheWordsFirstAndKeepsTheRest) {
  // The input mixes letter case, spaces around the key, a key without a value and both line
  // endings. The daemon, wallet and mnemonic lines are dropped in all these forms; the other
  // lines, even the comment and the blank one, stay in their order.
  write_conf("Daemon = 1\r\nwallet=other.dat\n  mnemonic=x\nrpcport=8766\ndaemon\n# note\n\nrpcuser=u\n");
  // The restore's own lines come first, and an empty passphrase adds no line at all.
  EXPECT_EQ(std::string(words_node_conf(target_, kWordsConfShoot, "")),
            std::string("mnemonic=") + kWordsConfShoot + "\nbip44=1\nrpcport=8766\n# note\n\nrpcuser=u\n");
  // The passphrase gets its own line right after the words, with the tab inside it unchanged.
  EXPECT_EQ(std::string(words_node_conf(target_, kWordsConfShoot, "two\twords")),
            std::string("mnemonic=") + kWordsConfShoot +
                "\nmnemonicpassphrase=two\twords\nbip44=1\nrpcport=8766\n# note\n\nrpcuser=u\n");
  // A missing file is no error: what remains is the restore's own two lines.
  fs::remove(dir_ / "dorod.conf");
  EXPECT_EQ(std::string(words_node_conf(target_, "a b", "")), "mnemonic=a b\nbip44=1\n");
  // The good `rpcport` line is lost as well, because the file is judged as a whole and not line by
  // line.
  write_conf("rpcport=1\n\xff\xfe\n");  // not UTF-8: contributes nothing
  EXPECT_EQ(std::string(words_node_conf(target_, "a b", "")), "mnemonic=a b\nbip44=1\n");
}

TEST_F(WordsConf, TheNodeArgumentsNameThePipeInPlaceOfTheConfigurationFile) {
  // The data folder is passed as an absolute path, so it does not depend on the directory the node
  // is started from.
  const std::string datadir = fs::absolute(dir_.path()).string();
  // The pipe's path goes into `-conf` unchanged. With `-listen=0` and `-connect=0` the node
  // neither accepts nor opens peer connections while it runs for the restore.
  EXPECT_EQ(words_node_args(target_, "/dev/fd/3"),
            (std::vector<std::string>{"-datadir=" + datadir, "-conf=/dev/fd/3", "-server=1", "-listen=0",
                                      "-connect=0", "-upnp=0"}));
}

TEST(WordsPassphrase, OnlyTextsTheConfigurationCarriesUnchangedPass) {
  struct Case {
    std::string pass;
    bool fits;
  };
  // Spaces and tabs pass inside the text but not at its ends, and the three bytes E3 80 80 are a
  // wide space that counts as one too. A hash sign, a NUL or a line break fails anywhere. The NUL
  // case gives its length of 5, since a plain literal would end after "nul".
  const std::vector<Case> cases = {
      {"", true},          {"correct horse", true}, {"tab\tinside", true}, {"끝에 빈칸 ", false},
      {" lead", false},    {"trail\t", false},      {"has#hash", false},   {std::string("nul\0x", 5), false},
      {"line\nfeed", false}, {"cr\rx", false},     {"ideo\xE3\x80\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(passphrase_fits_conf(c.pass), c.fits) << c.pass;
}

TEST(WordsCheck, WordsAreNormalisedOrGiveTheirErrorText) {
  // Capitals, tabs, line breaks, double spaces and the wide space all occur here; each run of
  // blanks becomes one space and the ends are trimmed.
  auto accepted = normalize_seed_words("  SHOOT island\tposition\n soft  burden budget\xE3\x80\x80tooth cruel issue "
                                       "economy destroy Above \r\n");
  // This has to be an ASSERT: std::get on the other alternative would throw.
  ASSERT_TRUE(std::holds_alternative<SecretText>(accepted));
  EXPECT_EQ(std::string(std::get<SecretText>(accepted)), kWordsConfShoot);

  const std::string eleven = "shoot island position soft burden budget tooth cruel issue economy destroy";
  auto count = normalize_seed_words(eleven);
  ASSERT_TRUE(std::holds_alternative<SeedWordsError>(count));
  EXPECT_EQ(std::get<SeedWordsError>(count).kind, SeedWordsError::Kind::count);
  EXPECT_EQ(seed_words_error_text(std::get<SeedWordsError>(count)),
            "복구 단어는 12개(또는 24개)여야 합니다. 지금 11개입니다.");

  auto unknown =
      normalize_seed_words("shoot island positionx soft burden budget toothx cruel issue economy destroy above");
  ASSERT_TRUE(std::holds_alternative<SeedWordsError>(unknown));
  // Both unknown words are reported, not just the first, with positions counted from one.
  EXPECT_EQ(std::get<SeedWordsError>(unknown).positions, (std::vector<std::size_t>{3, 7}));
  EXPECT_EQ(seed_words_error_text(std::get<SeedWordsError>(unknown)),
            "3·7번째 단어가 복구 단어 목록에 없습니다. 철자를 확인해 주세요.");

  // The last two words are swapped. All twelve are in the list, so the error can name no position.
  auto checksum = normalize_seed_words("shoot island position soft burden budget tooth cruel issue economy above destroy");
  ASSERT_TRUE(std::holds_alternative<SeedWordsError>(checksum));
  EXPECT_EQ(seed_words_error_text(std::get<SeedWordsError>(checksum)),
            "단어 하나가 틀렸거나 순서가 바뀌었습니다. 어느 것인지는 계산으로 알 수 없습니다 — 종이에서 흐린 글자, "
            "비슷한 단어를 봐 주세요.");

  // 18 words with a valid checksum (the BIP39 test vector of 24 bytes of 0x7f).
  auto eighteen = normalize_seed_words(
      "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal will");
  EXPECT_TRUE(std::holds_alternative<SecretText>(eighteen));
}

TEST(WordsConfSetting, ASwitchIsOnOnlyWithAValueOtherThanZero) {
  struct Case {
    std::string conf;
    const char* key;
    bool on;
  };
  // Keys match whole and without regard to case, so `walletnotify` does not set `wallet`. An empty
  // value, or a key without an equals sign, leaves the switch off. Section headers change nothing,
  // and with duplicates one value other than zero is enough: "other.dat" then 0 is on, and so is 0
  // then 1.
  const std::vector<Case> cases = {
      {"disablewallet=0\n", "disablewallet", false},
      {"disablewallet=1\n", "disablewallet", true},
      {"  DisableWallet = 1  \r\n", "disablewallet", true},
      {"#disablewallet=1\n", "disablewallet", false},
      {"wallet=\n", "wallet", false},
      {"wallet=other.dat\n", "wallet", true},
      {"walletnotify=cmd\n", "wallet", false},
      {"[test]\nwallet=x\n", "wallet", true},
      {"wallet=other.dat\nwallet=0\n", "wallet", true},
      {"wallet=0\nwallet=1\n", "wallet", true},
      {"disablewallet\n", "disablewallet", false},
      {"", "wallet", false},
  };
  for (const auto& c : cases) EXPECT_EQ(conf_setting_on(c.conf, c.key), c.on) << c.conf;
}

}  // namespace
}  // namespace qs::recovery
