// The owner's and the phone's sends against the simulated node: the unlock
// window, paying at most once per request id, and the journal's states.
#include <future>

#include "home/app_lock.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_settle.h"
#include "sending/payout_sends.h"
#include "sending/wallet_sends.h"
#include "sending_test_support.h"
#include "support/waiting.h"
#include "wallet/unlocked_wallet.h"

namespace qs::sending {
namespace {

using qs::test::Calls;
using qs::test::foreign_address;
using qs::test::quoted;
using qs::test::kPassphrase;
using qs::test::take_calls;
using qs::test::pending_error;
using qs::test::unconfirmed_error;

const std::string kUnlock = R"(walletpassphrase ["***",30])";

Json rvn(const std::string& to, double amount, const std::string& id, bool with_pass = true) {
  Json a{{"toAddress", to}, {"amount", amount}, {"requestId", id}};
  if (with_pass) a["passphrase"] = kPassphrase;
  return a;
}

bool is_txid_answer(const std::string& outcome) {
  return outcome.size() == 66 && payout::payout_txid_valid(outcome.substr(1, 64));
}

std::string phone_send_now(const std::string& to, double amount) {
  std::promise<Result<std::string>> answer;
  phone_send(to, amount_from_rvn(amount).value(), [&](Result<std::string> r) { answer.set_value(std::move(r)); });
  auto r = answer.get_future().get();
  return r ? r.value() : "error: " + r.message();
}

TEST(PayoutBodies, SamePaymentSameBytes) {
  const std::optional<std::string> none;
  const auto sats = [](std::int64_t n) { return Amount::from_sats(n); };
  struct Case {
    Result<std::string> body;
    std::string text;
  } cases[] = {
      {rvn_payout_body("A", sats(150000000), none), R"(["rvn","A",1.5,null])"},
      {rvn_payout_body("A", sats(150000000), std::string()), R"(["rvn","A",1.5,""])"},
      {rvn_payout_body("A b", sats(10000000), std::string("메모 \"q\"")), R"(["rvn","A b",0.1,"메모 \"q\""])"},
      {rvn_payout_body("A", sats(1), none), R"(["rvn","A",1e-8,null])"},
      {rvn_payout_body("A", sats(200000000), none), R"(["rvn","A",2.0,null])"},
      {asset_payout_body("X", sats(200000000), "A"), R"(["asset","X",2.0,"A"])"},
      {asset_payout_body("X/Y#1", sats(25000000), "A"), R"(["asset","X/Y#1",0.25,"A"])"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.body ? *c.body : "error: " + c.body.message(), c.text);
}

// A typed amount keeps its whole satoshi; what the node would refuse keeps
// the node's words and is never rounded into a payment.
TEST(PayoutBodies, TypedAmountsAsTheNodeReadsThem) {
  struct Case {
    double typed;
    std::int64_t sats;
    std::string_view refused;
  } cases[] = {{1.5, 150000000, ""},
               {0.1, 10000000, ""},
               {21000000000, Amount::kMaxSats, ""},
               {0, 0, ""},
               {-1, -100000000, ""},
               {0.123456789, 12345679, "Invalid amount"},
               {0.000000001, 0, "Invalid amount"},
               {-0.000000001, 0, ""},
               {21000000001, Amount::kMaxSats, "Amount out of range"},
               {-3e10, -Amount::kMaxSats, ""}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    const TypedAmount t = typed_amount(k.typed);
    EXPECT_EQ(t.amount.sats(), k.sats);
    EXPECT_EQ(t.refused, k.refused);
  }
}

TEST(OwnSpendCommand, NotesTheTxidTheInterfaceSent) {
  qs::test::SendCommands c;
  EXPECT_EQ(c.outcome("note_our_tx", Json{{"txid", "from-the-interface"}}), "null");
  EXPECT_EQ(payout::own_spend_txids().count("from-the-interface"), 1u);
  EXPECT_TRUE(c.outcome("note_our_tx", Json::object()).starts_with("error: "));
}

class Sends : public qs::test::SendSuite {};

// Every way through the unlock: the exact calls, the answer, and that the
// wallet is locked again only when the send opened it.
TEST_F(Sends, UnlockWindowOfTheRvnSend) {
  qs::test::SendCommands c;
  const std::string to = foreign_address(1);
  const std::string check = "validateaddress [" + quoted(to) + "]";
  // The request id as the wallet's comment: the case's own.
  const std::string pay = "sendtoaddress [" + quoted(to) + ",0.25,\"u-ID\",\"\",false]";
  struct Case {
    std::string name;
    bool open;
    std::optional<std::string> pass;
    std::string answer;  // "txid" for a transaction id
    Calls calls;
    bool locked_after;
  } cases[] = {
      {"locked, right", false, std::string(kPassphrase), "txid",
       {check, "getwalletinfo []", kUnlock, pay, "walletlock []"}, true},
      {"locked, none", false, std::nullopt, "error: " + std::string(wallet::kLockedNeedsPassphraseText),
       {check, "getwalletinfo []"}, true},
      {"locked, wrong", false, std::string("wrong horse"), "error: " + std::string(wallet::kPassphraseWrongText),
       {check, "getwalletinfo []", kUnlock}, true},
      {"open, given", true, std::string(kPassphrase), "txid", {check, "getwalletinfo []", pay}, false},
      // The node judges an empty passphrase; its own text comes back.
      {"locked, empty", false, std::string(), "node", {check, "getwalletinfo []", kUnlock}, true},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.open) open_wallet(600);
    take_calls(*env_);
    const std::string id = "u" + std::to_string(n++);
    Json args{{"toAddress", to}, {"amount", 0.25}, {"requestId", id}};
    if (k.pass) args["passphrase"] = *k.pass;
    const std::string out = c.outcome("send_rvn", args);
    if (k.answer == "node") {
      EXPECT_TRUE(out.starts_with("error: walletpassphrase")) << out;
    } else if (k.answer == "txid") {
      EXPECT_TRUE(is_txid_answer(out)) << out;
      ASSERT_TRUE(c.outcome("send_ack", Json{{"requestId", args["requestId"]}}) == "null");
    } else {
      EXPECT_EQ(out, k.answer);
    }
    Calls calls = take_calls(*env_);
    if (!calls.empty() && calls.back().starts_with("send_ack")) calls.pop_back();
    Calls want = k.calls;
    for (std::string& w : want)
      if (w == pay) w = "sendtoaddress [" + quoted(to) + ",0.25," + quoted(id) + ",\"\",false]";
    EXPECT_EQ(calls, want);
    EXPECT_EQ(wallet_locked(), k.locked_after);
    env_->result("sim_wallet", R"([{"lock":true}])");
  }
}

// Checks that change nothing come before the wallet, in their order.
TEST_F(Sends, RefusalsBeforeTheWallet) {
  qs::test::SendCommands c;
  const std::string to = foreign_address(2);
  struct Case {
    std::string command;
    Json args;
    std::string answer;
    Calls calls;
  } cases[] = {
      {"send_rvn", rvn(to, 0, "a"), "error: 금액은 0보다 커야 합니다.", {}},
      {"send_rvn", rvn(to, -1, "a"), "error: 금액은 0보다 커야 합니다.", {}},
      {"send_rvn", Json{{"toAddress", to}, {"amount", 1}}, "error: 지급 식별자가 없습니다. 앱을 새로 열어 주세요.",
       {"validateaddress [" + quoted(to) + "]"}},
      // White space inside the address; around it the node reads past it.
      {"send_rvn", rvn(to.substr(0, 9) + " " + to.substr(9), 1, "a"), "error: 받는 주소가 올바르지 않습니다.",
       {"validateaddress [" + quoted(to.substr(0, 9) + " " + to.substr(9)) + "]"}},
      {"send_asset", Json{{"asset", "GEM"}, {"qty", 0}, {"toAddress", to}, {"requestId", "a"}},
       "error: 수량은 0보다 커야 합니다.", {}},
      {"send_asset", Json{{"asset", "GEM!"}, {"qty", 1}, {"toAddress", to}, {"requestId", "a"}},
       "error: " + std::string(kOwnerTokenNotHereText), {}},
      {"send_asset", Json{{"asset", "GEM"}, {"qty", 1}, {"toAddress", "nope"}, {"requestId", "a"}},
       "error: 받는 주소가 올바르지 않습니다.", {R"(validateaddress ["nope"])"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(json_write(k.args));
    EXPECT_EQ(c.outcome(k.command, k.args), k.answer);
    EXPECT_EQ(take_calls(*env_), k.calls);
  }
  EXPECT_EQ(pending_marker(), "<none>");
}

// The journal's bad id is found after the wallet opened and before any
// payment; the wallet is locked again.
TEST_F(Sends, BadRequestIdIsRefusedInsideTheWindow) {
  qs::test::SendCommands c;
  const std::string to = foreign_address(3);
  EXPECT_EQ(c.outcome("send_rvn", rvn(to, 1, "a_b")), "error: " + std::string(payout::kBadPayoutIdText));
  EXPECT_EQ(take_calls(*env_),
            (Calls{"validateaddress [" + quoted(to) + "]", "getwalletinfo []", kUnlock, "walletlock []"}));
  EXPECT_TRUE(wallet_locked());
}

TEST_F(Sends, SameIdTwicePaysOnceAndAckFreesTheKind) {
  qs::test::SendCommands c;
  const std::string to = foreign_address(4);
  const std::string first = c.outcome("send_rvn", rvn(to, 0.5, "same"));
  ASSERT_TRUE(is_txid_answer(first)) << first;
  EXPECT_EQ(pending_marker(), "same\n" + std::string(R"(["rvn",")") + to + R"(",0.5,null])");
  EXPECT_EQ(c.outcome("send_rvn", rvn(to, 0.5, "same")), first);
  EXPECT_EQ(paid_to(to), 1);
  EXPECT_EQ(c.outcome("send_rvn", rvn(to, 0.6, "same")), "error: " + std::string(payout::kOtherContentText));
  // Not yet acknowledged: a new id waits, for assets and the phone alike.
  // The refusal names the payment still waiting for its acknowledgement.
  const std::string waiting = pending_error(to, "0.5");
  EXPECT_TRUE(c.outcome("send_rvn", rvn(to, 0.5, "next")).starts_with(waiting));
  EXPECT_TRUE(c.outcome("send_asset", Json{{"asset", "GEM"}, {"qty", 1}, {"toAddress", to}, {"requestId", "next"},
                                             {"passphrase", kPassphrase}})
                  .starts_with(waiting));
  open_wallet(600);
  EXPECT_TRUE(phone_send_now(to, 0.1).starts_with(waiting));
  EXPECT_EQ(paid_to(to), 1);
  EXPECT_TRUE(payout::own_spend_txids().count(json_parse(first)->get<std::string>()));

  EXPECT_EQ(c.outcome("send_ack", Json{{"requestId", "same"}}), "null");
  EXPECT_EQ(pending_marker(), "<none>");
  EXPECT_EQ(c.outcome("send_ack", Json{{"requestId", "a.b"}}), "error: " + std::string(payout::kPayoutIdErrorText));
  // Nothing of that id was begun or is pending: nothing is unconfirmed.
  EXPECT_EQ(c.outcome("send_ack", Json{{"requestId", "never"}}), "error: " + std::string(payout::kNothingPendingText));
}

// RVN, asset and phone sends share one journal line: each is admitted once
// the one before it is acknowledged.
TEST_F(Sends, AcknowledgementCycleAcrossRvnAssetAndPhone) {
  qs::test::SendCommands c;
  const std::string to = foreign_address(5);
  const std::string a = c.outcome("send_rvn", rvn(to, 0.3, "c1"));
  ASSERT_TRUE(is_txid_answer(a)) << a;
  ASSERT_EQ(c.outcome("send_ack", Json{{"requestId", "c1"}}), "null");

  take_calls(*env_);
  const Json asset_args{{"asset", "GEM"}, {"qty", 2}, {"toAddress", to}, {"requestId", "c2"}, {"passphrase", kPassphrase}};
  const std::string b = c.outcome("send_asset", asset_args);
  ASSERT_TRUE(is_txid_answer(b)) << b;
  EXPECT_EQ(take_calls(*env_), (Calls{"validateaddress [" + quoted(to) + "]", "getwalletinfo []", kUnlock,
                                      R"(transfer ["GEM",2.0,)" + quoted(to) + R"(,"",0,"",""])", "walletlock []"}));
  EXPECT_EQ(pending_marker(), "c2\n" + std::string(R"(["asset","GEM",2.0,")") + to + "\"]");
  EXPECT_EQ(c.outcome("send_asset", asset_args), b) << "a repeat answers the recorded txid";
  EXPECT_EQ(env_->calls_of("transfer"), 1);
  ASSERT_EQ(c.outcome("send_ack", Json{{"requestId", "c2"}}), "null");

  // The phone needs an open wallet and settles its own entry.
  EXPECT_EQ(phone_send_now(to, 0.2), "error: " + std::string(wallet::kLockedNeedsPassphraseText));
  open_wallet(600);
  take_calls(*env_);
  const std::string p1 = phone_send_now(to, 0.2);
  const std::string p2 = phone_send_now(to, 0.2);
  EXPECT_EQ(p1.size(), 64u) << p1;
  EXPECT_EQ(p2.size(), 64u) << p2;
  EXPECT_NE(p1, p2);
  const std::string phone_pay = "sendtoaddress [" + quoted(to) + ",0.2,\"phone-ID\",\"폰 요청 (VU6 폰 승인)\",false]";
  EXPECT_EQ(test::payout_ids_masked(take_calls(*env_)),
            (Calls{"validateaddress [" + quoted(to) + "]", "getwalletinfo []", phone_pay,
                   "validateaddress [" + quoted(to) + "]", "getwalletinfo []", phone_pay}));
  EXPECT_EQ(pending_marker(), "<none>");
  EXPECT_FALSE(wallet_locked()) << "the phone leaves the owner's window as it was";
  const std::string next = c.outcome("send_rvn", rvn(to, 0.3, "c3"));
  EXPECT_TRUE(is_txid_answer(next)) << next;
}

TEST_F(Sends, PhoneSendRefusedWhileTheAppIsLocked) {
  set_app_lock_probe([] { return true; });
  open_wallet(600);
  take_calls(*env_);
  EXPECT_EQ(phone_send_now(foreign_address(6), 1), "error: " + std::string(kAppLockedPhoneText));
  EXPECT_TRUE(take_calls(*env_).empty());
  set_app_lock_probe(nullptr);
  EXPECT_EQ(phone_send_now(foreign_address(6), 0), "error: " + std::string(kAmountNotPositiveText));
  const std::string id = phone_payout_id();
  EXPECT_EQ(id.size(), 38u);
  EXPECT_TRUE(id.starts_with("phone-"));
  EXPECT_TRUE(payout::payout_name_valid(id));
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 6), std::string::npos);
}

// When the node's answer is lost the payment may exist: the marker stays,
// and neither the same id nor a new one is sent until the owner settles it.
TEST_F(Sends, LostAnswerKeepsTheKindBlocked) {
  qs::test::SendCommands c;
  // A late reply: the owner's window is open, so the late call still pays.
  struct Case {
    std::string fault;
    bool recorded;
    bool open;
  } cases[] = {{"drop_after", true, false}, {"drop", false, false}, {"delay", true, true}};
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fault);
    std::filesystem::remove_all(payout::payout_folder());
    const std::string to = foreign_address(static_cast<std::uint8_t>(20 + n));
    const std::string id = "lost" + std::to_string(n++);
    if (k.open) open_wallet(600);
    if (k.fault == "delay") set_node_call_limits_for_tests(std::chrono::milliseconds(0), std::chrono::milliseconds(300));
    env_->node.fault(k.fault, "sendtoaddress", 2);
    const std::string out = c.outcome("send_rvn", rvn(to, 0.4, id));
    set_node_call_limits_for_tests(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    EXPECT_TRUE(out.starts_with("error: " + std::string(kSentUnknownPrefix))) << out;
    EXPECT_EQ(wallet_locked(), !k.open);
    EXPECT_EQ(pending_marker().substr(0, id.size() + 1), id + "\n");
    EXPECT_TRUE(c.outcome("send_rvn", rvn(to, 0.4, id)).starts_with(pending_error(to, "0.4")));
    EXPECT_TRUE(c.outcome("send_rvn", rvn(to, 0.4, id + "b")).starts_with(pending_error(to, "0.4")));
    // One the node never got is not in its wallet: the acknowledgement
    // cannot settle it yet.
    if (k.fault == "drop") {
      EXPECT_TRUE(c.outcome("send_ack", Json{{"requestId", id}}).starts_with(pending_error(to, "0.4")));
    }
    if (k.recorded) qs::test::wait_until([&] { return paid_to(to) == 1; });
    EXPECT_EQ(paid_to(to), k.recorded ? 1 : 0);
  }
}

// The node reads an address without the white space around it and pays
// the address itself; the journal keeps the text as it was sent.
TEST_F(Sends, PaddedAddressPaysTheAddressItself) {
  qs::test::SendCommands c;
  const std::string to = foreign_address(11);
  int n = 0;
  for (const std::string& typed : {to + "\n", " " + to + " "}) {
    SCOPED_TRACE(quoted(typed));
    const std::string id = "pad" + std::to_string(n++);
    const std::string out = c.outcome("send_rvn", rvn(typed, 0.2, id));
    ASSERT_TRUE(is_txid_answer(out)) << out;
    EXPECT_EQ(pending_marker(), id + "\n" + R"(["rvn",)" + quoted(typed) + ",0.2,null]");
    EXPECT_EQ(c.outcome("send_rvn", rvn(typed, 0.2, id)), out);
    ASSERT_EQ(c.outcome("send_ack", Json{{"requestId", id}}), "null");
  }
  EXPECT_EQ(paid_to(to), 2);
}

// A refusal of the node committed nothing: the kind is free again.
TEST_F(Sends, NodeRefusalFreesTheKind) {
  qs::test::SendCommands c;
  const std::string to = foreign_address(7);
  const std::string out = c.outcome("send_rvn", rvn(to, 100000, "poor"));
  EXPECT_EQ(out, "error: sendtoaddress: Insufficient funds");
  EXPECT_EQ(pending_marker(), "<none>");
  EXPECT_TRUE(wallet_locked());
  // Eight decimals at most; the node says so and nothing is blocked.
  EXPECT_EQ(c.outcome("send_rvn", rvn(to, 0.123456789, "fine")), "error: sendtoaddress: Invalid amount");
  EXPECT_EQ(pending_marker(), "<none>");
  // The wallet's lock state could not be read, so the send went out locked.
  env_->node.fault("error", "getwalletinfo", 0, 1, R"("code":-1,"message":"busy")");
  const std::string locked = c.outcome("send_rvn", rvn(to, 1, "blind"));
  EXPECT_TRUE(locked.find("walletpassphrase first") != std::string::npos) << locked;
  EXPECT_EQ(pending_marker(), "<none>");
  const std::string then = c.outcome("send_rvn", rvn(to, 1, "then"));
  EXPECT_TRUE(is_txid_answer(then)) << then;
  c.outcome("send_ack", Json{{"requestId", "then"}});
  ASSERT_EQ(pending_marker(), "<none>");
  // Credentials turned down: the node judged nothing, so nothing was paid.
  for (int status : {401, 403}) {
    env_->node.fault("status", "sendtoaddress", 0, 1, "\"status\":" + std::to_string(status));
    const std::string denied = c.outcome("send_rvn", rvn(to, 1, "denied" + std::to_string(status)));
    EXPECT_TRUE(denied.starts_with("error: ")) << denied;
    EXPECT_EQ(pending_marker(), "<none>") << status;
  }
  // A lost answer, by contrast, keeps the kind blocked.
  env_->node.fault("status", "sendtoaddress", 0, 1, "\"status\":500");
  EXPECT_TRUE(c.outcome("send_rvn", rvn(to, 1, "lost")).starts_with("error: "));
  EXPECT_NE(pending_marker(), "<none>");
}

// A transfer whose reply carries no txid may have paid: the kind stays
// blocked and no done record is written. Upper-case txids are kept.
TEST_F(Sends, TransferReplyWithoutTxidBlocksTheKind) {
  qs::test::SendCommands c;
  const std::string to = foreign_address(8);
  struct Case {
    std::string reply;
    std::string answer;
  } cases[] = {
      {"[]", unconfirmed_error()},
      {"[5]", unconfirmed_error()},
      {"[\"" + std::string(63, 'a') + "\"]", unconfirmed_error()},
      {"[\"" + std::string(64, 'A') + "\"]", quoted(std::string(64, 'A'))},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.reply);
    std::filesystem::remove_all(payout::payout_folder());
    const std::string id = "t" + std::to_string(n++);
    env_->node.fault("result", "transfer", 0, 1, "\"result\":" + k.reply);
    EXPECT_EQ(c.outcome("send_asset", Json{{"asset", "GEM"}, {"qty", 1}, {"toAddress", to}, {"requestId", id},
                                           {"passphrase", kPassphrase}}),
              k.answer);
    EXPECT_EQ(pending_marker().substr(0, id.size() + 1), id + "\n");
    EXPECT_EQ(std::filesystem::exists(payout::payout_folder() / ("send-" + id + ".done")),
              k.answer != unconfirmed_error());
  }
  EXPECT_TRUE(c.outcome("send_rvn", rvn(to, 0.1, "after"))
                  .starts_with(unconfirmed_error() + " (미확인 지급: 보내기 · " + to + " · 1.0 GEM · "));
}

// A spend step outside a held session refuses before any node call.
TEST_F(Sends, SpendStepsRequireAHeldSession) {
  wallet::WalletSession session;
  wallet::WalletSession moved(std::move(session));
  const auto r = payout_send_rvn(session, "x", "[]", foreign_address(9), *amount_from_rvn(1), std::nullopt);
  EXPECT_EQ(r.message(), payout::kUnconfirmedPayoutText);
  EXPECT_EQ(r.error_kind(), ErrorKind::PayoutUnconfirmed);
  wallet::Passphrase none;
  const auto u = wallet::with_unlocked_wallet(session, none, {}, [](const wallet::WalletSession&) -> Result<Json> {
    ADD_FAILURE() << "ran without the session";
    return Json();
  });
  EXPECT_FALSE(u.ok());
  EXPECT_TRUE(take_calls(*env_).empty());
}

}  // namespace
}  // namespace qs::sending

namespace qs::sending {
namespace {

class PlainWalletSends : public qs::test::PlainWalletSuite {};

// A wallet without encryption is neither unlocked nor locked, whatever
// passphrase comes with the send; the phone pays from it too.
TEST_F(PlainWalletSends, NoUnlockCallsWithoutEncryption) {
  std::filesystem::remove_all(payout::payout_folder());
  env_->node.receive(qs::test::fresh_address(*env_), "10", 1);
  take_calls(*env_);
  qs::test::SendCommands c;
  const std::string to = foreign_address(70);
  const std::string out = c.outcome("send_rvn", rvn(to, 1, "plain"));
  ASSERT_TRUE(is_txid_answer(out)) << out;
  EXPECT_EQ(take_calls(*env_), (Calls{"validateaddress [" + quoted(to) + "]", "getwalletinfo []",
                                      "sendtoaddress [" + quoted(to) + ",1.0,\"plain\",\"\",false]"}));
  ASSERT_EQ(c.outcome("send_ack", Json{{"requestId", "plain"}}), "null");
  EXPECT_EQ(phone_send_now(to, 1).size(), 64u);
  std::filesystem::remove_all(payout::payout_folder());
}

}  // namespace
}  // namespace qs::sending
