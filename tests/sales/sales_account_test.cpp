/*
 * Checks that sales_account_rpc treats two secret methods unlike the rest: their failures come
 * back as one fixed text, while ordinary methods keep the texts of the call path or of the node.
 * Some tests play a canned reply through a CaptureNode, some rewrite cookie and configuration in a
 * temporary home, and others talk to a simulated node. The rescan flag, the secret call limit and
 * the call permits outlive a single call, so a test that changes them must have them put back
 * before the next one runs.
 */
#include "sales/sales_account.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "base/text.h"
#include "crypto/wipe_json.h"
#include "node_rpc/node_exchange.h"
#include "node_rpc/node_rpc.h"
#include "support/answer_json.h"
#include "support/capture_node.h"
#include "support/node_sim_env.h"

namespace qs::sales {
namespace {

using namespace std::chrono_literals;

const std::string kFailed(kSalesAuthFailedText);

TEST(SalesAccount, SecretMethodsAreExactlyTwo) {
  EXPECT_EQ(kFailed.size(), 27u);
  for (auto m : {"getmywords", "walletpassphrase"}) EXPECT_TRUE(is_sales_secret_method(m)) << m;
  // The match is on exact bytes: another letter case, a trailing space, a longer name that starts
  // with a secret one and the empty name all stay out.
  for (auto m : {"WalletPassphrase", "walletPassphrase", "GETMYWORDS", "walletpassphrase ", "walletpassphrasechange",
                 "dumpprivkey", "encryptwallet", "getwalletinfo", ""})
    EXPECT_FALSE(is_sales_secret_method(m)) << m;
}

TEST(SalesAccount, WipeKeepsTheShapeAndZeroesTheBytes) {
  Json v = *json_parse(R"({"outer":["ab",3,{"inner":"xy"}]})");
  // These addresses are taken before the wipe so that the old bytes can be read through them
  // afterwards. That is valid only while the wipe empties the strings in place; putting a new
  // string there would leave the pointers dangling.
  const char* first = v["outer"][0].get_ref<std::string&>().data();
  const char* second = v["outer"][2]["inner"].get_ref<std::string&>().data();
  wipe_json_value(v);
  EXPECT_EQ(json_write(v), R"({"outer":["",3,{"inner":""}]})");
  // The texts are still alive (emptied, not freed): their old bytes are zero.
  EXPECT_EQ(v["outer"][0].get_ref<std::string&>().data(), first);
  EXPECT_EQ(first[0], '\0');
  EXPECT_EQ(first[1], '\0');
  EXPECT_EQ(second[0], '\0');
  EXPECT_EQ(second[1], '\0');

  Json scalars = Json::array({true, nullptr, 2.5, "secret"});
  wipe_json_value(scalars);
  EXPECT_EQ(json_write(scalars), R"([true,null,2.5,""])");
}

TEST(SalesAccountRequest, UnlockRequestIsExactAndNullIsSuccess) {
  test::CaptureNode node(R"({"result":null,"error":null,"id":"sales"})");
  auto r = sales_account_rpc("walletpassphrase", Json::array({"pa\"ss wörd", 30}));
  ASSERT_TRUE(r) << r.message();
  // Success does not depend on the value: a null result is a good answer, while ReplyShapes shows
  // that a missing one is not.
  EXPECT_TRUE(r->is_null());

  auto seen = node.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, R"({"jsonrpc":"1.0","id":"sales","method":"walletpassphrase","params":["pa\"ss wörd",30]})");
  EXPECT_EQ(seen[0].head.rfind("POST / HTTP/1.1\r\n", 0), 0u) << seen[0].head;
  EXPECT_NE(seen[0].head.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << seen[0].head;
  // Basic authentication with the password's own ":" kept.
  EXPECT_NE(seen[0].head.find("\r\nAuthorization: Basic " + base64_encode("shop:pa:ss") + "\r\n"), std::string::npos)
      << seen[0].head;
}

TEST(SalesAccountRequest, ReplyShapes) {
  struct Case {
    const char* reply;
    std::optional<std::string> result;  // nothing: the failure text
  };
  // A good reply has a result member and no error other than null. The lone null error fails
  // because result is absent; result 1 beside the error "odd" fails although a value is there.
  const Case cases[] = {
      {R"({"result":{"word_list":"abandon ability"},"error":null,"id":"sales"})",
       R"({"word_list":"abandon ability"})"},
      {R"({"result":"x"})", R"("x")"},
      {R"({"error":null})", std::nullopt},
      {R"({"id":"sales"})", std::nullopt},
      {R"({"result":null,"error":{"code":-14,"message":"Error: The wallet passphrase entered was incorrect."}})",
       std::nullopt},
      {R"({"result":1,"error":"odd"})", std::nullopt},
      {R"(["result"])", std::nullopt},
      {"<html>bad gateway</html>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    test::CaptureNode node(c.reply);
    auto r = sales_account_rpc("getmywords", Json::array());
    if (c.result) {
      ASSERT_TRUE(r) << r.message();
      EXPECT_EQ(json_write(*r), *c.result);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.message(), kFailed);
    }
  }
}

TEST(SalesAccountRequest, AnAnswerOverTheSecretBoundIsTheOneText) {
  // The filler alone reaches the bound; the 24 bytes before it and the 3 after it put the answer
  // 27 bytes over. Its shape is that of a success, so only the size makes it fail.
  test::CaptureNode node(R"({"result":{"word_list":")" + std::string(kNodeSecretAnswerBound, 'a') + R"("}})");
  EXPECT_EQ(sales_account_rpc("getmywords", Json::array()).message(), kFailed);
}

// Works on files in a temporary home. home is built from dir.path(), so dir must stay declared
// first: members are constructed in declaration order.
class SalesAccountFiles : public ::testing::Test {
 protected:
  test::TempDir dir{"qs-sales-files"};
  test::NodeHome home{dir.path()};
  // The stream is a temporary that closes at the end of the statement, so the text is written out
  // before the next call reads the file.
  void put(const char* name, const std::string& text) { std::ofstream(dir.path() / name, std::ios::trunc) << text; }
};

TEST_F(SalesAccountFiles, NoCredentialsOrNoNodeIsTheOneText) {
  // No cookie and no dorod.conf: the secret path says nothing more...
  auto r = sales_account_rpc("getmywords", Json::array());
  EXPECT_EQ(r.message(), kFailed);
  // ...while an ordinary method keeps the call path's own text.
  EXPECT_EQ(sales_account_rpc("getwalletinfo", Json::array()).message().rfind("Could not read ", 0), 0u);

  put(".cookie", "nocolon");
  EXPECT_EQ(sales_account_rpc("walletpassphrase", Json::array({"pw", 30})).message(), kFailed);
  EXPECT_EQ(sales_account_rpc("getwalletinfo", Json::array()).message(), kMalformedCookieText);

  // Nobody listens: not the "노드에 닿지 못했습니다" text of the ordinary path.
  put(".cookie", "u:p");
  put("dorod.conf", "rpcport=" + std::to_string(test::free_loopback_port()) + "\n");
  EXPECT_EQ(sales_account_rpc("getmywords", Json::array()).message(), kFailed);
  EXPECT_EQ(sales_account_rpc("getwalletinfo", Json::array()).message().rfind("노드에 닿지 못했습니다 (", 0), 0u);
}

class SalesAccountSim : public test::SimSuite {
 protected:
  // gtest runs this even when an ASSERT ends a test early, so a shortened limit or a raised rescan
  // flag does not reach the next test.
  void TearDown() override {
    set_secret_call_limit_for_tests(0ms);
    set_wallet_rescan_active(false);
  }
  test::SimNode& node() { return env_->node; }
};

TEST_F(SalesAccountSim, SecretAndOrdinaryCallsReachTheNode) {
  auto words = sales_account_rpc("getmywords", Json::array());
  ASSERT_TRUE(words) << words.message();
  ASSERT_TRUE((*words)["word_list"].is_string());
  const auto list = (*words)["word_list"].get<std::string>();
  // There is one word more than there are spaces: 12 words have 11 spaces, and (11 + 1) % 3 is 0.
  EXPECT_EQ((std::count(list.begin(), list.end(), ' ') + 1) % 3, 0) << list;

  // The node's refusal is not passed on, nor is the method named.
  auto unlock = sales_account_rpc("walletpassphrase", Json::array({"pw", 30}));
  ASSERT_FALSE(unlock);
  EXPECT_EQ(unlock.message(), kFailed);

  // Ordinary methods answer as the call path does, errors included.
  auto height = sales_account_rpc("getblockcount", Json::array());
  ASSERT_TRUE(height) << height.message();
  EXPECT_EQ(*height, *node_rpc("getblockcount", Json::array()));
  EXPECT_EQ(sales_account_rpc("walletlock", Json::array()).message(),
            "walletlock: Error: running with an unencrypted wallet, but walletlock was called.");
  // Any capital letter makes it an ordinary method.
  EXPECT_EQ(sales_account_rpc("WalletPassphrase", Json::array({"pw", 30})).message(),
            "WalletPassphrase: Method not found");
}

TEST_F(SalesAccountSim, SecretPathRefusesOtherMethodsWithoutCalling) {
  const int before = env_->calls_of("getbalance");
  const int capital = env_->calls_of("WalletPassphrase");
  // Called directly, because sales_account_rpc would send these names down the ordinary path and
  // never reach the secret path's own check.
  EXPECT_EQ(secret_node_call("getbalance", Json::array({"*"})).message(), kFailed);
  EXPECT_EQ(secret_node_call("WalletPassphrase", Json::array({"pw", 30})).message(), kFailed);
  EXPECT_EQ(env_->calls_of("getbalance"), before);
  EXPECT_EQ(env_->calls_of("WalletPassphrase"), capital);
}

TEST_F(SalesAccountSim, SecretPathPassesTheRescanGuardAndTheFourPermits) {
  set_wallet_rescan_active(true);
  EXPECT_EQ(sales_account_rpc("getwalletinfo", Json::array()).message(), kRescanRefusedText);
  const int sent = env_->calls_of("walletpassphrase");
  EXPECT_EQ(sales_account_rpc("walletpassphrase", Json::array({"pw", 30})).message(), kFailed);
  // The text cannot tell a refusal by the guard from one by the node; one more recorded call
  // proves that the request got past the guard.
  EXPECT_EQ(env_->calls_of("walletpassphrase"), sent + 1);
  set_wallet_rescan_active(false);

  // Every permit of the ordinary path is taken: the secret path still goes.
  for (std::size_t i = 0; i < kNodeCallSlots; ++i) node_call_slots().acquire();
  auto words = std::async(std::launch::async, [] { return sales_account_rpc("getmywords", Json::array()); });
  const bool done = words.wait_for(30s) == std::future_status::ready;
  // The permits go back before the assertion. A failed ASSERT returns at once, and the destructor
  // of a future from std::async waits for its task, so a call still waiting for a permit would
  // hang the test.
  for (std::size_t i = 0; i < kNodeCallSlots; ++i) node_call_slots().release();
  ASSERT_TRUE(done);
  auto r = words.get();
  EXPECT_TRUE(r) << r.message();
}

TEST_F(SalesAccountSim, SlowNodeAndLostAnswers) {
  set_secret_call_limit_for_tests(300ms);
  for (const char* kind : {"delay", "drop", "not_json", "no_result"}) {
    SCOPED_TRACE(kind);
    node().fault(kind, "getmywords", 2, 5);
    EXPECT_EQ(sales_account_rpc("getmywords", Json::array()).message(), kFailed);
    node().clear_faults();
  }
  // The node's message is the method name here, so passing it on would show in the comparison.
  node().fault("error", "walletpassphrase", 0, 1, R"("code":-1,"message":"walletpassphrase")");
  EXPECT_EQ(sales_account_rpc("walletpassphrase", Json::array({"pw", 30})).message(), kFailed);
}

// Uses an environment of its own, because encrypting changes the wallet for good and stops the
// node, which would disturb tests that share one.
TEST(SalesAccountWallet, UnlocksAnEncryptedWalletForThirtySeconds) {
  test::SimEnv env;
  ASSERT_TRUE(env.ok) << env.node.last_error();
  ASSERT_TRUE(node_rpc("encryptwallet", Json::array({"correct horse"})));
  ASSERT_TRUE(env.node.restart());  // the node stops after encrypting
  env.home->point_at(env.node.datadir());

  EXPECT_EQ(sales_account_rpc("getmywords", Json::array()).message(), kFailed);  // locked
  EXPECT_EQ(sales_account_rpc("walletpassphrase", Json::array({"wrong", 30})).message(), kFailed);
  auto open = sales_account_rpc("walletpassphrase", Json::array({"correct horse", 30}));
  ASSERT_TRUE(open) << open.message();
  EXPECT_TRUE(open->is_null());

  auto lock = *test::answer_json(wallet_lock_reading());
  EXPECT_TRUE(lock["unlocked"].get<bool>());
  const auto until = lock["unlocked_until"].get<std::int64_t>();
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_GT(until, now);
  // The extra second allows for now having lost its fraction. With the clock at 100.9, now is 100,
  // and an end of 130.9 rounded up is 131.
  EXPECT_LE(until, now + 31);
  auto words = sales_account_rpc("getmywords", Json::array());
  ASSERT_TRUE(words) << words.message();
  EXPECT_TRUE((*words)["word_list"].is_string());
}

}  // namespace
}  // namespace qs::sales
