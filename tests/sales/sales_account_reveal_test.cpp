// The sales account against a simulated main-chain node whose encrypted
// wallet was made from recovery words with a passphrase: the extended
// public key matches the node double's own BIP32 code, the node calls of a
// reveal come in their order, and the balance is read only when nothing
// about the node is in doubt.
#include <gtest/gtest.h>

#include <future>

#include "crypto/base58.h"
#include "sales/sales_account.h"
#include "sales/sales_commands.h"
#include "support/data_home_test.h"
#include "support/waiting.h"
#include "support/wallet_test_support.h"

namespace qs::sales {
namespace {

using test::Calls;
using test::take_calls;

// Twelve English words whose last one carries a valid checksum; the failing cases below alter this
// phrase.
constexpr const char* kWords =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";

// The node and its wallet are started once for the whole suite, while shell_ is new for each test.
// The node's call log therefore runs on from test to test, and a test has to empty it with
// take_calls before it compares a list.
class SalesAccountKeys : public test::EncryptedWalletSuite {
 protected:
  static void SetUpTestSuite() {
    start_encrypted(test::main_chain(
        {std::string("-mnemonic=") + kWords, "-mnemonicpassphrase=TREZOR", "-addressindex"}));
  }
  // Gives answers and errors as one string, so that a refusal is compared by its exact text.
  std::string run(std::string_view command, const Json& payload) {
    const InvokeAnswer a = shell_.run_json(command, payload);
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  // Asks the simulated node to derive the key, which gives an expected value that does not come
  // from the code being tested.
  static std::string xpub_at(const std::string& path) {
    return env_->result("sim_account_xpub", "[\"" + path + "\"]").get<std::string>();
  }
  test::SubsystemShell shell_{sales_subsystem()};
};

// The complete order of a reveal. The lock before the unlock ends a window that was already open,
// the unlock lasts 20 seconds at most, and the last lock closes it as soon as the words are read.
// The passphrase appears in the log only as `***`.
const Calls kReveal = {"getwalletinfo []", "walletlock []", R"(walletpassphrase ["***",20])", "getmywords []",
                       "walletlock []"};

TEST_F(SalesAccountKeys, RevealAnswersTheAccountsExtendedPublicKey) {
  const std::string want = xpub_at("m/44'/175'/100'");
  ASSERT_TRUE(want.starts_with("xpub"));
  // The owner's own window is closed first and the wallet left locked.
  env_->result("sim_wallet", R"([{"unlock":600}])");
  EXPECT_EQ(run("sales_account_reveal", {{"passphrase", std::string(test::kPassphrase)}}), json_write(Json(want)));
  EXPECT_EQ(take_calls(*env_), kReveal);
  EXPECT_TRUE(wallet_locked());
  // Two reveals in turn: the second asks nothing before the first answered.
  auto a = std::async(std::launch::async, [&] { return run("sales_account_reveal", {{"passphrase", std::string(test::kPassphrase)}}); });
  auto b = std::async(std::launch::async, [&] { return run("sales_account_reveal", {{"passphrase", std::string(test::kPassphrase)}}); });
  EXPECT_EQ(a.get(), json_write(Json(want)));
  EXPECT_EQ(b.get(), json_write(Json(want)));
  // Ten calls, two whole sequences one after the other. Overlapping reveals would mix them, and
  // the lock of one could close the wallet before the other had read its words. Which of the two
  // runs first does not matter, as both make the same calls.
  Calls both = kReveal;
  both.insert(both.end(), kReveal.begin(), kReveal.end());
  EXPECT_EQ(take_calls(*env_), both);
}

TEST_F(SalesAccountKeys, EveryFailureIsTheOneOpeningText) {
  const std::string opening = "error: " + std::string(kOpeningFailedText);
  EXPECT_EQ(run("sales_account_reveal", {{"passphrase", "wrong horse"}}), opening);
  // After a refused unlock the words are not asked for, yet the closing lock is still sent.
  EXPECT_EQ(take_calls(*env_),
            (Calls{"getwalletinfo []", "walletlock []", R"(walletpassphrase ["***",20])", "walletlock []"}));
  EXPECT_TRUE(wallet_locked());
  EXPECT_EQ(run("sales_account_reveal", {{"passphrase", ""}}), opening);
  // An empty passphrase ends the reveal before any lock or unlock, so the state of the wallet is
  // left as it was.
  EXPECT_EQ(take_calls(*env_), Calls{"getwalletinfo []"});
  // The node's own message must not reach the answer, which is why the fault carries a
  // recognisable text and the answer is compared whole.
  env_->result("sim_fault", R"([{"method":"getmywords","kind":"error","code":-4,"message":"secret words here"}])");
  EXPECT_EQ(run("sales_account_reveal", {{"passphrase", std::string(test::kPassphrase)}}), opening);
  EXPECT_EQ(take_calls(*env_), kReveal);
  EXPECT_TRUE(wallet_locked());
}

// What the node answers for its words decides; only 12, 18 or 24 English
// words with their checksum and an ASCII passphrase open the account.
TEST_F(SalesAccountKeys, TheWordsTheNodeKeeps) {
  const std::string want = json_write(Json(xpub_at("m/44'/175'/100'")));
  const std::string opening = "error: " + std::string(kOpeningFailedText);
  struct Case {
    const char* name;
    Json words;  // getmywords' answer
    bool opens;
  };
  // The 15-word phrase has a valid checksum and fails by its count alone. The next one has 12
  // known words but ends in `year` instead of `yellow`, so only its checksum is wrong.
  const Case cases[] = {
      {"capitals, tabs and several spaces",
       {{"word_list", "LEGAL winner\tthank  year wave sausage worth useful legal winner thank yellow"},
        {"passphrase", "TREZOR"}},
       true},
      {"15 words with their checksum",
       {{"word_list", "legal winner thank year wave sausage worth useful legal winner thank year wave sausage wise"},
        {"passphrase", "TREZOR"}},
       false},
      {"a bad checksum", {{"word_list", "legal winner thank year wave sausage worth useful legal winner thank year"}}, false},
      {"a word outside the list",
       {{"word_list", "legal winner thank year wave sausage worth useful legal winner thank yelow"}}, false},
      {"a Korean words passphrase", {{"word_list", kWords}, {"passphrase", "판매"}}, false},
      {"no words", {{"passphrase", "TREZOR"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_->result("sim_fault", json_write(Json::array({{{"method", "getmywords"}, {"kind", "result"}, {"result", c.words}}})));
    EXPECT_EQ(run("sales_account_reveal", {{"passphrase", std::string(test::kPassphrase)}}), c.opens ? want : opening);
    // Good and bad words cause the same calls, so the wallet is locked again whatever the node
    // answered.
    EXPECT_EQ(take_calls(*env_), kReveal);
    EXPECT_TRUE(wallet_locked());
  }
}

// The last lock failing turns the derived key into the opening text.
TEST_F(SalesAccountKeys, AFailedLastLockAnswersNoKey) {
  // The counter keeps growing over the suite, so the wait below compares it with this starting
  // value instead of with zero.
  const int asked = env_->calls_of("getmywords");
  // Holding getmywords gives a point between the two locks. A walletlock fault set before the
  // reveal would strike the first lock and never reach the case meant here.
  env_->result("sim_fault", R"([{"method":"getmywords","kind":"hold","seconds":20}])");
  auto reveal = std::async(std::launch::async, [&] {
    return run("sales_account_reveal", {{"passphrase", std::string(test::kPassphrase)}});
  });
  ASSERT_TRUE(test::eventually([&] { return env_->calls_of("getmywords") > asked; }));
  // Set while the words are still held, so the next walletlock, the last of the sequence, takes
  // the error. Only then is getmywords released.
  env_->result("sim_fault", R"([{"method":"walletlock","kind":"error","code":-1,"message":"no lock"}])");
  env_->result("sim_release");
  EXPECT_EQ(reveal.get(), "error: " + std::string(kOpeningFailedText));
  EXPECT_EQ(take_calls(*env_), kReveal);
}

TEST_F(SalesAccountKeys, AccountKeysOfTheSeed) {
  const Secret<64> seed = *Secret<64>::from(Bytes(64, 7));
  // A negative account number gives no key, as it cannot be a hardened child number.
  EXPECT_FALSE(account_xpub(seed, -1));
  const auto zero = account_xpub(seed, 0), hundred = account_xpub(seed, 100);
  ASSERT_TRUE(zero && hundred);
  EXPECT_NE(*zero, *hundred);
  // In the BIP32 layout, 4 version bytes come first, then the depth at offset 4, the parent
  // fingerprint at 5 to 8 and the child number at 9 to 12. Account 0 is hardened, hence the high
  // bit in its first byte.
  const Bytes raw = base58check_decode(*zero).value();
  // depth 3, child number 0x80000000
  EXPECT_EQ(raw[4], 3);
  EXPECT_EQ((Bytes{raw.begin() + 9, raw.begin() + 13}), (Bytes{0x80, 0, 0, 0}));
}

TEST_F(SalesAccountKeys, BalanceOnlyWhenNothingIsInDoubt) {
  const std::string mine = test::fresh_address(*env_);
  env_->node.receive(mine, "1.5", 1);
  env_->node.generate(1);
  const std::string bad = "error: " + std::string(kBalanceFailedText);
  const auto list = [](std::vector<std::string> a) { return Json{{"addresses", a}}; };
  std::vector<std::string> hundred_one;
  // One address more than a query may hold; the first 100 serve later as the largest list
  // accepted.
  for (int i = 0; i < 101; ++i) hundred_one.push_back(test::fresh_address(*env_));
  // Empties the log of the calls made while preparing, so the check after the refusals sees only
  // what the command itself sent.
  take_calls(*env_);
  struct Case {
    const char* name;
    std::vector<std::string> addresses;
  };
  // Each list breaks one rule. The last address has 31 characters, between the refused lengths of
  // 25 and 36, so the sign is what rules it out.
  const Case refused[] = {
      {"none", {}},
      {"101", hundred_one},
      {"one twice", {mine, mine}},
      {"25 characters", {mine.substr(0, 25)}},
      {"36 characters", {mine + std::string(36 - mine.size(), 'x')}},
      {"not beginning with R", {"X" + mine.substr(1)}},
      {"a sign inside", {mine.substr(0, 30) + "-"}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run("sales_account_balance", list(c.addresses)), bad);
  }
  EXPECT_EQ(take_calls(*env_), Calls{}) << "refused before any node call";

  const std::vector<std::string> hundred(hundred_one.begin(), hundred_one.end() - 1);
  EXPECT_EQ(run("sales_account_balance", list(hundred)), R"({"confirmedSats":"0","checked":100})");
  // 1.5 coins at 100,000,000 satoshis each make 150000000; the second address adds nothing but is
  // counted in `checked`.
  EXPECT_EQ(run("sales_account_balance", list({mine, hundred[0]})), R"({"confirmedSats":"150000000","checked":2})");
  // Six calls for two queries, one of them with 100 addresses: the number of calls does not grow
  // with the list.
  EXPECT_EQ(take_calls(*env_).size(), 6u);
  // No address index (the node's refusal), a lagging node, a moving tip.
  env_->result("sim_fault",
               R"([{"method":"getaddressbalance","kind":"error","code":-5,"message":"No information available for address"}])");
  EXPECT_EQ(run("sales_account_balance", list({mine})), bad);
  env_->node.set_sync(env_->result("getblockcount").get<long>() + 5, 0);
  EXPECT_EQ(run("sales_account_balance", list({mine})), bad);
  // Puts the reported height back. The answer that follows shows that earlier refusals leave
  // nothing behind.
  env_->node.set_sync(env_->result("getblockcount").get<long>(), 0);
  EXPECT_EQ(run("sales_account_balance", list({mine})), R"({"confirmedSats":"150000000","checked":1})");
  // The node's own facts changed one at a time, and the balance at the supply's edge.
  const Json chain = env_->result("getblockchaininfo");
  // A null value removes the member, which is how the case without a download flag is made; other
  // values replace it.
  const auto with = [](Json j, const char* key, Json v) {
    if (v.is_null()) j.erase(key);
    else j[key] = std::move(v);
    return j;
  };
  struct Fact {
    const char* name;
    const char* method;
    Json answer;
    std::string want;
  };
  // Every chain answer is the node's real one with a single member changed, so a refusal can be
  // traced to that member. The supply's edge is 21,000,000,000 coins times 100,000,000 satoshis,
  // or 2.1e18: that much is still answered, one more is not. It is beyond 2^53, so a reader
  // keeping numbers as doubles could lose digits; as text the amount stays exact.
  const Fact facts[] = {
      {"the test chain", "getblockchaininfo", with(chain, "chain", "test"), bad},
      {"in initial download", "getblockchaininfo", with(chain, "initialblockdownload", true), bad},
      {"no download flag, caught up", "getblockchaininfo", with(chain, "initialblockdownload", nullptr),
       R"({"confirmedSats":"150000000","checked":1})"},
      {"a short block hash", "getblockchaininfo", with(chain, "bestblockhash", "ab"), bad},
      {"the whole supply", "getaddressbalance", Json{{"balance", 2'100'000'000'000'000'000ULL}},
       R"({"confirmedSats":"2100000000000000000","checked":1})"},
      {"one satoshi more", "getaddressbalance", Json{{"balance", 2'100'000'000'000'000'001ULL}}, bad},
      {"a negative balance", "getaddressbalance", Json{{"balance", -1}}, bad},
  };
  for (const Fact& f : facts) {
    SCOPED_TRACE(f.name);
    env_->result("sim_fault",
                 json_write(Json::array({{{"method", f.method}, {"kind", "result"}, {"result", f.answer}}})));
    EXPECT_EQ(run("sales_account_balance", list({mine})), f.want);
    // Drops a fault that was not used up, so it cannot disturb the next case.
    env_->node.clear_faults();
  }
  env_->result("sim_fault", R"([{"method":"getaddressbalance","kind":"delay","seconds":1}])");
  const int asked = env_->calls_of("getaddressbalance");
  auto moving = std::async(std::launch::async, [&] { return run("sales_account_balance", list({mine})); });
  // The block must arrive while the balance call is under way. Made earlier, it could already be
  // part of the first look at the tip, and nothing would seem to move.
  ASSERT_TRUE(test::eventually([&] { return env_->calls_of("getaddressbalance") > asked; }));
  env_->node.generate(1);
  // The balance itself was read without error; it is refused because the tip changed around it.
  EXPECT_EQ(moving.get(), bad);
}

}  // namespace
}  // namespace qs::sales
