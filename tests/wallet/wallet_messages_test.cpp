/*
 * Exercises message signing, signature verification and transaction lookup against a simulated
 * node, checking both the answers and the exact node methods called. Each test notes the length of
 * the node's call log, runs an operation and then compares the methods logged since. Most tests
 * work on a wallet that is open from the start. The last one encrypts a wallet in an environment
 * of its own and follows the unlock, sign and lock order through success, failure and an already
 * open window.
 */
#include "wallet/wallet_messages.h"

#include <gtest/gtest.h>

#include "node_rpc/node_rpc.h"
#include "support/node_sim_env.h"
#include "wallet/recovery_words.h"
#include "support/answer_json.h"
#include "support/json_text.h"

namespace qs::wallet {
namespace {

using test::parse;

std::string fresh_address() { return node_rpc("getnewaddress", parse(R"([""])"))->get<std::string>(); }

// The methods the node received after the first `skip` calls.
std::vector<std::string> calls_since(test::SimEnv& env, std::size_t skip) {
  // The skip count comes from the unfiltered log, so the index is applied to the full list before
  // the sim_ control calls are dropped. Without that filter the test's own questions to the
  // simulator could show up among the expected methods.
  std::vector<std::string> out;
  const Json all = env.result("sim_calls");
  for (std::size_t i = skip; i < all.size(); ++i)
    if (!all[i].get<std::string>().starts_with("sim_")) out.push_back(all[i]);
  return out;
}

class WalletMessagesSim : public test::SimSuite {};

TEST_F(WalletMessagesSim, SignAndVerifyOnAnOpenWallet) {
  const std::string own = fresh_address();
  const std::size_t before = env_->result("sim_calls").size();
  // The address is padded to show that it is trimmed, while the message must come back with its
  // spaces, since they are part of what gets signed. The passphrase is supplied although this
  // wallet needs none.
  auto signed_ = sign_message(" " + own + "\n", " hello ", std::string("ignored"));
  ASSERT_TRUE(signed_) << signed_.message();
  EXPECT_EQ((*signed_)["address"], own);
  EXPECT_EQ((*signed_)["message"], " hello ");
  const std::string sig = (*signed_)["signature"];
  // No walletpassphrase or walletlock appears here, which proves that the supplied passphrase went
  // unused.
  EXPECT_EQ(calls_since(*env_, before), (std::vector<std::string>{"validateaddress", "getwalletinfo", "signmessage"}));

  // Padding around the address and the signature is forgiven, but the message is compared exactly:
  // "hello" without its spaces fails against the signature made for " hello ".
  EXPECT_EQ(json_write(*qs::test::answer_json(verify_message(" " + own + " ", " " + sig + " ", " hello "))), R"({"valid":true})");
  EXPECT_EQ(json_write(*qs::test::answer_json(verify_message(own, sig, "hello"))), R"({"valid":false})");
  // Only a JSON true counts as valid. A null, the string "true" and the number 1 each read as
  // false rather than as an error.
  for (const char* result : {"null", "\"true\"", "1"}) {
    env_->node.fault("result", "verifymessage", 0, 1, std::string(R"("result":)") + result);
    EXPECT_EQ(json_write(*qs::test::answer_json(verify_message(own, sig, " hello "))), R"({"valid":false})") << result;
  }
  // A signature the node cannot decode is an error, not a false verdict, and its text is the
  // node's message behind the method name.
  auto refused = verify_message(own, "not base64!", "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(), "verifymessage: Malformed base64 encoding");
}

TEST_F(WalletMessagesSim, SignRefusals) {
  const std::string own = fresh_address();
  // Taken after the address was created, so that getnewaddress does not count against the empty
  // list expected below.
  const std::size_t before = env_->result("sim_calls").size();
  EXPECT_EQ(sign_message("  ", "x", std::nullopt).message(), kSignNeedsBothText);
  EXPECT_EQ(sign_message(own, " \t", std::nullopt).message(), kSignNeedsBothText);
  EXPECT_TRUE(calls_since(*env_, before).empty());

  // Twenty bytes of value 9 encoded with the main version make a well-formed address that this
  // wallet did not create, so the refusal is about ownership, not format.
  const std::string foreign = base58check_encode(kMainP2pkhVersion, Bytes(20, 9));
  EXPECT_EQ(sign_message(foreign, "x", std::nullopt).message(), kSignNotMineText);
  // An answer that says nothing about ownership gets the same refusal, even for an address the
  // wallet does hold.
  env_->node.fault("result", "validateaddress", 0, 1, R"("result":{"isvalid":true})");
  EXPECT_EQ(sign_message(own, "x", std::nullopt).message(), kSignNotMineText);

  // An unknown lock state opens nothing; the node decides.
  env_->node.fault("error", "getwalletinfo", 0, 1, R"("code":-1,"message":"busy")");
  // No passphrase is given, so success shows that a failed getwalletinfo is not taken for a locked
  // wallet, which would have ended in kWalletLockedNeedsPassText.
  EXPECT_TRUE(sign_message(own, "x", std::nullopt));
}

TEST_F(WalletMessagesSim, TransactionDetailTrimsTheId) {
  const std::string txid = parse(env_->node.receive(fresh_address(), "2", 1)).get<std::string>();
  auto d = tx_detail("  " + txid + "\n");
  ASSERT_TRUE(d) << d.message();
  EXPECT_EQ((*d)["txid"], txid);
  // A blank id gets no refusal text of its own; it fails under the gettransaction name.
  auto empty = tx_detail(" ");
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.message().starts_with("gettransaction: ")) << empty.message();
}

// The one-operation unlock on an encrypted wallet.
TEST(WalletMessagesLocked, OpensForOneSignatureOnly) {
  // Encryption and the restart change the node for good, so this test builds its own environment
  // instead of using the fixture's.
  test::SimEnv env;
  ASSERT_TRUE(env.ok) << env.node.last_error();
  const std::string own = fresh_address();
  ASSERT_EQ(env.node.call("encryptwallet", R"(["right horse"])").status, 200);
  env.node.stop();
  ASSERT_TRUE(env.node.restart()) << env.node.last_error() << env.node.stderr_text();
  // Used outside the spans measured by calls_since, so a call it makes cannot disturb the expected
  // lists.
  auto locked = [] { return (*qs::test::answer_json(wallet_lock_reading()))["unlocked"] == false; };
  ASSERT_TRUE(locked());

  std::size_t before = env.result("sim_calls").size();
  // Without a passphrase the attempt ends right after the lock state is read, and signmessage is
  // never reached.
  EXPECT_EQ(sign_message(own, "m", std::nullopt).message(), kWalletLockedNeedsPassText);
  EXPECT_EQ(calls_since(env, before), (std::vector<std::string>{"validateaddress", "getwalletinfo"}));

  before = env.result("sim_calls").size();
  // A wrong passphrase opens nothing, so the call list ends at walletpassphrase with neither a
  // signature nor a walletlock after it.
  EXPECT_EQ(sign_message(own, "m", std::string("wrong")).message(),
            "walletpassphrase: Error: The wallet passphrase entered was incorrect.");
  EXPECT_EQ(calls_since(env, before), (std::vector<std::string>{"validateaddress", "getwalletinfo", "walletpassphrase"}));

  before = env.result("sim_calls").size();
  auto ok = sign_message(own, "m", std::string("right horse"));
  ASSERT_TRUE(ok) << ok.message();
  EXPECT_EQ(calls_since(env, before), (std::vector<std::string>{"validateaddress", "getwalletinfo", "walletpassphrase",
                                                                "signmessage", "walletlock"}));
  EXPECT_TRUE(locked());
  EXPECT_EQ(json_write(*qs::test::answer_json(verify_message(own, (*ok)["signature"], "m"))), R"({"valid":true})");

  // A failed signature after the unlock still locks again.
  env.node.fault("error", "signmessage", 0, 1, R"("code":-1,"message":"no key")");
  // The caller sees the signing error, not the outcome of the lock that follows it.
  EXPECT_EQ(sign_message(own, "m", std::string("right horse")).message(), "signmessage: no key");
  EXPECT_TRUE(locked());

  // A window the owner opened stays open and is not touched.
  ASSERT_EQ(env.node.call("walletpassphrase", R"(["right horse",3600])").status, 200);
  before = env.result("sim_calls").size();
  // A walletlock here would cut short the 3600 seconds the owner asked for, so the lock may only
  // follow an unlock that signing made itself.
  ASSERT_TRUE(sign_message(own, "m", std::string("not even looked at")));
  EXPECT_EQ(calls_since(env, before), (std::vector<std::string>{"validateaddress", "getwalletinfo", "signmessage"}));
  EXPECT_FALSE(locked());
}

}  // namespace
}  // namespace qs::wallet
