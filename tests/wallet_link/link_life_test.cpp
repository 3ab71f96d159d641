// A link's life through the command entry, against an encrypted simulated
// node made from known words, the relay double and the phone (nostr-tools):
// offer, the phone's answer, confirmation with a daily limit, a limit
// change, a spend request reviewed and paid once, and the offer slot's
// rules; then the money path's refusals.
#include <utime.h>

#include <ctime>
#include <future>
#include <limits>
#include <thread>

#include "keystore/app_lock.h"
#include "link_fixture.h"
#include "payout/payout_journal.h"
#include "payout/payout_settle.h"
#include "sending/sending_commands.h"
#include "support/session_windows.h"
#include "support/tx_states.h"
#include "support/waiting.h"
#include "wallet/wallet_flow.h"
#include "wallet_link/link_spend.h"

namespace qs::wallet_link::test {
namespace {

constexpr const char* kPassphrase = "correct horse";
// m/44'/175'/0'/0/0 of kWords, from a plain Python derivation.
constexpr const char* kFirstAddress = "RDjNvZL1TJQ7R8L23jDutdEioQG4eTC38V";

class LinkLife : public LinkSuite {
 protected:
  static void SetUpTestSuite() {
    IdentitySuite::SetUpTestSuite();
    if (!env_->ok) return;
    env_->result("encryptwallet", std::string("[\"") + kPassphrase + "\"]");
    env_->ok = env_->node.restart();
    env_->home->point_at(env_->node.datadir());
    const Json address = env_->result("getnewaddress");
    first_address_ = address.is_string() ? address.get<std::string>() : "";
  }
  static bool wallet_locked() { return env_->result("getwalletinfo")["unlocked_until"] == 0; }
  static void fund(const std::string& rvn) {
    env_->result("sim_receive", "[{\"address\":\"" + first_address_ + "\",\"amount\":" + rvn + ",\"confirmations\":1}]");
  }
  static Json approve(const std::string& id, const Json& fingerprint, const char* passphrase = kPassphrase) {
    return Json{{"id", id}, {"fingerprint", fingerprint}, {"passphrase", passphrase}};
  }
  static inline std::string first_address_;
};

// By the time a passphrase command answers, the passphrase is gone from
// the invoke's payload, as with every other passphrase command.
TEST_F(LinkLife, PassphraseIsWipedFromThePayload) {
  auto registry = std::make_shared<Registry>();
  wallet_link_subsystem().register_commands(*registry);
  const std::string secret = "a wrong passphrase, long enough to live on the heap";
  const std::pair<const char*, Json> cases[] = {
      {"wallet_link_offer", Json{{"passphrase", secret}, {"name", "x"}}},
      {"wallet_link_approve", Json{{"id", "nope"}, {"fingerprint", "f"}, {"passphrase", secret}}},
      {"wallet_link_set_limit", Json{{"linkId", "nope"}, {"dailyRvn", " "}, {"passphrase", secret}}},
  };
  for (const auto& [command, payload] : cases) {
    Invoke inv;
    inv.command = command;
    inv.window = "main";
    inv.payload = payload;
    // The text stays where it is while the invoke moves along.
    const std::string* held = &inv.payload["passphrase"].get_ref<const std::string&>();
    std::promise<std::string> seen;
    inv.reply = Responder([&](InvokeAnswer) { seen.set_value(*held); });
    auto left = seen.get_future();
    ASSERT_TRUE(registry->dispatch(std::move(inv)));
    ASSERT_EQ(left.wait_for(std::chrono::seconds(30)), std::future_status::ready) << command;
    EXPECT_EQ(left.get().find("wrong passphrase"), std::string::npos) << command;
  }
  EXPECT_TRUE(wallet_locked());
}

TEST_F(LinkLife, OfferAnswerConfirmLimitAndRequest) {
  ASSERT_EQ(first_address_, kFirstAddress);
  // A wrong passphrase: nothing offered, the wallet still locked.
  EXPECT_EQ(outcome("wallet_link_offer", Json{{"passphrase", "wrong"}, {"name", ""}}),
            "error: 지갑을 열지 못했어요. 암호가 설정된 12단어 지갑인지, 노드가 켜져 있는지 확인해 주세요.");
  EXPECT_TRUE(wallet_locked());
  EXPECT_EQ(outcome("wallet_link_offer_again"), "error: 인증한 지 5분이 지났어요. 다시 인증해 주세요.");
  const int64_t before = now_unix_ms();
  const Json offer = answer("wallet_link_offer", Json{{"passphrase", kPassphrase}, {"name", "   "}});
  EXPECT_TRUE(wallet_locked());
  EXPECT_EQ(offer["name"], "데스크탑 지갑");
  EXPECT_EQ(offer["desktopKey"], desk_pub_);
  EXPECT_EQ(offer["firstAddress"], kFirstAddress);
  EXPECT_EQ(offer["chain"], "rvn-main");
  EXPECT_EQ(offer["xpub"],
            "xpub6DFNFGmoc3Vdh57KZkrUKSBPtTngEozQLmgfEVM9NeWireBwP3gH8LyY5VMsVB9zCGxzsph27TuppVSrbGP5sjqcJPrWLUwsEPrXPvCVgL1");
  EXPECT_GE(offer["expires"].get<int64_t>(), before + 60'000);
  // Again within five minutes: a new nonce without the passphrase.
  const Json again = answer("wallet_link_offer_again");
  EXPECT_NE(again["nonce"], offer["nonce"]);
  EXPECT_EQ(again["xpub"], offer["xpub"]);

  // The phone answers the offer it scanned; the owner sees the code.
  const Json accept{{"v", 1}, {"phoneKey", phone_pub_}, {"phoneAddresses", Json::array({kPhoneAddress})}};
  relays_run(Json::array({serve_script(phone_sends(Json::array({Json{
                              {"type", "accept"},
                              {"body", accept},
                              {"idOf", Json{{"desktopKey", desk_pub_}, {"nonce", again["nonce"]}}}}}))),
                          accept_script()}));
  EXPECT_EQ(outcome("wallet_link_confirm", Json{{"dailyRvn", "1"}, {"phoneName", ""}}),
            "error: 폰의 응답을 아직 받지 못했어요.");
  const Json inbox = answer("wallet_link_inbox");
  ASSERT_EQ(inbox["offer"]["stage"], "confirm") << inbox;
  EXPECT_EQ(inbox["offer"]["phoneKey"], phone_pub_);
  EXPECT_EQ(inbox["offer"]["code"].get<std::string>().size(), 6u);

  EXPECT_EQ(outcome("wallet_link_confirm", Json{{"dailyRvn", "0"}, {"phoneName", ""}}),
            "error: 하루 한도는 0보다 큰 RVN 수로 적어 주세요. 제한을 두지 않으려면 「한도 없음」을 고르세요.");
  const Json confirmed = answer("wallet_link_confirm", Json{{"dailyRvn", "1.5"}, {"phoneName", ""}});
  EXPECT_EQ(confirmed["dailySats"], "150000000");
  const std::string link_id = confirmed["linkId"];
  EXPECT_EQ(state().links.at(0).name, "내 폰");
  EXPECT_EQ(state().links.at(0).phone_addresses, std::vector<std::string>{kPhoneAddress});
  EXPECT_GT(state().last_fetch, 0);
  EXPECT_EQ(outcome("wallet_link_confirm", Json{{"dailyRvn", "1"}, {"phoneName", ""}}), "error: 연결 QR 이 없어요.");

  // A limit change asks for the passphrase; a blank limit fails before it.
  const int asked = env_->calls_of("getwalletinfo");
  EXPECT_EQ(outcome("wallet_link_set_limit", Json{{"linkId", link_id}, {"dailyRvn", " "}, {"passphrase", kPassphrase}}),
            "error: 하루 한도는 0보다 큰 RVN 수로 적어 주세요. 제한을 두지 않으려면 「한도 없음」을 고르세요.");
  EXPECT_EQ(env_->calls_of("getwalletinfo"), asked);
  EXPECT_EQ(outcome("wallet_link_set_limit", Json{{"linkId", link_id}, {"dailyRvn", "0.5"}, {"passphrase", "wrong"}}),
            "error: 지갑을 열지 못했어요. 암호가 설정된 12단어 지갑인지, 노드가 켜져 있는지 확인해 주세요.");
  EXPECT_EQ(state().links.at(0).daily_sats, 150'000'000u);
  const Json limited =
      answer("wallet_link_set_limit", Json{{"linkId", link_id}, {"dailyRvn", "0.5"}, {"passphrase", kPassphrase}});
  EXPECT_EQ(limited["links"][0]["dailySats"], "50000000");
  EXPECT_TRUE(wallet_locked());

  // The phone's request arrives as pending, its "seen" carries the new limit.
  link_id_ = link_id;
  const int64_t now = now_unix_ms();
  const std::string id(64, '7');
  relays_run(Json::array({serve_script(phone_sends(Json::array(
                              {Json{{"type", "request"}, {"body", request_body(id, kPayee, "1000", now, now + 600'000)}}}))),
                          accept_script()}));
  const Json requests = answer("wallet_link_inbox");
  ASSERT_EQ(requests["pending"].size(), 1u) << requests;
  EXPECT_EQ(requests["pending"][0]["to"], kPayee);
  const Json seen = phone_opens_published(phone_);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["body"]["dailySats"], "50000000");

  // The owner reviews it and approves with the passphrase: paid once, and
  // the phone opens the signed result with the transaction id.
  fund("2");
  relays_run(accept_script());
  const Json review = answer("wallet_link_review", Json{{"id", id}});
  ASSERT_TRUE(review.contains("fingerprint")) << review;
  const Json paid = answer("wallet_link_approve", approve(id, review["fingerprint"]));
  ASSERT_TRUE(paid.contains("txid")) << paid;
  EXPECT_TRUE(wallet_locked());
  const Json result = phone_opens_published(phone_);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0]["type"], "result");
  EXPECT_EQ(result[0]["verified"], true);
  EXPECT_EQ(result[0]["signer"], desk_pub_);
  EXPECT_EQ(result[0]["body"], (Json{{"v", 1}, {"linkId", link_id}, {"id", id}, {"txid", paid["txid"]}}));
  const int sends = env_->calls_of("sendrawtransaction");
  EXPECT_EQ(answer("wallet_link_approve", approve(id, review["fingerprint"])),
            (Json{{"txid", paid["txid"]}, {"again", true}}));
  EXPECT_EQ(env_->calls_of("sendrawtransaction"), sends);
  EXPECT_EQ(answer("wallet_link_list")["links"][0]["spentToday"],
            std::to_string(1000 + std::stoull(review["feeSats"].get<std::string>())));

  // Cancelling empties the slot.
  EXPECT_EQ(outcome("wallet_link_cancel"), "null");
  EXPECT_EQ(outcome("wallet_link_offer_again"), "error: 인증한 지 5분이 지났어요. 다시 인증해 주세요.");
}


// The money path: a phone's request reviewed, then approved with the
// passphrase, paid once; the phone reads the signed result.
class LinkSpend : public LinkLife {
 protected:
  void SetUp() override {
    LinkLife::SetUp();
    put_link(5'000'000'000);
  }
  // A request of `sats` from the phone, through the relays into the inbox.
  std::string phone_requests(const std::string& id, const std::string& sats) {
    const int64_t now = now_unix_ms();
    relays_run(Json::array({serve_script(phone_sends(Json::array(
                                {Json{{"type", "request"}, {"body", request_body(id, kPayee, sats, now, now + 600'000)}}}))),
                            accept_script()}));
    const Json inbox = answer("wallet_link_inbox");
    EXPECT_EQ(inbox["pending"].size(), 1u) << inbox;
    relays_run(accept_script());
    return id;
  }
};

TEST_F(LinkSpend, ReviewThenApprovePaysOnce) {
  fund("20");
  const std::string id = phone_requests(std::string(64, '1'), "150000000");
  const Json review = answer("wallet_link_review", Json{{"id", id}});
  ASSERT_TRUE(review.contains("fingerprint")) << review;
  EXPECT_EQ(review["short"], false);
  EXPECT_EQ(review["sats"], "150000000");
  EXPECT_EQ(review["to"], kPayee);
  const uint64_t fee = std::stoull(review["feeSats"].get<std::string>());
  EXPECT_GT(fee, 0u);
  EXPECT_EQ(review["totalSats"], std::to_string(150'000'000 + fee));
  EXPECT_EQ(review["fingerprint"].get<std::string>().size(), 32u);

  // Another fingerprint, or no passphrase for the locked wallet: nothing sent.
  std::string other = review["fingerprint"];
  other[0] = other[0] == 'a' ? 'b' : 'a';
  EXPECT_EQ(outcome("wallet_link_approve", approve(id, other)),
            "error: 확인한 거래가 바뀌었어요(동전이 이미 쓰였거나 내용이 달라졌어요). 다시 확인한 뒤 승인해 주세요.");
  EXPECT_EQ(outcome("wallet_link_approve", approve(id, review["fingerprint"], "")),
            "error: 지갑이 잠겨 있어요. 암호를 넣어 주세요.");
  EXPECT_EQ(outcome("wallet_link_approve", approve(id, review["fingerprint"], "wrong")),
            "error: 암호가 맞지 않거나 지갑을 열지 못했어요.");
  EXPECT_EQ(state().requests.at(id).status, "pending");
  const int sends_before = env_->calls_of("sendrawtransaction");
  const Json paid = answer("wallet_link_approve", approve(id, review["fingerprint"]));
  ASSERT_TRUE(paid.contains("txid")) << paid;
  EXPECT_FALSE(paid.contains("again"));
  EXPECT_TRUE(wallet_locked());
  const Req sent = state().requests.at(id);
  EXPECT_EQ(sent.status, "sent");
  EXPECT_EQ(sent.txid, paid["txid"].get<std::string>());
  EXPECT_EQ(sent.fee, fee);
  EXPECT_EQ(state().spends.at(id).sats, 150'000'000 + fee);
  const Json result = phone_opens_published(phone_);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0]["type"], "result");
  EXPECT_EQ(result[0]["verified"], true);
  EXPECT_EQ(result[0]["body"]["txid"], paid["txid"]);
  // Approving again pays nothing and answers the recorded txid.
  const Json again = answer("wallet_link_approve", approve(id, review["fingerprint"]));
  EXPECT_EQ(again["txid"], paid["txid"]);
  EXPECT_EQ(again["again"], true);
  EXPECT_EQ(env_->calls_of("sendrawtransaction"), sends_before + 1);
  EXPECT_EQ(outcome("wallet_link_review", Json{{"id", id}}), "error: 이미 처리했거나 없는 요청이에요.");
}

TEST_F(LinkSpend, AnAppLockAfterTheStartSendsNothing) {
  fund("20");
  const std::string id = phone_requests(std::string(64, '2'), "100000000");
  const Json review = answer("wallet_link_review", Json{{"id", id}});
  ASSERT_TRUE(review.contains("fingerprint")) << review;
  // The application locked for a moment while the approval asks the node:
  // before signing (during its wallet question), then between signing and
  // sending (while the node signs).
  struct Case {
    const char* slow;
    int signs;
  };
  for (const Case& c : {Case{"getwalletinfo", 0}, Case{"signrawtransaction", 1}}) {
    SCOPED_TRACE(c.slow);
    const int sends = env_->calls_of("sendrawtransaction");
    const int signs = env_->calls_of("signrawtransaction");
    const int slow_calls = env_->calls_of(c.slow);
    env_->node.fault("delay", c.slow, 1.5, 1);
    InvokeTicket running = shell_.invoke("main", "wallet_link_approve", approve(id, review["fingerprint"]));
    ASSERT_TRUE(eventually([&] { return env_->calls_of(c.slow) > slow_calls; }, std::chrono::seconds(30)));
    ASSERT_TRUE(keystore::app_lock_engage("manual").ok());
    ASSERT_TRUE(keystore::app_lock_release().ok());
    const InvokeAnswer locked = running.wait();
    ASSERT_TRUE(locked.is_error());
    EXPECT_EQ(locked.error, "앱이 잠겨 보내지 않았어요. 잠금을 푼 뒤 다시 확인하고 승인해 주세요.");
    EXPECT_EQ(state().requests.at(id).status, "pending");
    EXPECT_EQ(env_->calls_of("signrawtransaction"), signs + c.signs);
    EXPECT_EQ(env_->calls_of("sendrawtransaction"), sends);
    EXPECT_TRUE(wallet_locked());
  }
  // Locked when the approval starts: refused before the node is asked.
  ASSERT_TRUE(keystore::app_lock_engage("manual").ok());
  const int asked = env_->calls_of("getwalletinfo");
  wallet::Passphrase pass(std::string{kPassphrase});
  auto refused = wallet_link_approve(id, review["fingerprint"], pass);
  ASSERT_TRUE(keystore::app_lock_release().ok());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "앱이 잠겨 보내지 않았어요. 잠금을 푼 뒤 다시 확인하고 승인해 주세요.");
  EXPECT_EQ(refused.error_kind(), ErrorKind::Locked);
  EXPECT_EQ(env_->calls_of("getwalletinfo"), asked);
  // The review is still good: the journal entry was released each time.
  const Json paid = answer("wallet_link_approve", approve(id, review["fingerprint"]));
  EXPECT_TRUE(paid.contains("txid")) << paid;
}

TEST_F(LinkSpend, AReviewIsTrustedFiveMinutesWhileItsCoinsStayUnspent) {
  fund("20");
  const std::string id = phone_requests(std::string(64, '8'), "100000000");
  const int64_t reviewed_at = now_unix_ms();
  set_test_clock_ms(reviewed_at);
  const Json review = answer("wallet_link_review", Json{{"id", id}});
  ASSERT_TRUE(review.contains("fingerprint")) << review;
  const std::string changed =
      "error: 확인한 거래가 바뀌었어요(동전이 이미 쓰였거나 내용이 달라졌어요). 다시 확인한 뒤 승인해 주세요.";
  const int sends = env_->calls_of("sendrawtransaction");
  // Five minutes on: refused, the review kept.
  set_test_clock_ms(reviewed_at + 300'000);
  EXPECT_EQ(outcome("wallet_link_approve", approve(id, review["fingerprint"])), changed);
  // A millisecond within, but a coin spent meanwhile (the node no longer
  // has it): refused, the review dropped, the reviewed fee kept.
  set_test_clock_ms(reviewed_at + 299'999);
  env_->node.fault("result", "gettxout", 0, 1, R"("result":null)");
  EXPECT_EQ(outcome("wallet_link_approve", approve(id, review["fingerprint"])), changed);
  EXPECT_EQ(state().requests.at(id).status, "pending");
  EXPECT_EQ(std::to_string(state().requests.at(id).fee), review["feeSats"]);
  const int lookups = env_->calls_of("gettxout");
  EXPECT_EQ(outcome("wallet_link_approve", approve(id, review["fingerprint"])), changed);
  EXPECT_EQ(env_->calls_of("gettxout"), lookups) << "no review left to look at";
  EXPECT_EQ(env_->calls_of("sendrawtransaction"), sends);
  // Reviewed again, within the five minutes: paid.
  const Json again = answer("wallet_link_review", Json{{"id", id}});
  set_test_clock_ms(reviewed_at + 299'999 + 1'000);
  const Json paid = answer("wallet_link_approve", approve(id, again["fingerprint"]));
  clear_test_clock();
  EXPECT_TRUE(paid.contains("txid")) << paid;
}

TEST_F(LinkSpend, ApprovalAndASendKeepTheirWalletWindowsApart) {
  fund("20");
  const std::string id = phone_requests(std::string(64, '9'), "100000000");
  const Json review = answer("wallet_link_review", Json{{"id", id}});
  ASSERT_TRUE(review.contains("fingerprint")) << review;
  // A larger coin for the send, which the wallet spends first, so the
  // reviewed coin stays unspent.
  fund("50");
  auto registry = std::make_shared<Registry>();
  sending::register_sending_commands(*registry);
  HeadlessShell sends;
  sends.set_command_handler(make_invoke_handler(registry));
  const std::string elsewhere = kPayee;
  (void)take_calls(*env_);
  // The send holds its window open a while; the approval, asked inside it,
  // waits for its turn.
  env_->node.fault("delay", "sendtoaddress", 1.0, 1);
  const int unlocks = env_->calls_of("walletpassphrase");
  InvokeTicket send = sends.invoke("main", "send_rvn",
                                   Json{{"toAddress", elsewhere}, {"amount", 0.5}, {"requestId", "link-race-1"},
                                        {"passphrase", kPassphrase}});
  ASSERT_TRUE(eventually([&] { return env_->calls_of("walletpassphrase") > unlocks; }, std::chrono::seconds(30)));
  InvokeTicket approving = shell_.invoke("main", "wallet_link_approve", approve(id, review["fingerprint"]));
  const InvokeAnswer sent = send.wait();
  const InvokeAnswer paid = approving.wait();
  EXPECT_FALSE(sent.is_error()) << sent.error;
  EXPECT_FALSE(paid.is_error()) << paid.error;
  const Calls seq = session_calls(take_calls(*env_), {"sendtoaddress", "sendrawtransaction"});
  EXPECT_EQ(windows_broken(seq, {"sendtoaddress", "sendrawtransaction"}), "") << testing::PrintToString(seq);
  EXPECT_EQ(std::count(seq.begin(), seq.end(), "walletpassphrase"), 2);
  EXPECT_TRUE(wallet_locked());
}

TEST_F(LinkSpend, LostSendAnswerLeavesUnknown) {
  fund("20");
  const std::string id = phone_requests(std::string(64, '3'), "100000000");
  const Json review = answer("wallet_link_review", Json{{"id", id}});
  ASSERT_TRUE(review.contains("fingerprint")) << review;
  env_->node.fault("drop", "sendrawtransaction", 0, 1);
  env_->node.fault("error", "gettransaction", 0, 1, R"("code":-5,"message":"Invalid or non-wallet transaction id")");
  // The send's own failure in parentheses, after the owner's text.
  const std::string lost = outcome("wallet_link_approve", approve(id, review["fingerprint"]));
  EXPECT_TRUE(lost.starts_with("error: SENT_UNKNOWN: 보냈는지 확인하지 못했어요. 다시 보내지 말고 거래 내역을 확인해 주세요. ("))
      << lost;
  EXPECT_EQ(state().requests.at(id).status, "unknown");
  EXPECT_TRUE(wallet_locked());
  // Counted against the limit, never approved again, and the open journal
  // entry refuses the next wallet-link payment.
  EXPECT_EQ(outcome("wallet_link_approve", approve(id, review["fingerprint"])),
            "error: 이미 처리했거나 없는 요청이에요.");
  const std::string next = phone_requests(std::string(64, '4'), "100000000");
  const Json second = answer("wallet_link_review", Json{{"id", next}});
  ASSERT_TRUE(second.contains("fingerprint")) << second;
  const int sends_before = env_->calls_of("sendrawtransaction");
  EXPECT_TRUE(outcome("wallet_link_approve", approve(next, second["fingerprint"])).starts_with("error: "));
  EXPECT_EQ(env_->calls_of("sendrawtransaction"), sends_before);
  EXPECT_EQ(state().requests.at(next).status, "pending");
}

// send_ack of a request's lost send, as the main window asks it, with the
// link's settle hooks in place.
class SendAcks {
 public:
  SendAcks() {
    install_wallet_link_settle_hooks();
    sending::register_sending_commands(*registry_);
    shell_.set_command_handler(make_invoke_handler(registry_));
  }
  InvokeAnswer operator()(const std::string& id) {
    return shell_.invoke("main", "send_ack", Json{{"requestId", id}, {"kind", "wallet-link"}}).wait();
  }

 private:
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
  HeadlessShell shell_;
};

// A lost send settled by send_ack by its txid alone, which the journal
// holds from before the broadcast: made (the node took it, its change to
// an address of the address book listed as sent beside the payment), the
// request is sent with its spend entry and the phone reads the result;
// never made (dropped before the node), it waits out the window, whatever
// else pays the same, and is then refused "not-sent", the phone is told,
// and its amount no longer counts against the day.
TEST_F(LinkSpend, ASettledLostSendEndsTheRequestAndTellsThePhone) {
  SendAcks send_ack;
  fund("20");
  char n = '1';
  for (const std::string fault : {"drop_after", "drop"}) {
    SCOPED_TRACE(fault);
    const bool made = fault == "drop_after";
    // An amount no other test of the suite's node pays to the payee.
    const std::string sats = "12345678" + std::string(1, n);
    const std::string id = phone_requests(std::string(64, n), sats);
    ++n;
    const Json review = answer("wallet_link_review", Json{{"id", id}});
    ASSERT_TRUE(review.contains("fingerprint")) << review;
    env_->node.fault(fault, "sendrawtransaction", 0, 1);
    // The approval's own look right after the lost answer misses it too.
    const std::string missing = R"("code":-5,"message":"No such mempool transaction")";
    env_->node.fault("error", "getrawtransaction", 0, 1, missing);
    env_->node.fault("error", "gettransaction", 0, 1, missing);
    const std::string lost = outcome("wallet_link_approve", approve(id, review["fingerprint"]));
    env_->node.clear_faults();
    // Said as it happened: the connection broke, no time ran out.
    EXPECT_NE(lost.find("노드와의 연결이 답을 받기 전에 끊겼어요 (sendrawtransaction)"), std::string::npos) << lost;
    EXPECT_EQ(lost.find("180"), std::string::npos) << lost;
    ASSERT_EQ(state().requests.at(id).status, "unknown");
    auto pending = payout::payout_pending(payout::payout_folder(), payout::kWalletLinkKind);
    ASSERT_TRUE(pending && *pending);
    const std::string txid = (*pending)->signed_txid;
    ASSERT_EQ(txid.size(), 64u);
    if (made) {
      // What the wallet lists of it: the payment and the change, both sent.
      int sent_entries = 0;
      for (const Json& e : env_->result("listtransactions", R"(["*",100,0,true])"))
        if (e.value("txid", "") == txid && e.value("category", "") == "send") ++sent_entries;
      EXPECT_EQ(sent_entries, 2);
    } else {
      // The same amount to the same payee by another payment is not it.
      env_->result("walletpassphrase", std::string("[\"") + kPassphrase + "\",30]");
      const std::string rvn = sats.substr(0, sats.size() - 8) + "." + sats.substr(sats.size() - 8);
      ASSERT_TRUE(env_->result("sendtoaddress", "[\"" + std::string(kPayee) + "\"," + rvn + "]").is_string());
      env_->result("walletlock");
      const InvokeAnswer waiting = send_ack(id);
      ASSERT_TRUE(waiting.is_error());
      EXPECT_EQ(waiting.error_kind, ErrorKind::PayoutUnconfirmed) << waiting.error;
      const auto marker = payout::payout_folder() / "wallet-link.pending";
      const std::time_t then = std::time(nullptr) - payout::kPayoutSettleSeconds - 1;
      const utimbuf times{then, then};
      ASSERT_EQ(::utime(marker.c_str(), &times), 0);
    }
    const std::size_t told_before = phone_opens_published(phone_).size();
    const InvokeAnswer settled = send_ack(id);
    ASSERT_FALSE(settled.is_error()) << settled.error;
    EXPECT_EQ(settled.value["settled"], made ? "paid" : "aborted") << settled.value;
    if (made) {
      EXPECT_EQ(settled.value["txid"], txid);
    }
    const WalletLinkState after = state();
    const Req& req = after.requests.at(id);
    const Json published = phone_opens_published(phone_);
    ASSERT_EQ(published.size(), told_before + 1) << published;
    const Json told = Json::array({published.back()});
    EXPECT_EQ(told[0]["type"], "result");
    EXPECT_EQ(told[0]["verified"], true);
    if (made) {
      EXPECT_EQ(req.status, "sent");
      EXPECT_EQ(req.txid, txid);
      EXPECT_TRUE(after.spends.contains(id));
      EXPECT_EQ(told[0]["body"]["txid"], txid);
    } else {
      EXPECT_EQ(req.status, "refused");
      EXPECT_EQ(req.refused, std::optional<std::string>("not-sent"));
      EXPECT_FALSE(after.spends.contains(id));
      EXPECT_EQ(told[0]["body"]["refused"], "not-sent");
    }
    // Only what went out counts against the day.
    EXPECT_EQ(spent_today(after, link_id_, link_now_ms(), ""), made ? after.spends.at(id).sats : 0u);
    if (made) {
      WalletLinkState cleared = after;
      cleared.spends.clear();
      ASSERT_TRUE(save_wallet_link_state(link_home(), cleared).ok());
    }
  }
}

// The wallet keeps the approved send whatever became of it: the lost answer
// settles the request sent only while the mempool holds the transaction;
// abandoned, or conflicted by a mined spend of its coins, it waits and is
// then refused "not-sent".
TEST_F(LinkSpend, ALostSendIsSentOnlyFromTheMempool) {
  SendAcks send_ack;
  fund("20");
  char n = 'd';
  for (const qs::test::TxState tx_state : qs::test::kTxStates) {
    SCOPED_TRACE(qs::test::tx_state_name(tx_state));
    const std::string sats = "2345678" + std::to_string(n - 'a');
    const std::string id = phone_requests(std::string(64, n++), sats);
    const Json review = answer("wallet_link_review", Json{{"id", id}});
    ASSERT_TRUE(review.contains("fingerprint")) << review;
    qs::test::lose_next_broadcast(*env_);
    outcome("wallet_link_approve", approve(id, review["fingerprint"]));
    env_->node.clear_faults();
    ASSERT_EQ(state().requests.at(id).status, "unknown");
    auto pending = payout::payout_pending(payout::payout_folder(), payout::kWalletLinkKind);
    ASSERT_TRUE(pending && *pending);
    const std::string txid = (*pending)->signed_txid;
    qs::test::put_tx_in_state(*env_, txid, tx_state);

    const bool paid = qs::test::tx_state_paid(tx_state);
    if (!paid) {
      const InvokeAnswer waiting = send_ack(id);
      ASSERT_TRUE(waiting.is_error());
      EXPECT_EQ(waiting.error_kind, ErrorKind::PayoutUnconfirmed) << waiting.error;
      EXPECT_EQ(state().requests.at(id).status, "unknown");
      qs::test::SettleWindowPassed window;
      qs::test::pass_settle_window(payout::payout_folder() / "wallet-link.pending", window);
      const InvokeAnswer given_up = send_ack(id);
      ASSERT_FALSE(given_up.is_error()) << given_up.error;
      EXPECT_EQ(given_up.value["settled"], "aborted") << given_up.value;
    } else {
      const InvokeAnswer settled = send_ack(id);
      ASSERT_FALSE(settled.is_error()) << settled.error;
      EXPECT_EQ(settled.value["settled"], "paid") << settled.value;
      EXPECT_EQ(settled.value["txid"], txid);
    }
    const WalletLinkState after = state();
    const Req& req = after.requests.at(id);
    EXPECT_EQ(req.status, paid ? "sent" : "refused");
    EXPECT_EQ(after.spends.contains(id), paid);
    if (!paid) {
      EXPECT_EQ(req.refused, std::optional<std::string>("not-sent"));
    }
    EXPECT_TRUE(payout::payout_done_ids(payout::payout_folder(), payout::kWalletLinkKind, id).value().size() ==
                (paid ? 1u : 0u));
    WalletLinkState cleared = after;
    cleared.spends.clear();
    ASSERT_TRUE(save_wallet_link_state(link_home(), cleared).ok());
  }
}

// The approved send's bytes refused by the node count as sent only while
// the mempool holds the wallet's transaction: abandoned with its coins spent
// again or conflicted by a mined spend, the refusal stands and the request
// may be approved again.
TEST_F(LinkSpend, ARefusedSendIsSentOnlyFromTheMempool) {
  fund("20");
  char n = 'a';
  for (const qs::test::TxState tx_state : qs::test::kTxStates) {
    SCOPED_TRACE(qs::test::tx_state_name(tx_state));
    const std::string sats = "3456789" + std::to_string(n - 'a');
    const std::string id = phone_requests(std::string(64, n++), sats);
    const Json review = answer("wallet_link_review", Json{{"id", id}});
    ASSERT_TRUE(review.contains("fingerprint")) << review;
    std::string approved;
    const std::string txid = qs::test::broadcast_in_state(
        *env_, tx_state, [&] { approved = outcome("wallet_link_approve", approve(id, review["fingerprint"])); });
    const bool paid = qs::test::tx_state_paid(tx_state);
    EXPECT_EQ(approved.starts_with("error: "), !paid) << approved;
    const WalletLinkState after = state();
    EXPECT_EQ(after.requests.at(id).status, paid ? "sent" : "pending");
    if (paid) {
      EXPECT_EQ(after.requests.at(id).txid, txid);
    }
    EXPECT_EQ(payout::payout_done_ids(payout::payout_folder(), payout::kWalletLinkKind, id).value().size(),
              paid ? 1u : 0u);
    EXPECT_FALSE(*payout::payout_pending(payout::payout_folder(), payout::kWalletLinkKind));
    // The next request is the only one pending.
    WalletLinkState cleared = after;
    cleared.spends.clear();
    cleared.requests.erase(id);
    ASSERT_TRUE(save_wallet_link_state(link_home(), cleared).ok());
  }
}

TEST_F(LinkSpend, ShortWallet) {
  WalletLinkState s = state();
  s.links[0].daily_sats = std::numeric_limits<uint64_t>::max();
  ASSERT_TRUE(save_wallet_link_state(link_home(), s).ok());
  const std::string id = phone_requests(std::string(64, '5'), "999999900000000");
  EXPECT_EQ(outcome("wallet_link_review", Json{{"id", id}}), R"({"id":")" + id + R"(","short":true})");
}

TEST_F(LinkSpend, ChangeNeverGoesToASystemLabel) {
  // The first received-by address carries an order label: change goes to
  // the next one without a label of the program's own.
  env_->result("setaccount", "[\"" + first_address_ + "\",\"order\"]");
  const Json second = env_->result("getnewaddress");
  ASSERT_TRUE(second.is_string());
  fund("20");
  const std::string id = phone_requests(std::string(64, '6'), "100000000");
  (void)env_->result("sim_call_log", R"([{"clear":true}])");
  const Json review = answer("wallet_link_review", Json{{"id", id}});
  env_->result("setaccount", "[\"" + first_address_ + "\",\"\"]");
  ASSERT_TRUE(review.contains("fingerprint")) << review;
  EXPECT_EQ(review["isMine"], false);
  Json options;
  for (const Json& c : env_->result("sim_call_log"))
    if (c["method"] == "fundrawtransaction") options = c["params"][1];
  EXPECT_EQ(options, (Json{{"lockUnspents", false}, {"changeAddress", second}}));
}

}  // namespace
}  // namespace qs::wallet_link::test
