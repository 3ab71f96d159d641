// The commands that open a locked wallet for one node operation: signing a
// message, sending from one address and refilling the key pool.
#include <gtest/gtest.h>

#include "base/files.h"
#include "crypto/base58.h"
#include "home/quit_gate.h"
#include "payout/payout_journal.h"
#include "support/file_text.h"
#include "support/json_text.h"
#include "support/wallet_test_support.h"
#include "wallet/send_from.h"
#include "wallet/wallet_messages.h"

namespace qs::wallet {
namespace {

using qs::test::parse;
using qs::test::Calls;
using qs::test::kPassphrase;
using qs::test::take_calls;
using qs::test::take_methods;

const std::string kWrongPassText = "walletpassphrase: Error: The wallet passphrase entered was incorrect.";

std::string foreign_address() { return base58check_encode(kMainP2pkhVersion, Bytes(20, 9)); }

std::string json_text_of(const std::string& s) { return json_write(Json(s)); }

// One command's share of the grid: what it asks before the wallet's state,
// its one operation and what it asks after the relock.
struct OneOperation {
  std::string command;
  Json args;  // without the passphrase
  Calls before;
  std::string operation;
  int seconds;
  std::string_view locked_text;
  Calls after;
};

class OneOperationLocked : public qs::test::EncryptedWalletSuite {
 protected:
  static void SetUpTestSuite() {
    qs::test::EncryptedWalletSuite::SetUpTestSuite();
    if (!env_ || !env_->ok) return;
    own_ = new std::string(qs::test::fresh_address(*env_));
    env_->node.receive(*own_, "50", 1);
  }
  static void TearDownTestSuite() {
    delete own_;
    own_ = nullptr;
    qs::test::EncryptedWalletSuite::TearDownTestSuite();
  }
  static inline std::string* own_ = nullptr;

  std::vector<OneOperation> flows() const {
    const std::string own = *own_, to = foreign_address();
    return {
        {"sign_message",
         Json{{"address", own}, {"message", "m"}},
         {"validateaddress [" + json_text_of(own) + "]"},
         "signmessage [" + json_text_of(own) + ",\"m\"]",
         20,
         kWalletLockedNeedsPassText,
         {}},
        {"send_from",
         Json{{"from", own}, {"to", to}, {"amount", 0.5}},
         {"validateaddress [" + json_text_of(to) + "]", "validateaddress [" + json_text_of(own) + "]"},
         "sendfromaddress [" + json_text_of(own) + "," + json_text_of(to) + ",0.5]",
         30,
         kWalletLockedNeedsPassText,
         {}},
        {"keypool_fill", Json{{"size", 5}}, {}, "keypoolrefill [5]", 60, kKeypoolLockedText, {"getwalletinfo []"}},
    };
  }
};

// Each command in each lock state with no, a wrong and the right
// passphrase: the exact calls, the answer, and the wallet's state after.
TEST_F(OneOperationLocked, EveryStateAndPassphrase) {
  qs::test::WalletCommands c;
  enum class Pass { none, wrong, right };
  for (const OneOperation& f : flows()) {
    for (const bool open : {false, true}) {
      for (const Pass pass : {Pass::none, Pass::wrong, Pass::right}) {
        SCOPED_TRACE(f.command + (open ? " open" : " locked") + " pass " + std::to_string(static_cast<int>(pass)));
        env_->node.call("walletlock");
        if (open) open_wallet(600);
        take_calls(*env_);
        Json args = f.args;
        if (pass == Pass::wrong) args["passphrase"] = "wrong horse";
        if (pass == Pass::right) args["passphrase"] = kPassphrase;
        const InvokeAnswer a = c.run(f.command, args);

        Calls expected = f.before;
        expected.push_back("getwalletinfo []");
        const std::string unlock = "walletpassphrase [\"***\"," + std::to_string(f.seconds) + "]";
        bool succeeds = true;
        if (open) {
          expected.push_back(f.operation);
        } else if (pass == Pass::none) {
          succeeds = false;
          EXPECT_EQ(a.error, f.locked_text);
        } else if (pass == Pass::wrong) {
          succeeds = false;
          expected.push_back(unlock);
          EXPECT_EQ(a.error, kWrongPassText);
        } else {
          for (const std::string& call : {unlock, f.operation, std::string("walletlock []")}) expected.push_back(call);
        }
        if (succeeds) expected.insert(expected.end(), f.after.begin(), f.after.end());
        EXPECT_EQ(a.is_error(), !succeeds) << a.error;
        EXPECT_EQ(take_calls(*env_), expected);
        // A command locks only what it opened.
        EXPECT_EQ(wallet_locked(), !open);
      }
    }
  }
}

TEST_F(OneOperationLocked, Answers) {
  qs::test::WalletCommands c;
  const Json signed_ =
      c.run("sign_message", Json{{"address", " " + *own_ + "\n"}, {"message", " m "}, {"passphrase", kPassphrase}})
          .value;
  EXPECT_EQ(signed_["address"], *own_);
  EXPECT_EQ(signed_["message"], " m ");
  EXPECT_EQ(c.outcome("verify_message", Json{{"address", *own_}, {"signature", signed_["signature"]}, {"message", " m "}}),
            R"({"valid":true})");
  std::vector<std::string> keys;
  for (const auto& [key, value] : signed_.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"address", "message", "signature"}));

  const Json sent =
      c.run("send_from", Json{{"from", *own_}, {"to", foreign_address()}, {"amount", 1}, {"passphrase", kPassphrase}})
          .value;
  ASSERT_EQ(sent.size(), 1u) << json_write(sent);
  const std::string txid = sent["txid"];
  EXPECT_EQ(txid.size(), 64u);
  EXPECT_EQ(parse(env_->node.result("gettransaction", "[\"" + txid + "\"]"))["txid"], txid);

  EXPECT_EQ(c.outcome("keypool_fill", Json{{"size", 7}, {"passphrase", kPassphrase}}), R"({"keypoolsize":7})");
  EXPECT_TRUE(wallet_locked());
}

// After a successful unlock the wallet is locked again whatever the
// operation did: a node refusal, or the quit preparation's refusal.
TEST_F(OneOperationLocked, RelocksWhenTheOperationFails) {
  qs::test::WalletCommands c;
  const Json too_much{{"from", *own_}, {"to", foreign_address()}, {"amount", 1000000}, {"passphrase", kPassphrase}};
  EXPECT_EQ(c.outcome("send_from", too_much), "error: sendfromaddress: From Address doesn't contain enough funds");
  EXPECT_EQ(take_methods(*env_), (Calls{"validateaddress", "validateaddress", "getwalletinfo", "walletpassphrase",
                                        "sendfromaddress", "walletlock"}));
  EXPECT_TRUE(wallet_locked());

  ASSERT_TRUE(prepare_quit()) << "the quit preparation refused";
  Json small = too_much;
  small["amount"] = 0.1;
  EXPECT_EQ(c.outcome("send_from", small), "error: " + std::string(kQuitPreparingText));
  cancel_quit();
  // The refused send never reached the node; the relock did.
  EXPECT_EQ(take_methods(*env_),
            (Calls{"validateaddress", "validateaddress", "getwalletinfo", "walletpassphrase", "walletlock"}));
  EXPECT_TRUE(wallet_locked());

  env_->node.fault("error", "signmessage", 0, 1, R"("code":-1,"message":"no key")");
  EXPECT_EQ(c.outcome("sign_message", Json{{"address", *own_}, {"message", "m"}, {"passphrase", kPassphrase}}),
            "error: signmessage: no key");
  EXPECT_TRUE(wallet_locked());
}

// Signs, a send and a lock started together never run inside one another's
// unlock window: between a walletpassphrase and its walletlock the node sees
// only that flow's one operation.
TEST_F(OneOperationLocked, ConcurrentFlowsNeverInterleave) {
  qs::test::WalletCommands c;
  // Slow operations widen every window.
  env_->node.fault("delay", "signmessage", 0.2, 2);
  env_->node.fault("delay", "sendfromaddress", 0.2, 1);
  std::vector<InvokeTicket> tickets;
  tickets.push_back(c.start("sign_message", Json{{"address", *own_}, {"message", "a"}, {"passphrase", kPassphrase}}));
  tickets.push_back(c.start("sign_message", Json{{"address", *own_}, {"message", "b"}, {"passphrase", kPassphrase}}));
  tickets.push_back(c.start(
      "send_from", Json{{"from", *own_}, {"to", foreign_address()}, {"amount", 0.25}, {"passphrase", kPassphrase}}));
  tickets.push_back(c.start("lock_wallet"));
  for (auto& t : tickets) {
    const InvokeAnswer a = t.wait();
    EXPECT_FALSE(a.is_error()) << a.error;
  }
  int windows = 0;
  std::string open_by;  // the operation seen inside the open window
  bool in_window = false;
  for (const std::string& m : take_methods(*env_)) {
    if (m == "validateaddress") continue;  // asked before the session
    if (in_window) {
      if (m == "walletlock") {
        EXPECT_FALSE(open_by.empty()) << "a window closed before its operation";
        in_window = false;
        open_by.clear();
      } else {
        EXPECT_TRUE(open_by.empty() && (m == "signmessage" || m == "sendfromaddress"))
            << m << " inside another flow's unlock window";
        open_by = m;
      }
    } else if (m == "walletpassphrase") {
      in_window = true;
      ++windows;
    }
  }
  EXPECT_EQ(windows, 3);
  EXPECT_FALSE(in_window);
  EXPECT_TRUE(wallet_locked());
}

TEST_F(OneOperationLocked, LocalChecksComeFirst) {
  qs::test::WalletCommands c;
  const std::string to = foreign_address();
  for (const double amount : {0.0, -1.0}) {
    EXPECT_EQ(c.outcome("send_from", Json{{"from", *own_}, {"to", to}, {"amount", amount}}),
              "error: " + std::string(kSendAmountText));
  }
  EXPECT_EQ(c.outcome("sign_message", Json{{"address", "  "}, {"message", "m"}}),
            "error: " + std::string(kSignNeedsBothText));
  EXPECT_EQ(c.outcome("sign_message", Json{{"address", *own_}, {"message", " \t"}}),
            "error: " + std::string(kSignNeedsBothText));
  for (const char* size : {"-1", "1.5", "4294967296", "\"5\""}) {
    const std::string refused = c.outcome("keypool_fill", Json{{"size", parse(size)}});
    EXPECT_NE(refused.find("`size`"), std::string::npos) << size << ": " << refused;
  }
  EXPECT_NE(c.outcome("send_from", Json{{"from", *own_}, {"to", to}, {"amount", "1"}}).find("`amount`"),
            std::string::npos);
  EXPECT_NE(c.outcome("sign_message", Json{{"address", *own_}, {"message", "m"}, {"passphrase", 5}}).find("`passphrase`"),
            std::string::npos);
  EXPECT_TRUE(take_calls(*env_).empty());

  // The receiving address is asked about first, and a foreign sender is
  // refused before the wallet's state is read.
  EXPECT_EQ(c.outcome("send_from", Json{{"from", to}, {"to", "nonsense"}, {"amount", 1}}),
            "error: " + std::string(kSendToInvalidText));
  EXPECT_EQ(take_calls(*env_), (Calls{R"(validateaddress ["nonsense"])"}));
  EXPECT_EQ(c.outcome("send_from", Json{{"from", to}, {"to", *own_}, {"amount", 1}}),
            "error: " + std::string(kSendFromNotMineText));
  EXPECT_EQ(take_calls(*env_), (Calls{"validateaddress [" + json_text_of(*own_) + "]", "validateaddress [" + json_text_of(to) + "]"}));
  EXPECT_EQ(c.outcome("sign_message", Json{{"address", to}, {"message", "m"}}), "error: " + std::string(kSignNotMineText));

  // Trimmed addresses.
  open_wallet(600);
  take_calls(*env_);
  const InvokeAnswer sent =
      c.run("send_from", Json{{"from", " " + *own_ + " "}, {"to", "\t" + to + "\n"}, {"amount", 0.25}});
  ASSERT_FALSE(sent.is_error()) << sent.error;
  EXPECT_EQ(take_calls(*env_).back(), "sendfromaddress [" + json_text_of(*own_) + "," + json_text_of(to) + ",0.25]");
  EXPECT_EQ(json_write(sent.value["txid"]).size(), 66u);
}

// The node takes exactly three parameters of sendfromaddress (it reads a
// fourth one place off and refuses it after a numeric amount): the payment
// goes out with or without a comment, the comment stays, as typed, in the
// journal's record of the payout, and an address without the coins is
// refused in the node's words with nothing paid.
TEST_F(OneOperationLocked, SendFromPaysWithItsCommentInTheJournal) {
  qs::test::WalletCommands c;
  const std::string to = foreign_address();
  int n = 0;
  for (const std::optional<std::string>& comment :
       {std::optional<std::string>(), std::optional<std::string>("  for the stall  ")}) {
    SCOPED_TRACE(comment.value_or("no comment"));
    const std::string id = "from-test-" + std::to_string(n++);
    Json args{{"from", *own_}, {"to", to}, {"amount", 0.3}, {"requestId", id}, {"passphrase", kPassphrase}};
    if (comment) args["comment"] = *comment;
    take_calls(*env_);
    const InvokeAnswer sent = c.run("send_from", args);
    ASSERT_FALSE(sent.is_error()) << sent.error;
    const std::string txid = sent.value["txid"];
    const Calls calls = take_calls(*env_);
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        "sendfromaddress [" + json_text_of(*own_) + "," + json_text_of(to) + ",0.3]"),
              calls.end());
    const Json tx = parse(env_->node.result("gettransaction", "[\"" + txid + "\"]"));
    EXPECT_FALSE(tx.contains("comment")) << json_write(tx);
    int paid_to = 0;
    for (const Json& d : tx["details"])
      if (d["address"] == to && d["category"] == "send" && d["amount"] == -0.3) ++paid_to;
    EXPECT_EQ(paid_to, 1) << json_write(tx);
    // "<txid>\n<body>": the body names the comment, or null.
    const std::optional<std::string> done = file_bytes(payout::payout_folder() / ("send-" + id + ".done"));
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->substr(0, 65), txid + "\n");
    const Json body = parse(done->substr(65));
    EXPECT_EQ(body, Json::array({"rvn", to, 0.3, comment ? Json(*comment) : Json(nullptr), *own_}));
  }
  // More than the address holds, less than the wallet does.
  const Json more{
      {"from", *own_}, {"to", to}, {"amount", 60}, {"requestId", "from-test-more"}, {"passphrase", kPassphrase}};
  EXPECT_EQ(c.outcome("send_from", more), "error: sendfromaddress: From Address doesn't contain enough funds");
  EXPECT_FALSE(payout::payout_pending(payout::payout_folder(), payout::kSendKind)->has_value()) << "the kind is free";
  EXPECT_TRUE(read_file(payout::payout_folder() / "send-from-test-more.done", kBookMost).missing());
  EXPECT_TRUE(wallet_locked());
}

// ---------------------------------------------------------------- without encryption

class OneOperationPlain : public qs::test::PlainWalletSuite {};

TEST_F(OneOperationPlain, NothingToOpenOrLock) {
  qs::test::WalletCommands c;
  const std::string own = qs::test::fresh_address(*env_);
  take_calls(*env_);
  // A passphrase given to an unencrypted wallet is never looked at.
  EXPECT_FALSE(c.run("sign_message", Json{{"address", own}, {"message", "m"}, {"passphrase", "x"}}).is_error());
  EXPECT_EQ(take_methods(*env_), (Calls{"validateaddress", "getwalletinfo", "signmessage"}));

  EXPECT_EQ(c.outcome("keypool_fill"), R"({"keypoolsize":1000})");
  EXPECT_EQ(take_calls(*env_), (Calls{"getwalletinfo []", "keypoolrefill [1000]", "getwalletinfo []"}));
  EXPECT_EQ(c.outcome("keypool_fill", Json{{"size", 0}, {"passphrase", nullptr}}), R"({"keypoolsize":1000})");
  EXPECT_EQ(take_calls(*env_), (Calls{"getwalletinfo []", "keypoolrefill [0]", "getwalletinfo []"}));

  // Pool size as the node has it, or null.
  env_->node.fault("hold", "getwalletinfo", 0.01);
  env_->node.fault("result", "getwalletinfo", 0, 1, R"("result":{"walletname":"wallet.dat"})");
  EXPECT_EQ(c.outcome("keypool_fill", Json{{"size", 3}}), R"({"keypoolsize":null})");

  // An unknown lock state opens nothing: the node decides.
  env_->node.fault("error", "getwalletinfo", 0, 1, R"("code":-1,"message":"busy")");
  EXPECT_FALSE(c.run("sign_message", Json{{"address", own}, {"message", "m"}}).is_error());
}

}  // namespace
}  // namespace qs::wallet
