/*
 * Checks how the encryption commands judge their entries, what they ask the node and which text
 * comes back. Pure rules are tested on literals first; then the commands run against a simulated
 * node whose wallet is plain, is being encrypted, or is encrypted already. take_calls returns the
 * requests made since it was last called, with passphrases shown as "***", so an empty list proves
 * that a refusal came before the node was asked. Wallet state lives in the node and carries over
 * from step to step, so the order within a test matters.
 */
#include "wallet/wallet_lock.h"

#include <future>

#include <gtest/gtest.h>

#include "base/record_write.h"
#include "support/json_text.h"
#include "support/wallet_test_support.h"

namespace qs::wallet {
namespace {

using qs::test::parse;
using qs::test::Calls;
using qs::test::kPassphrase;
using qs::test::take_calls;

// ---------------------------------------------------------------- rules

TEST(WalletLockRules, LockStateFromTheNodesMember) {
  struct Case {
    const char* info;
    const char* state;
  };
  // An integer that fits 64 bits marks the wallet as encrypted; anything else, even "0" as a
  // string or an array instead of an object, reads as not encrypted and therefore open. Among
  // integers only those above zero mean unlocked, so 0 and -5 are locked. The clock plays no part:
  // 1700000000 lies in the past and still reads as unlocked.
  const Case cases[] = {
      {R"({})", R"({"encrypted":false,"unlocked":true,"unlocked_until":null})"},
      {R"({"unlocked_until":null})", R"({"encrypted":false,"unlocked":true,"unlocked_until":null})"},
      {R"({"unlocked_until":"0"})", R"({"encrypted":false,"unlocked":true,"unlocked_until":null})"},
      {R"({"unlocked_until":1.5})", R"({"encrypted":false,"unlocked":true,"unlocked_until":null})"},
      {R"({"unlocked_until":9223372036854775808})", R"({"encrypted":false,"unlocked":true,"unlocked_until":null})"},
      {R"([])", R"({"encrypted":false,"unlocked":true,"unlocked_until":null})"},
      {R"({"unlocked_until":0})", R"({"encrypted":true,"unlocked":false,"unlocked_until":0})"},
      {R"({"unlocked_until":-5})", R"({"encrypted":true,"unlocked":false,"unlocked_until":-5})"},
      {R"({"unlocked_until":1700000000})", R"({"encrypted":true,"unlocked":true,"unlocked_until":1700000000})"},
      {R"({"unlocked_until":9223372036854775807})",
       R"({"encrypted":true,"unlocked":true,"unlocked_until":9223372036854775807})"},
  };
  // Comparing the written JSON also fixes the order of the members and that unlocked_until appears
  // as null and is not left out.
  for (const Case& c : cases) EXPECT_EQ(json_write(record_json(encryption_state_of(parse(c.info)))), c.state) << c.info;
}

// Ten characters is the least that passes. A Hangul syllable takes three bytes in UTF-8, so a
// limit on bytes would already accept four syllables.
TEST(WalletLockRules, PassphraseLengthCountsCharacters) {
  EXPECT_TRUE(passphrase_long_enough(kPassphrase));             // ten syllables, thirty bytes
  EXPECT_FALSE(passphrase_long_enough("가나다라마바사아자"));  // nine, twenty-seven bytes
  // Spaces count like other characters; nothing is trimmed from a passphrase.
  EXPECT_TRUE(passphrase_long_enough("          "));
  EXPECT_FALSE(passphrase_long_enough("123456789"));
  EXPECT_TRUE(passphrase_long_enough("1234567890"));
}

TEST(WalletLockRules, UnlockFailureTexts) {
  NodeAnswer wrong{.error = "walletpassphrase: Error: The wallet passphrase entered was incorrect.",
                   .code = kNodeCodeWrongPassphrase};
  EXPECT_EQ(unlock_error_text(wrong), kUnlockWrongPassphraseText);
  NodeAnswer not_encrypted{.error = "walletpassphrase: Error: running with an unencrypted wallet", .code = -15};
  EXPECT_EQ(unlock_error_text(not_encrypted), kUnlockFailedText);
  // The word alone decides nothing: only the node's code does.
  NodeAnswer unreachable{.error = "incorrect -14", .code = std::nullopt};
  EXPECT_EQ(unlock_error_text(unreachable), kUnlockFailedText);
}

// ---------------------------------------------------------------- without encryption

class PlainWalletLock : public qs::test::PlainWalletSuite {};

TEST_F(PlainWalletLock, WhatEachCommandDoes) {
  qs::test::WalletCommands c;
  EXPECT_TRUE(c.registry().problems().empty());
  EXPECT_EQ(c.outcome("encryption_state"), R"({"encrypted":false,"unlocked":true,"unlocked_until":null})");
  EXPECT_EQ(take_calls(*env_), (Calls{"getwalletinfo []"}));

  // The command sends walletlock without reading the wallet's state first and leaves the refusal
  // to the node.
  EXPECT_EQ(c.outcome("lock_wallet"),
            "error: walletlock: Error: running with an unencrypted wallet, but walletlock was called.");
  EXPECT_EQ(take_calls(*env_), (Calls{"walletlock []"}));

  // Whatever the passphrase, the node's refusal becomes the general text.
  for (const char* pass : {"", "wrong one", "가나다라마바사아자차"}) {
    // Even the empty passphrase is sent: unlocking has no length check of its own, unlike
    // encrypting.
    EXPECT_EQ(c.outcome("unlock_for", Json{{"passphrase", pass}, {"seconds", 60}}),
              "error: " + std::string(kUnlockFailedText))
        << pass;
    // The passphrase is masked in the record while the seconds stay readable, so the number that
    // was sent can be checked.
    EXPECT_EQ(take_calls(*env_), (Calls{R"(walletpassphrase ["***",60])"}));
  }

  // Not "incorrect": the node's own text comes back.
  EXPECT_EQ(c.outcome("change_passphrase", Json{{"old", "a"}, {"new", kPassphrase}, {"confirm", kPassphrase}}),
            "error: walletpassphrasechange: Error: running with an unencrypted wallet, but walletpassphrasechange "
            "was called.");
  // Only the new passphrase is held to the minimum length; the old one, "a", reaches the node.
  EXPECT_EQ(take_calls(*env_), (Calls{R"(walletpassphrasechange ["***","***"])"}));
}

TEST_F(PlainWalletLock, EncryptChecksItsEntriesBeforeAskingTheNode) {
  qs::test::WalletCommands c;
  struct Case {
    const char* passphrase;
    const char* confirm;
    std::string_view text;
  };
  const Case cases[] = {
      {"abcdefghij", "abcdefghij ", kPassphrasesDifferText},  // a trailing space differs
      {"abcdefghi", "abcdefghi", kEncryptTooShortText},
      {"abc", "abd", kPassphrasesDifferText},  // both wrong: the mismatch is told
      {"가나다라마바사아자", "가나다라마바사아자", kEncryptTooShortText},
  };
  for (const Case& k : cases)
    EXPECT_EQ(c.outcome("encrypt_wallet", Json{{"passphrase", k.passphrase}, {"confirm", k.confirm}}),
              "error: " + std::string(k.text))
        << k.passphrase;
  // A missing entry fails while the arguments are decoded, and the message names both the
  // parameter and the command.
  const std::string missing = c.outcome("encrypt_wallet", Json{{"passphrase", kPassphrase}});
  EXPECT_NE(missing.find("`confirm`"), std::string::npos) << missing;
  EXPECT_NE(missing.find("encrypt_wallet"), std::string::npos) << missing;
  // Covers all refusals above: none of them caused a request.
  EXPECT_TRUE(take_calls(*env_).empty());

  // The second reading decides alone when it shows encryption, even as null.
  for (const char* second : {R"({"unlocked_until":null})", R"({"unlocked_until":0})"}) {
    // Faults on one method are used up in the order they were set. The hold takes the first
    // reading and only delays it, so the faked result meets the second.
    env_->node.fault("hold", "getwalletinfo", 0.01);  // the first reading passes unchanged
    env_->node.fault("result", "getwalletinfo", 0, 1, std::string(R"("result":)") + second);
    // The mere presence of the member counts in this check, so null stops the command although
    // encryption_state_of reads null as not encrypted.
    EXPECT_EQ(c.outcome("encrypt_wallet", Json{{"passphrase", kPassphrase}, {"confirm", kPassphrase}}),
              "error: " + std::string(kAlreadyEncryptedLateText));
    // Both readings were made and encryptwallet was not sent.
    EXPECT_EQ(take_calls(*env_), (Calls{"getwalletinfo []", "getwalletinfo []"}));
  }
  env_->node.fault("hold", "getwalletinfo", 0.01);
  env_->node.fault("error", "getwalletinfo", 0, 1, R"("code":-1,"message":"busy")");
  // When the second reading fails, the text says that no encryption took place and puts the node's
  // message in brackets.
  EXPECT_EQ(c.outcome("encrypt_wallet", Json{{"passphrase", kPassphrase}, {"confirm", kPassphrase}}),
            "error: 노드에 연결하지 못했습니다. 암호를 걸지 않았습니다. (getwalletinfo: busy)");
  // The first reading failing is told as it is.
  env_->node.fault("error", "getwalletinfo", 0, 1, R"("code":-1,"message":"busy")");
  EXPECT_EQ(c.outcome("encrypt_wallet", Json{{"passphrase", kPassphrase}, {"confirm", kPassphrase}}),
            "error: getwalletinfo: busy");
  // Sending it would have encrypted the wallet and stopped the node, so it must not happen on a
  // path that reports an error here.
  EXPECT_EQ(env_->calls_of("encryptwallet"), 0);
}

// Encrypting for real: an answer lost on the way still says the wallet is
// (probably) encrypted; a node that answered is sure. The node stops itself.
TEST(WalletEncryption, EncryptsAndTheNodeStops) {
  // This test has a node of its own, because encrypting changes the wallet for good and ends the
  // node process.
  qs::test::SimEnv env;
  ASSERT_TRUE(env.ok) << env.node.last_error();
  qs::test::WalletCommands c;
  take_calls(env);
  const Json entries{{"passphrase", kPassphrase}, {"confirm", kPassphrase}};

  // Every request lost on the way: nothing happened, but the program cannot
  // know that.
  env.node.fault("drop", "encryptwallet", 0, -1);
  // "sure" is false because no answer arrived; the other two members are the same as after a
  // confirmed encryption.
  EXPECT_EQ(c.outcome("encrypt_wallet", entries), R"({"encrypted":true,"node_stopped":true,"sure":false})");
  env.node.clear_faults();
  const Calls asked = take_calls(env);
  // A dropped request may be followed by more calls, so only the first three are fixed: two
  // readings, then the encryption.
  ASSERT_GE(asked.size(), 3u);
  EXPECT_EQ(Calls(asked.begin(), asked.begin() + 3),
            (Calls{"getwalletinfo []", "getwalletinfo []", R"(encryptwallet ["***"])"}));

  // The dropped requests changed nothing, so the same entries work again, and this time the node's
  // answer makes it sure.
  EXPECT_EQ(c.outcome("encrypt_wallet", entries), R"({"encrypted":true,"node_stopped":true,"sure":true})");
  // The process has to be gone before it is started again below; the wait ends after at most 60
  // seconds.
  EXPECT_GE(env.node.process().wait_exit(60), 0) << "the node did not stop by itself";
  ASSERT_TRUE(env.node.restart()) << env.node.last_error() << env.node.stderr_text();
  take_calls(env);

  // An encrypted wallet comes up locked after a restart.
  EXPECT_EQ(c.outcome("encryption_state"), R"({"encrypted":true,"unlocked":false,"unlocked_until":0})");
  // The first reading already shows the encryption, so the ordinary text is given and not the late
  // one. Of the two getwalletinfo calls below, one belongs to encryption_state and one to this
  // command.
  EXPECT_EQ(c.outcome("encrypt_wallet", entries), "error: " + std::string(kAlreadyEncryptedText));
  EXPECT_EQ(take_calls(env), (Calls{"getwalletinfo []", "getwalletinfo []"}));
  // Proves that the wallet was encrypted with the passphrase entered and not merely marked as
  // encrypted.
  EXPECT_EQ(c.outcome("unlock_for", Json{{"passphrase", kPassphrase}, {"seconds", 10}}), "null");
}

// ---------------------------------------------------------------- encrypted

class EncryptedWalletLock : public qs::test::EncryptedWalletSuite {};

TEST_F(EncryptedWalletLock, UnlockForBoundsAndPassphrases) {
  qs::test::WalletCommands c;
  auto unlock = [&](Json seconds, std::string pass = std::string(kPassphrase)) {
    return c.outcome("unlock_for", Json{{"passphrase", pass}, {"seconds", std::move(seconds)}});
  };
  const std::string bounds = "error: " + std::string(kUnlockSecondsText);
  // The range is 10 to 3600 seconds with both ends included, so 9 and 3601 are the nearest refused
  // values.
  for (int s : {9, 3601, -5, 0}) EXPECT_EQ(unlock(s), bounds) << s;
  // Values that are no whole number fail in decoding: the message names the parameter and is not
  // the text about the range.
  for (const char* s : {"60.5", "\"60\"", "null"}) {
    const std::string refused = unlock(parse(s));
    EXPECT_NE(refused.find("`seconds`"), std::string::npos) << s << ": " << refused;
  }
  EXPECT_TRUE(take_calls(*env_).empty());

  EXPECT_EQ(unlock(10, "wrong horse"), "error: " + std::string(kUnlockWrongPassphraseText));
  // A failed attempt must leave the wallet locked.
  EXPECT_TRUE(wallet_locked());
  // The node's usage text for an empty passphrase is no -14.
  EXPECT_EQ(unlock(10, ""), "error: " + std::string(kUnlockFailedText));
  EXPECT_EQ(take_calls(*env_), (Calls{R"(walletpassphrase ["***",10])", R"(walletpassphrase ["***",10])"}));

  // Both ends of the range are accepted and sent to the node unchanged.
  for (int s : {10, 3600}) {
    EXPECT_EQ(unlock(s), "null") << s;
    EXPECT_EQ(take_calls(*env_), (Calls{R"(walletpassphrase ["***",)" + std::to_string(s) + "]"}));
    const Json state = c.run("encryption_state").value;
    const std::int64_t now = env_->result("sim_clock").get<std::int64_t>();
    EXPECT_EQ(state["unlocked"], true);
    // The node stores an end time, not a duration. With its clock at 1000 and s = 10 the expected
    // value is 1010, and 1008 to 1012 passes, because the clock may move on between the two
    // requests.
    EXPECT_NEAR(state["unlocked_until"].get<std::int64_t>(), now + s, 2);
    // Drops the requests made for the checks, so that the next round compares its unlock request
    // alone.
    take_calls(*env_);
  }

  // The node locks again by itself when the time is up.
  EXPECT_EQ(unlock(10), "null");
  // Moving the clock by 11 passes the 10 seconds granted without a real wait.
  env_->result("sim_clock", R"([{"advance":11}])");
  EXPECT_EQ(c.outcome("encryption_state"), R"({"encrypted":true,"unlocked":false,"unlocked_until":0})");

  // A node that does not answer gets the general text, never the call path's.
  env_->node.fault("drop", "walletpassphrase", 0, -1);
  EXPECT_EQ(unlock(60), "error: " + std::string(kUnlockFailedText));
  env_->node.clear_faults();
}

TEST_F(EncryptedWalletLock, LockWalletAndTheQuitsLock) {
  qs::test::WalletCommands c;
  open_wallet(600);
  EXPECT_EQ(c.outcome("lock_wallet"), "null");
  EXPECT_TRUE(wallet_locked());
  // Locking a locked wallet is no failure.
  EXPECT_EQ(c.outcome("lock_wallet"), "null");
  // Two requests for two commands: the second was sent as well, so the command does not look
  // whether the wallet is locked already.
  EXPECT_EQ(take_calls(*env_), (Calls{"walletlock []", "walletlock []"}));

  open_wallet(600);
  // lock_node_wallet reports through a callback. The promise makes the test wait for it, which
  // also keeps the variable captured by reference alive until it has been set.
  std::promise<Status> locked;
  lock_node_wallet([&](Status s) { locked.set_value(std::move(s)); });
  EXPECT_TRUE(locked.get_future().get().ok());
  EXPECT_TRUE(wallet_locked());
  open_wallet(600);
  // The waiting form returns the Status directly and must have the same effect on the wallet.
  EXPECT_TRUE(lock_node_wallet_waiting().ok());
  EXPECT_TRUE(wallet_locked());
  env_->node.fault("error", "walletlock", 0, 1, R"("code":-1,"message":"busy")");
  // A failure comes back as a Status that carries the method name and the node's message.
  EXPECT_EQ(lock_node_wallet_waiting().message(), "walletlock: busy");
}

TEST_F(EncryptedWalletLock, ChangePassphrase) {
  qs::test::WalletCommands c;
  auto change = [&](std::string old_pass, std::string new_pass, std::string confirm) {
    return c.outcome("change_passphrase", Json{{"old", old_pass}, {"new", new_pass}, {"confirm", confirm}});
  };
  const std::string pass(kPassphrase);
  // The trailing space makes the entries differ, since they are compared exactly as typed.
  EXPECT_EQ(change(pass, "0123456789", "0123456789 "), "error: " + std::string(kNewPassphrasesDifferText));
  EXPECT_EQ(change(pass, "가나다라마바사아자", "가나다라마바사아자"), "error: " + std::string(kChangeTooShortText));
  // Neither a mismatch nor a short new passphrase reaches the node.
  EXPECT_TRUE(take_calls(*env_).empty());

  // The new passphrase is acceptable here, so the request goes out and the node rejects the old
  // one.
  EXPECT_EQ(change("wrong horse", "0123456789", "0123456789"), "error: " + std::string(kOldPassphraseWrongText));
  // The same passphrase again is the node's business.
  EXPECT_EQ(change(pass, pass, pass), "null");
  EXPECT_EQ(take_calls(*env_),
            (Calls{R"(walletpassphrasechange ["***","***"])", R"(walletpassphrasechange ["***","***"])"}));

  EXPECT_EQ(change(pass, "0123456789", "0123456789"), "null");
  // The former passphrase no longer opens the wallet, which proves that the change took hold in
  // the node.
  EXPECT_EQ(c.outcome("unlock_for", Json{{"passphrase", pass}, {"seconds", 10}}),
            "error: " + std::string(kUnlockWrongPassphraseText));
  // Puts back the passphrase that the other tests on an encrypted wallet use.
  EXPECT_EQ(change("0123456789", pass, pass), "null");
  // Changing the passphrase must not leave the wallet open.
  EXPECT_TRUE(wallet_locked());
}

}  // namespace
}  // namespace qs::wallet
