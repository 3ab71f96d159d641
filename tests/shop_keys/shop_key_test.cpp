// The signboard key: the labelled hash of the recovery words against
// Python's hashlib, the key file in each of its states against a simulated
// node whose encrypted wallet was made from words, and the switch to the
// words-derived key.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>

#include "base/clock.h"
#include "base/text.h"
#include "crypto/base58.h"
#include "crypto/hash.h"
#include "home/app_lock.h"
#include "home/paths.h"
#include "keystore/store_key.h"
#include "nostr/events.h"
#include "shop_keys/shop_key.h"
#include "shop_keys/shop_keys_commands.h"
#include "support/data_home_test.h"
#include "support/ecdsa_check.h"
#include "support/parallel_calls.h"
#include "support/process_race.h"
#include "support/waiting.h"
#include "support/wallet_test_support.h"
#include "wallet/words_fetch.h"

namespace qs::shop_keys {
namespace {

namespace fs = std::filesystem;
using test::take_methods;

// Checks key derivation, key storage and digest signing by driving the subsystem's commands and
// functions, with one set of twelve words behind every expected key. ShopKeyFile starts an
// encrypted node wallet from those words, and StoreSigning builds on it with a shell that shows
// dialogs. Each test begins with no shopkey files, then compares answers as text, file names and
// bytes on disk, and the methods the node was asked for. Reading those methods also empties the
// list, so each check covers only what ran since the last one. A test that needs the words must
// call open_wallet first, because the wallet starts locked.
constexpr const char* kWords = "legal winner thank year wave sausage worth useful legal winner thank yellow";

// Shows the raw key bytes in order as lower-case hex, 64 characters for a 32-byte key, which is
// the form the key file keeps under "sk".
std::string hex_of(const SecretKey& k) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(k.data()), k.size()));
}

std::string xonly_of(const SecretKey& k) {
  auto pair = nostr::keypair_from_secret(k);
  return hex_encode(std::string_view(reinterpret_cast<const char*>(pair->xonly.data()), 32));
}

// Expected digests from Python: sha256(label + b"\0" + " ".join(w.split()).lower() + b"\0" + pass).
TEST(WordsSeed, LabelledHashOfNormalisedWords) {
  const std::string label(kShopKeyLabel);
  const std::string seed_hex = "3594dbf77a1b7365b6b6e2531f9fe4098793d959df3a4edeff8a8bf5d41728e2";
  struct Case {
    std::string words, passphrase, want;
  } cases[] = {
      {kWords, "TREZOR", seed_hex},
      {"  Legal\twinner\nthank  year\r\nwave SAUSAGE worth\xe3\x80\x80useful legal winner thank yellow ", "TREZOR", seed_hex},
      {kWords, "TREZOR ", "e30b190128eddbc212bfb6166c483b31c57896785aa24dd0c2223ea0160005d6"},
      {kWords, "", "cafd46dc88d5c0c4eb0f3823f191db456b88d7a6e4a9cc2b8a083271f00eb745"},
      // Full lower-casing: the dotted capital I becomes two code points, a final sigma its own letter.
      {"\xc4\xb0STANBUL \xce\xa3\xce\x91\xce\xa3 b c d e f g h i j k", "",
       "e36fb474dbe578771e032268bbb440557d0d43244e4c9911a90bf36f0381419c"},
      {"legal winner thank year wave sausage worth useful legal winner thank", "TREZOR", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const auto key = mnemonic_to_seed(label, c.words, c.passphrase);
    EXPECT_EQ(key ? hex_of(*key) : "", c.want) << c.words << "|" << c.passphrase;
  }
  // Same words and passphrase under another label must give an unrelated key; the label is what
  // keeps keys for different uses apart.
  const auto talk = mnemonic_to_seed("QUORN-DOROD-TALKKEY-v1", kWords, "TREZOR");
  EXPECT_EQ(talk ? hex_of(*talk) : "", "bcc46eac16b6bbdc182f996ee24976d6de08541d29310e506c58df5d2ac08ed7");
}

class ShopKeyFile : public test::EncryptedWalletSuite {
 protected:
  static void SetUpTestSuite() {
    // The passphrase must stay the same as in seed_pubkey, or the wallet's words would lead to a
    // different key than the tests expect.
    start_encrypted(test::main_chain({std::string("-mnemonic=") + kWords, "-mnemonicpassphrase=TREZOR"}));
  }
  void SetUp() override {
    EncryptedWalletSuite::SetUp();
    // Matching on the prefix also clears moved-aside and staged files that an earlier test left,
    // so key_files can be compared with an exact set.
    for (const auto& e : fs::directory_iterator(app_home_dir()))
      if (e.path().filename().string().starts_with("shopkey")) fs::remove(e.path());
    // Zero does not mean an immediate timeout: with it set, the first-use test still gets its
    // words from the node.
    wallet::set_words_fetch_limit_for_tests(std::chrono::milliseconds(0));
  }
  // Runs even when an ASSERT ends a test early, so the 200 ms limit one test sets cannot leak into
  // the next.
  void TearDown() override { wallet::set_words_fetch_limit_for_tests(std::chrono::milliseconds(0)); }

  // Folds both outcomes into one comparable string. A failure reads "error: " plus its message; a
  // success is JSON text, so a key answer keeps its quotes and is 64 + 2 = 66 characters long.
  std::string run(std::string_view command) {
    const InvokeAnswer a = shell_.run_json(command, Json::object());
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  static fs::path key_path() { return app_home_dir() / "shopkey.json"; }
  // Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
  // empty string rather than a failure.
  static std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static Json file_json() { return *json_parse(file_text(key_path())); }
  // Collects every name with the prefix, not just the current key file, so a forgotten temporary
  // copy or an unexpected rename makes a set comparison fail.
  static std::set<std::string> key_files() {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(app_home_dir()))
      if (e.path().filename().string().starts_with("shopkey")) out.insert(e.path().filename().string());
    return out;
  }
  static std::string seed_pubkey() { return xonly_of(*mnemonic_to_seed(kShopKeyLabel, kWords, "TREZOR")); }
  test::SubsystemShell shell_{shop_keys_subsystem()};
};

TEST_F(ShopKeyFile, FirstUseTakesTheWordsKeyOnceAndKeepsItOwnerOnly) {
  EXPECT_EQ(run("shopkey_origin"), R"({"exists":false})");
  open_wallet(600);
  const std::string want = seed_pubkey();
  EXPECT_EQ(run("shop_pubkey"), json_write(Json(want)));
  EXPECT_EQ(take_methods(*env_), std::vector<std::string>{"getmywords"});
  struct stat st {};
  ASSERT_EQ(::stat(key_path().c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions: read and write for
  // the owner, nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const Json doc = file_json();
  EXPECT_EQ(doc["sk"], hex_of(*mnemonic_to_seed(kShopKeyLabel, kWords, "TREZOR")));
  EXPECT_EQ(doc["from"], "seed");
  EXPECT_EQ(doc["note"], "가게 간판 열쇠입니다. 12단어에서 나왔으므로 12단어만 있으면 되살릴 수 있습니다.");
  // Parsing would hide the layout, so the first ten characters are compared as text: a brace, a
  // newline, a two-space indent, then "sk" as the first member.
  EXPECT_EQ(file_text(key_path()).substr(0, 10), "{\n  \"sk\": ");
  EXPECT_EQ(run("shopkey_origin"),
            R"({"exists":true,"from":"seed","recoverable":true,"why":"12단어만 있으면 이 열쇠를 되살릴 수 있습니다."})");
  // Later uses read the file: the node is not asked again, locked or not.
  env_->result("sim_wallet", R"([{"lock":true}])");
  EXPECT_EQ(run("shop_pubkey"), json_write(Json(want)));
  EXPECT_TRUE(take_methods(*env_).empty());
  EXPECT_EQ(key_files(), std::set<std::string>{"shopkey.json"});
}

TEST_F(ShopKeyFile, ManyFirstUsesAtOnceWriteOneKey) {
  open_wallet(600);
  // std::set does not allow concurrent inserts, so the lock covers the insert but not the call
  // under test, which has to overlap between threads.
  std::mutex mu;
  std::set<std::string> answers;
  test::run_in_parallel(8, 2, [&] {
    auto k = shop_pubkey();
    std::lock_guard lock(mu);
    answers.insert(k ? *k : "error: " + k.message());
    return bool(k);
  });
  // Errors go into the same set, so a single failing thread or a second key would add an element
  // and break the comparison.
  EXPECT_EQ(answers, std::set<std::string>{seed_pubkey()});
  // A single request to the node shows that the other callers got the first one's result instead
  // of fetching the words themselves.
  EXPECT_EQ(take_methods(*env_), std::vector<std::string>{"getmywords"});
  EXPECT_EQ(key_files(), std::set<std::string>{"shopkey.json"});
}

// Run only as a helper process of the test below: prints the signboard key
// it finds or makes in the shared data home.
TEST(ShopKeyChild, DISABLED_PrintsTheKeyItFinds) {
  // The parent hands over its data home in a variable of its own, which is copied into
  // QUORN_DOROD_HOME before the key is loaded, so all processes work on the same directory.
  const char* home = std::getenv("QS_SHOP_KEY_CHILD_HOME");
  ASSERT_TRUE(home);
  ::setenv("QUORN_DOROD_HOME", home, 1);
  test::race_child_wait();
  const auto key = load_or_create_shopkey();
  std::cout << "key=" << (key ? hex_of(*key) : "error: " + key.message()) << std::endl;
}

// A wallet without words: each process would draw a key of its own, so
// only the no-replace placing of the first file makes them agree.
TEST_F(ShopKeyFile, FirstUsesFromSeveralProcessesGetOneKey) {
  // The wallet is still locked here. The canned answer takes the place of the node's own, so each
  // process that asks is told there are no words and goes on to the random key.
  env_->result("sim_fault",
               R"([{"method":"getmywords","kind":"error","code":-4,"message":"Wallet doesn't have 12 words.","count":-1}])");
  const std::set<std::string> keys =
      test::race_processes(3, "ShopKeyChild.DISABLED_PrintsTheKeyItFinds",
                           {{"QS_SHOP_KEY_CHILD_HOME", std::getenv("QUORN_DOROD_HOME")}},
                           [] {
                             auto k = load_or_create_shopkey();
                             return k ? hex_of(*k) : "error: " + k.message();
                           });
  EXPECT_EQ(keys.size(), 1u);
  // One distinct answer could also be an error text that all processes share. Matching it against
  // the stored key rules that out.
  EXPECT_EQ(file_json()["sk"], *keys.begin());
  EXPECT_EQ(file_json()["from"], "random");
  struct stat st {};
  ASSERT_EQ(::stat(key_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(key_files(), std::set<std::string>{"shopkey.json"});  // no staged copies left behind
}

TEST_F(ShopKeyFile, FailedWordsFetchWritesNothingButAWalletWithoutWordsGetsARandomKey) {
  const std::string other = "error: " + wallet::seed_error_text(wallet::WordsFetchError::Other);
  EXPECT_EQ(run("shop_pubkey"), "error: [SEED_LOCKED] 지갑이 잠겨 있어 12단어를 읽을 수 없습니다. 「지갑 열기」를 눌러 주세요.");
  open_wallet(600);
  // Only code -4 together with the exact "doesn't have 12 words" message counts as a wallet
  // without words. The first two rows each break one half of that pair. The others give eleven
  // words, a list where a string belongs, and a reply that is not JSON. All must end in an error,
  // because a random key written after a passing fault would be kept from then on.
  struct Fault {
    std::string rule, want;
  } faults[] = {
      {R"({"method":"getmywords","kind":"error","code":-4,"message":"Wallet is busy"})", other},
      {R"({"method":"getmywords","kind":"error","code":-5,"message":"Wallet doesn't have 12 words."})", other},
      {R"({"method":"getmywords","kind":"result","result":{"word_list":"legal winner thank year wave sausage worth useful legal winner thank"}})",
       other},
      {R"({"method":"getmywords","kind":"result","result":{"word_list":["legal"]}})", other},
      {R"({"method":"getmywords","kind":"not_json"})", other},
  };
  for (const Fault& f : faults) {
    env_->result("sim_fault", "[" + f.rule + "]");
    EXPECT_EQ(run("shop_pubkey"), f.want) << f.rule;
    // Checked inside the loop because a file written by one fault would answer the next case
    // without asking the node.
    EXPECT_TRUE(key_files().empty()) << f.rule;
  }
  // A node that does not answer in time.
  wallet::set_words_fetch_limit_for_tests(std::chrono::milliseconds(200));
  // The node holds its reply for 5 seconds against a limit of 200 ms, so the limit runs out first.
  env_->result("sim_fault", R"([{"method":"getmywords","kind":"hold","seconds":5}])");
  EXPECT_EQ(run("shop_pubkey"), other);
  env_->result("sim_release");
  EXPECT_TRUE(key_files().empty());
  wallet::set_words_fetch_limit_for_tests(std::chrono::milliseconds(0));

  env_->result("sim_fault", R"([{"method":"getmywords","kind":"error","code":-4,"message":"Wallet doesn't have 12 words."}])");
  const std::string random_key = run("shop_pubkey");
  // 64 hex digits and two quotes. The assertion stops the test here if the answer is an error text
  // instead of a key.
  ASSERT_EQ(random_key.size(), 66u) << random_key;
  EXPECT_NE(random_key, json_write(Json(seed_pubkey())));
  EXPECT_EQ(file_json()["from"], "random");
  EXPECT_EQ(run("shopkey_origin"),
            R"({"exists":true,"from":"random","recoverable":false,"why":"이 열쇠는 무작위로 만들어졌습니다. 백업 파일이 유일한 사본입니다 — 잃으면 간판을 못 고칩니다."})");
  // The same random key again means it was read back from the file; a new draw would differ.
  EXPECT_EQ(run("shop_pubkey"), random_key);
}

TEST_F(ShopKeyFile, ShopProfileNamesTheKeyMadeOnFirstUseAndGoesOnWithoutIt) {
  // The null descriptions must come out as an empty "description", and the display name under "ko"
  // serves both as "name" and "name_ko".
  const Json args = {{"displayNames", {{"ko", "가게"}}}, {"descriptions", nullptr}, {"paymentAddress", "RPay"},
                     {"delivery", true},                 {"pickup", false}};
  auto profile = [&] {
    const InvokeAnswer a = shell_.run_json("build_shop_profile", args);
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  };
  // Builds the whole expected text, so member order counts too. The key member is passed with its
  // trailing comma; an empty string means the member is left out entirely, neither null nor blank.
  auto document = [](const std::string& key_member) {
    return R"({"rip0014":{"metadata":{"asset_data":{"name":"가게","description":"","type":"shop"},)"
           R"("other_data":{"name_ko":"가게","quorn_shop":true,"payment_address":"RPay",)" +
           key_member + R"("delivery":true,"pickup":false}}}})";
  };
  // Locked: no key can be made; the document goes without it.
  EXPECT_EQ(profile(), document(""));
  EXPECT_TRUE(key_files().empty());
  open_wallet(600);
  EXPECT_EQ(profile(), document(R"("nostr_pubkey":")" + seed_pubkey() + R"(",)"));
  EXPECT_EQ(key_files(), std::set<std::string>{"shopkey.json"});
  EXPECT_EQ(file_json()["from"], "seed");
}

TEST_F(ShopKeyFile, AStoppedNodeIsUnavailable) {
  test::TempDir empty{"qs-no-node"};
  // The simulated node keeps running; the program is only pointed at a directory with no node in
  // it.
  env_->home->point_at(empty.path());
  EXPECT_EQ(run("shop_pubkey"), "error: " + wallet::seed_error_text(wallet::WordsFetchError::Unavailable));
  EXPECT_TRUE(key_files().empty());
}

TEST_F(ShopKeyFile, StoredKeysLoadInEitherCaseAndDamagedFilesAreLeftAlone) {
  const std::string sk = hex_of(*mnemonic_to_seed(kShopKeyLabel, kWords, "TREZOR"));
  const std::string broken = "error: 가게 열쇠 파일이 깨졌습니다. 백업에서 shopkey.json 을 되살려 주세요.";
  std::string upper = sk;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The key and its origin are judged separately. A key must be exactly 64 hex digits, so 62 and
  // 66 fail, and must lie in the curve's range, which rules out all zeros and all f's. The origin
  // is passed on as stored even beside a bad key, as in the row with "sk":5, and reads "random"
  // when it is absent or the file cannot be parsed.
  struct Case {
    std::string content, want, origin_from;
  } cases[] = {
      {R"({"sk":")" + upper + R"("})", json_write(Json(seed_pubkey())), "random"},
      {R"({"sk":")" + sk + R"(","from":"elsewhere"})", json_write(Json(seed_pubkey())), "elsewhere"},
      {R"({"sk":")" + sk.substr(0, 62) + R"("})", broken, "random"},
      {R"({"sk":")" + sk + R"(00"})", broken, "random"},
      {R"({"sk":")" + std::string(64, '0') + R"("})", broken, "random"},
      {R"({"sk":")" + std::string(64, 'f') + R"("})", broken, "random"},
      {R"({"sk":5,"from":"seed"})", broken, "seed"},
      {"not json", broken, "random"},
      {R"(["sk"])", broken, "random"},
  };
  for (const Case& c : cases) {
    std::ofstream(key_path(), std::ios::trunc) << c.content;
    EXPECT_EQ(run("shop_pubkey"), c.want) << c.content;
    // Holds for good files as well: loading an upper-case key does not rewrite it in lower case.
    EXPECT_EQ(file_text(key_path()), c.content);
    EXPECT_EQ(json_parse(run("shopkey_origin"))->at("from"), c.origin_from) << c.content;
  }
  EXPECT_TRUE(take_methods(*env_).empty());
  // A file that cannot be read is damaged too, never replaced.
  fs::remove(key_path());
  // A directory in the file's place makes reading fail whatever user runs the test, whereas
  // permission bits would not stop root. Loading the key calls it damaged, while the origin
  // command reports that no file exists.
  fs::create_directory(key_path());
  EXPECT_EQ(run("shop_pubkey"), broken);
  EXPECT_EQ(run("shopkey_origin"), R"({"exists":false})");
  fs::remove(key_path());
}

TEST_F(ShopKeyFile, SwitchMovesTheOldKeyAsideAndNeverOverAnotherFile) {
  // Locked: nothing changes.
  const std::string random_file = R"({"sk":")" + std::string(63, '1') + R"(2","from":"random"})";
  std::ofstream(key_path()) << random_file;
  auto locked = switch_shopkey_to_seed();
  ASSERT_FALSE(locked);
  EXPECT_TRUE(locked.message().starts_with("[SEED_LOCKED]"));
  EXPECT_EQ(key_files(), std::set<std::string>{"shopkey.json"});

  open_wallet(600);
  // The old name is taken for every second the call may run in: refused.
  const std::int64_t now = now_unix();
  // The moved-aside name carries the Unix second. With now = 1000, the names for 1000, 1001 and
  // 1002 are occupied, so the clock may tick during the call and still meet a taken name.
  for (std::int64_t t = now; t < now + 3; ++t)
    std::ofstream(app_home_dir() / ("shopkey-old-" + std::to_string(t) + ".json")) << "earlier";
  auto taken = switch_shopkey_to_seed();
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.message().starts_with("가게 열쇠의 옛 파일을 옮겨 두지 못해 열쇠를 바꾸지 않았습니다: "))
      << taken.message();
  // The current key must survive a refused move unchanged, so setting it aside has to succeed
  // before a new file is written.
  EXPECT_EQ(file_text(key_path()), random_file);
  EXPECT_EQ(file_text(app_home_dir() / ("shopkey-old-" + std::to_string(now) + ".json")), "earlier");
  for (std::int64_t t = now; t < now + 3; ++t) fs::remove(app_home_dir() / ("shopkey-old-" + std::to_string(t) + ".json"));

  auto moved = switch_shopkey_to_seed();
  ASSERT_TRUE(moved) << moved.message();
  EXPECT_EQ(*moved, seed_pubkey());
  EXPECT_EQ(file_json()["from"], "seed");
  const auto files = key_files();
  ASSERT_EQ(files.size(), 2u);
  // The set is sorted by name, and the current file may come first or last, so the other of the
  // two entries is picked.
  const std::string aside = *files.begin() == "shopkey.json" ? *files.rbegin() : *files.begin();
  EXPECT_TRUE(aside.starts_with("shopkey-old-") && aside.ends_with(".json")) << aside;
  // A random key cannot be derived again from the words, so the file moved aside must hold its
  // exact old bytes.
  EXPECT_EQ(file_text(app_home_dir() / aside), random_file);

  // Without a file: written, nothing renamed.
  for (const auto& f : files) fs::remove(app_home_dir() / f);
  auto fresh = switch_shopkey_to_seed();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(key_files(), std::set<std::string>{"shopkey.json"});
}

}  // namespace
}  // namespace qs::shop_keys

namespace qs::shop_keys {
namespace {

// The lock probe is a plain function pointer and cannot capture a fixture member, so the state it
// reports lives in a global.
bool g_locked = false;
bool locked_probe() { return g_locked; }

// The store key's commands behind a headless shell whose dialogs the test
// answers; the dialog's answer comes through the shell's queue.
class StoreSigning : public ShopKeyFile {
 protected:
  void SetUp() override {
    ShopKeyFile::SetUp();
    auto registry = std::make_shared<Registry>();
    shop_keys_subsystem().register_commands(*registry);
    shell_.set_command_handler(make_invoke_handler(registry));
    set_app_lock_probe(&locked_probe);
    g_locked = false;
  }
  void TearDown() override {
    // The flag is cleared here too, so a test that stops while locked does not leave the probe
    // reporting a lock.
    g_locked = false;
    ShopKeyFile::TearDown();
  }
  std::string sign(const std::string& digest, const std::string& reason) {
    InvokeTicket t = shell_.invoke("main", "store_sign_digest", Json{{"digest", digest}, {"reason", reason}});
    // The command is answered only after its dialog's reply has passed through the shell's queue.
    // Waiting on the ticket alone would leave that queue unserved, so it is pumped until the
    // answer is there.
    test::eventually([&] {
      shell_.pump();
      return t.answered();
    });
    const InvokeAnswer a = t.wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  std::string info() {
    const InvokeAnswer a = shell_.invoke("main", "store_key_info", Json::object()).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  std::vector<std::string> dialogs() { return qs::test::take_dialogs(shell_); }
  // The public key at the store path by the node double's own BIP32 code.
  static std::string python_store_key() {
    const std::string xpub = env_->result("sim_account_xpub", R"(["m/44'/175'/7'/1'/0'"])").get<std::string>();
    const auto raw = base58check_decode(xpub);
    // An extended public key decodes to 78 bytes and ends with the 33-byte compressed key, so the
    // view starts at byte 45. A failed decode gives an empty string, which the caller's length
    // check catches.
    return raw ? hex_encode(std::string_view(reinterpret_cast<const char*>(raw->data()) + raw->size() - 33, 33)) : "";
  }
  HeadlessShell shell_;
};

const std::string kDigest = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// ECDSA verification of a compact (r, s) signature over a 32-byte digest, in
// Python on the simulated node's secp256k1 code: "valid" or "invalid".
std::string python_ecdsa_check(const std::string& pub, const std::string& digest, const std::string& sig) {
  // The range check on r and s comes first, since s = 0 has no inverse. With w = 1/s, the script
  // adds z·w times the generator and r·w times the public key; the signature holds when that
  // point's x coordinate modulo N equals r.
  static constexpr const char* kScript = R"(import sys
sys.path.insert(0, sys.argv[1])
from simnode import crypto as c
pub = c.parse_pub(bytes.fromhex(sys.argv[2]))
z = int(sys.argv[3], 16)
sig = bytes.fromhex(sys.argv[4])
r, s = int.from_bytes(sig[:32], "big"), int.from_bytes(sig[32:], "big")
ok = 0 < r < c.N and 0 < s < c.N
if ok:
    w = pow(s, -1, c.N)
    pt = c.point_add(c.point_mul(z * w % c.N), c.point_mul(r * w % c.N, pub))
    ok = pt is not None and pt[0] % c.N == r
print("valid" if ok else "invalid")
)";
  test::TempDir out("qs-ecdsa-check");
  test::SimProcess python;
  std::string error;
  EXPECT_TRUE(python.spawn({"/usr/bin/python3", "-c", kScript, std::string(QS_SOURCE_DIR) + "/tests/support", pub, digest, sig},
                           {}, out.path(), &error))
      << error;
  EXPECT_EQ(python.wait_exit(30), 0) << python.stderr_text();
  return std::string(trim_unicode_ws(python.stdout_text()));
}
const std::string kShapeText = "error: 서명할 내용의 모양이 맞지 않아요.";
const std::string kReasonText = "error: 서명 사유가 비었거나 맞지 않아요.";
const std::string kLockedText = "error: 지갑이 잠겨 있어요. 잠금을 푼 뒤 다시 해 주세요.";

TEST_F(StoreSigning, LockDigestAndReasonAreCheckedBeforeAnyDialogOrWords) {
  open_wallet(600);
  // The node's wallet is open at this point, so the refusals below can only come from the
  // program's own lock.
  g_locked = true;
  EXPECT_EQ(info(), kLockedText);
  EXPECT_EQ(sign(kDigest, "재고 옮기기"), kLockedText);
  g_locked = false;
  std::string upper = kDigest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Each of these characters takes three bytes in UTF-8. 80 of them make 240 bytes and must pass,
  // while 81 one-byte letters are refused: the limit counts characters, not bytes.
  const std::string korean80 = [] {
    std::string s;
    for (int i = 0; i < 80; ++i) s += "가";
    return s;
  }();
  // The digest must be 64 hex digits, so 63, 65, a "0x" prefix and a "g" all fail. A reason fails
  // when it is blank, longer than 80 characters or holds a control character, including U+0085,
  // written as two bytes. That literal is split before "b" because b is a hex digit and would
  // otherwise join the escape.
  struct Case {
    std::string digest, reason, want;
  } cases[] = {
      {kDigest.substr(1), "ok", kShapeText},
      {kDigest + "0", "ok", kShapeText},
      {"0x" + kDigest.substr(2), "ok", kShapeText},
      {kDigest.substr(0, 63) + "g", "ok", kShapeText},
      {kDigest, "   ", kReasonText},
      {kDigest, std::string(81, 'a'), kReasonText},
      {kDigest, "재고\t옮기기", kReasonText},
      {kDigest, "재고\n옮기기", kReasonText},
      {kDigest, "a\xc2\x85" "b", kReasonText},
      {upper, korean80 + "가", kReasonText},
  };
  for (const Case& c : cases) EXPECT_EQ(sign(c.digest, c.reason), c.want) << c.digest << "|" << c.reason;
  EXPECT_TRUE(dialogs().empty());
  EXPECT_TRUE(take_methods(*env_).empty());
  // A reason of 80 Korean characters reaches the dialog; Cancel is the answer.
  EXPECT_EQ(sign(upper, korean80), "error: 사장님이 서명을 허락하지 않았어요.");
  EXPECT_EQ(dialogs(), std::vector<std::string>{"가게 서명 확인|가게 열쇠로 서명합니다.\n\n사유: " + korean80 +
                                                "\n\n맞으면 「확인」을 눌러 주세요."});
  EXPECT_TRUE(take_methods(*env_).empty());
}

TEST_F(StoreSigning, CancelNeedsNoNodeAndOkSignsTheDigestItself) {
  test::TempDir empty{"qs-no-node"};
  env_->home->point_at(empty.path());
  // The spaces around the reason are trimmed before it is shown, as the dialog text checked next
  // confirms.
  EXPECT_EQ(sign(kDigest, "  재고 옮기기  "), "error: 사장님이 서명을 허락하지 않았어요.");
  EXPECT_EQ(dialogs(), std::vector<std::string>{"가게 서명 확인|가게 열쇠로 서명합니다.\n\n사유: 재고 옮기기\n\n맞으면 「확인」을 눌러 주세요."});
  // A box that goes away unanswered, the program quitting, refuses as Cancel does.
  shell_.answer_dialogs_for_tests({std::nullopt});
  EXPECT_EQ(sign(kDigest, "재고"), "error: 사장님이 서명을 허락하지 않았어요.");
  shell_.answer_dialogs_for_tests({true});
  // The missing node is noticed only after OK. The cancelled calls above gave the refusal text
  // instead, which shows that consent comes before any attempt to read the words.
  EXPECT_EQ(sign(kDigest, "재고"), "error: " + wallet::seed_error_text(wallet::WordsFetchError::Unavailable));
  env_->home->point_at(env_->node.datadir());
  shell_.answer_dialogs_for_tests({true});
  EXPECT_EQ(sign(kDigest, "재고"), "error: " + wallet::seed_error_text(wallet::WordsFetchError::Locked));

  open_wallet(600);
  const std::string want_key = python_store_key();
  ASSERT_EQ(want_key.size(), 66u);
  // The fingerprint is taken over the 33 raw key bytes, not over their 66 hex characters.
  const auto fingerprint = sha256(*hex_decode(want_key));
  EXPECT_EQ(info(), R"({"store_key":")" + want_key + R"(","fingerprint":")" +
                        hex_encode(std::string_view(reinterpret_cast<const char*>(fingerprint.data()), 32)) + R"("})");
  shell_.answer_dialogs_for_tests({true, true});
  const std::string first = sign(kDigest, "재고"), second = sign(kDigest, "재고");
  // Signing is deterministic: the same key and digest must give identical bytes each time.
  EXPECT_EQ(first, second);
  const auto signed_json = json_parse(first);
  ASSERT_TRUE(signed_json && signed_json->is_object()) << first;
  EXPECT_EQ((*signed_json)["store_key"], want_key);
  const std::string sig = (*signed_json)["sig"];
  // 128 hex digits are 64 bytes, r and s at 32 bytes each.
  ASSERT_EQ(sig.size(), 128u);
  EXPECT_EQ(sig, to_lower_ascii(sig));
  const auto digest = hex_decode(kDigest), sig_bytes = hex_decode(sig), pub = hex_decode(want_key);
  EXPECT_TRUE(test::ecdsa_verify(*pub, FixedView<32>(digest->data(), 32), FixedView<64>(sig_bytes->data(), 64)));
  // And by the node double's own curve arithmetic, which fails another digest.
  EXPECT_EQ(python_ecdsa_check(want_key, kDigest, sig), "valid");
  // The failing digest shows that the checker can say no, so the "valid" above carries weight.
  EXPECT_EQ(python_ecdsa_check(want_key, std::string(64, '1'), sig), "invalid");
}

TEST(StoreKey, DerivationAndSigningRules) {
  const auto a = keystore::derive_shop_key(kWords, "TREZOR"), b = keystore::derive_shop_key(kWords, "TREZOR "),
             again = keystore::derive_shop_key(kWords, "TREZOR");
  ASSERT_TRUE(a && b && again);
  EXPECT_EQ(hex_of(*a), hex_of(*again));
  EXPECT_NE(hex_of(*a), hex_of(*b));
  EXPECT_FALSE(keystore::derive_shop_key("legal winner thank year wave sausage worth useful legal winner thank", ""));
  const std::array<uint8_t, 32> digest{};
  // An all-zero key is not a valid secret and must be refused. The zero digest is not the cause,
  // as the last check signs the same digest with a derived key.
  auto zero = keystore::shop_key_sign(SecretKey(), digest);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.message(), "가게 열쇠를 만들지 못했어요.");
  EXPECT_EQ(*keystore::shop_key_sign(*a, digest), *keystore::shop_key_sign(*again, digest));
}

}  // namespace
}  // namespace qs::shop_keys
