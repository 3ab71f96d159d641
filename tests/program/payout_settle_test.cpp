// Every kind of payout that keeps records of its own, lost and then settled
// by send_ack: found in the node's wallet, its records end as its answered
// call leaves them; taken as never sent, they end as when nothing went out.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "crypto/transaction_id.h"
#include "devfee/devfee_ledger.h"
#include "keystore/credential_store.h"
#include "ledger/ledger_book.h"
#include "payout/payout_journal.h"
#include "prices/price_services.h"
#include "program/subsystems.h"
#include "records/json_members.h"
#include "refunds/refund_journal_file.h"
#include "refunds/refund_send.h"
#include "sales/auto_fulfil.h"
#include "sales/delivery_usage.h"
#include "sales/fills.h"
#include "sales/sale_send.h"
#include "sending/payout_sends.h"
#include "sending/sending_commands.h"
#include "support/data_home_test.h"
#include "support/fake_credential_store.h"
#include "support/node_sim_env.h"
#include "support/price_sim.h"
#include "support/settle_window.h"
#include "wallet_link/link_messages.h"
#include "wallet_link/link_rules.h"
#include "wallet_link/wallet_link_records.h"

namespace qs {
namespace {

// One whole RVN, or one whole unit of ART: amounts are counted in hundred-millionths, so
// 100,000,000 of them make 1.
const Amount kOne = Amount::from_sats(100'000'000);

// One kind's lost payout: what it kept before the send, its journal entry,
// what the node does to carry it out, and its records after each settle.
struct LostPayout {
  // The makers below fill these with designated initialisers, which must keep this order. A member
  // left out stays an empty string; an empty scope puts the payout in the lane of its kind alone.
  std::string kind, scope, id, body;
  // A signed transaction's txid, in its record from before the broadcast.
  std::string signed_txid;
  // Makes only the node call and touches no record of the program, so whatever changes in the
  // records afterwards is the work of send_ack.
  std::function<void()> pay;
  // Gets the txid that send_ack answered, so a kind's records are checked against the very
  // transaction the settle found.
  std::function<void(const std::string& txid)> found;
  std::function<void()> given_up;
};

// Holds one maker for each kind of payout. A maker writes the records the kind keeps before its
// send and returns a LostPayout whose closures do the send and check the records later. The node
// and its wallet are shared by the whole suite, while the program's files start anew for each run,
// so makers must not reuse addresses or asset names on the chain.
class PayoutSettleKinds : public test::SimSuite {
 protected:
  // Runs the install step of every subsystem that has one, once for the suite, because the shell
  // in the test below is built from the sending subsystem alone while the payouts belong to many.
  static void SetUpTestSuite() {
    test::SimSuite::SetUpTestSuite();
    for (const Subsystem& s : program::program_subsystems())
      if (s.install) s.install();
    // With no usable node the calls below would have nothing to answer them, so the funding is
    // left out.
    if (!env_->ok) return;
    // The coins must come before the issue, since issuing an asset on Ravencoin burns RVN. They
    // also have to cover the later payments of 1 RVN and the asset issued by the mint that is
    // found.
    env_->node.receive(env_->result("getnewaddress").get<std::string>(), "2000", 1);
    env_->result("issue", R"(["ART",1000,"","",0,true,false,""])");
    // Puts the issue into a block before any test transfers ART.
    env_->node.generate(1);
  }
  void SetUp() override {
    test::SimSuite::SetUp();
    // Set for each test with that test's own store_, and taken out again in TearDown so that no
    // later suite in the process goes on using it.
    keystore::set_credential_store_for_tests(store_);
    ASSERT_TRUE(test::PriceSim::get().ok());
    test::PriceSim::get().reset();
    prices::set_price_services(test::PriceSim::get().services(std::chrono::milliseconds(3000)));
  }
  void TearDown() override { keystore::set_credential_store_for_tests(nullptr); }

  static std::string own() { return env_->result("getnewaddress").get<std::string>(); }
  // Each call sends a new seed, settle-1, then settle-2 and so on. The node's wallet outlives each
  // run's data home, so an address used twice would leave an earlier payment that could be taken
  // for the lost one.
  static std::string outside() {
    static int seed = 0;
    return env_->result("sim_outside_address", R"([{"seed":"settle-)" + std::to_string(++seed) + R"("}])")
        .get<std::string>();
  }
  // Repeats one character; 64 of them have the length of a txid, and a different digit for each
  // use keeps the made-up ids apart.
  static std::string hex_of(char c, std::size_t n) { return std::string(n, c); }
  // A payment carrying the payout id as its wallet comment, as the kinds
  // paid through "sendtoaddress" send it; empty: none.
  static void send_rvn(const std::string& to, const std::string& comment = "") {
    // The parameters are [to, 1], or [to, 1, comment] when a payout id goes along. An empty
    // comment is left out and not sent as an empty string.
    Json params = Json::array({to, 1});
    if (!comment.empty()) params.push_back(comment);
    env_->result("sendtoaddress", json_write(params));
  }
  // The transfer carries no comment, so nothing in it names the payout: only the asset, the amount
  // and the address can tell it.
  static void send_art(const std::string& to) { env_->result("transfer", R"(["ART",1,")" + to + R"("])"); }

  // The refund line the sales ledger holds for `txid`, empty when none.
  static Json refund_line(const std::string& txid) {
    // Reads from one below today's number to one above it, so a line is still found when midnight
    // passes during the test or its day was counted one off from this one.
    const std::int64_t today = ledger::local_ymd(now_unix(), 0);
    for (const Json& e : ledger::ledger_read(today - 1, today + 1, 0, std::nullopt))
      if (member_text_is(e, "kind", "refund") && member_text_is(e, "txid", txid)) return e;
    // An empty object lets the callers' value() calls fall back to their defaults, so a missing
    // line fails their comparisons and does not throw.
    return Json::object();
  }
  // Looks for a refund of whatever txid, because a payout that was given up has no txid to search
  // by.
  static bool any_refund_line() {
    const std::int64_t today = ledger::local_ymd(now_unix(), 0);
    for (const Json& e : ledger::ledger_read(today - 1, today + 1, 0, std::nullopt))
      if (member_text_is(e, "kind", "refund")) return true;
    return false;
  }
  static refunds::Reservation reservation() {
    // Expects exactly one reservation, the one the maker wrote. The check is not fatal: with an
    // unreadable or empty journal the caller gets a default Reservation, and its own expectations
    // fail as well.
    auto journal = refunds::read_refund_journal_file(refunds::refund_journal_path());
    EXPECT_TRUE(journal && journal->reservations.size() == 1);
    return journal && !journal->reservations.empty() ? journal->reservations[0] : refunds::Reservation{};
  }
  static wallet_link::WalletLinkState link_state() {
    return *wallet_link::load_wallet_link_state(wallet_link::link_home());
  }
  // Says only that the ledger's history names the order, whatever the amount; fees_for gives the
  // amounts too. A ledger without a history counts as one with no entries.
  static bool fee_owed_for(const std::string& order) {
    const Json ledger = devfee::devfee_ledger_load();
    for (const Json& e : ledger.value("history", Json::array()))
      if (member_text_is(e, "order", order)) return true;
    return false;
  }

  // One kind's lost payout each, in a fresh data home.
 public:
  // The developer fee the ledger owes, in satoshis.
  static std::int64_t fee_owed() { return devfee::ledger_amount(devfee::devfee_ledger_load(), "owed").sats(); }
  // Replaces the whole ledger with a new one that owes this much, holding the ledger's lock until
  // it is saved. 0.02 RVN reads back through fee_owed() as 2,000,000.
  static void owe_fee(double rvn) {
    std::lock_guard lock(devfee::devfee_ledger_lock());
    Json ledger = devfee::new_devfee_ledger();
    ledger["owed"] = rvn;
    EXPECT_TRUE(devfee::devfee_ledger_save(ledger).ok());
  }

  LostPayout staff_refund() {
    // 0.02 RVN of developer fee owed: a refund of 1 RVN gives its 1 % back.
    owe_fee(0.02);
    // substr(2) cuts off the prefix s and the one character after it, which leaves a bare request
    // id. The payout id and the wallet comment are both that id with "staff-" in front, and the
    // two must stay equal.
    const std::string to = outside(), payment = hex_of('5', 64), request = payout::fresh_payout_id("s").substr(2);
    // The reservation stands as it does in the middle of a send: dispatching, with no txid yet.
    // Its numbers agree with each other: 1000 KRW at a rate of 1000 is 1 RVN, or 100,000,000 sats,
    // which is why the refund line is later expected to hold -1000 and -1.
    refunds::Reservation r{.request_id = request,
                           .payment_txid = payment,
                           .order_address = own(),
                           .to = to,
                           .day = refunds::refund_day_key(now_unix()),
                           .usd = 10,
                           .amount = 1000,
                           .currency = "KRW",
                           .sats = 100'000'000,
                           .state = "dispatching",
                           .txid = std::nullopt,
                           .rate = 1000.0,
                           .reason = "불량"};
    EXPECT_TRUE(refunds::write_refund_journal_file(refunds::refund_journal_path(), {{r}}).ok());
    return {.kind = std::string(refunds::kStaffRefundKind),
            .scope = payment,
            .id = "staff-" + request,
            .body = *sending::rvn_payout_body(to, kOne, "환불: 불량"),
            .pay = [to, request] { send_rvn(to, "staff-" + request); },
            .found =
                [to](const std::string& txid) {
                  const refunds::Reservation done = reservation();
                  EXPECT_EQ(done.state, "complete");
                  EXPECT_EQ(done.txid, std::optional<std::string>(txid));
                  const Json line = refund_line(txid);
                  EXPECT_EQ(line.value("address", ""), to) << line;
                  EXPECT_EQ(line.value("amount", 0.0), -1000.0) << line;
                  EXPECT_EQ(line.value("rvn", 0.0), -1.0) << line;
                  // 1 % of the refunded 1 RVN is 1,000,000 sats, so the 2,000,000 owed before
                  // falls to 1,000,000.
                  EXPECT_EQ(fee_owed(), 1'000'000);
                },
            .given_up =
                [] {
                  auto journal = refunds::read_refund_journal_file(refunds::refund_journal_path());
                  ASSERT_TRUE(journal);
                  EXPECT_EQ(reservation().state, "cancelled");
                  // A cancelled reservation no longer uses up the day's refund allowance, so the
                  // day is back at zero.
                  EXPECT_EQ(refunds::day_units_used(*journal, refunds::refund_day_key(now_unix())), 0.0);
                  EXPECT_FALSE(any_refund_line());
                  // Nothing was refunded, so the fee is owed in full as before.
                  EXPECT_EQ(fee_owed(), 2'000'000);
                }};
  }

  // Unlike the staff refund this one keeps no reservation: before the send there is only the fee
  // ledger and the journal entry. The id is the order's address followed by the refunded sats,
  // 100000000 for 1 RVN.
  LostPayout owner_refund() {
    owe_fee(0.02);
    const std::string to = outside(), order = own();
    return {.kind = std::string(payout::kRefundKind),
            .id = order + "-100000000",
            .body = *sending::rvn_payout_body(to, kOne, "환불: 반품"),
            .pay = [to, order] { send_rvn(to, order + "-100000000"); },
            .found =
                [to](const std::string& txid) {
                  const Json line = refund_line(txid);
                  EXPECT_EQ(line.value("address", ""), to) << line;
                  EXPECT_EQ(line.value("rvn", 0.0), -1.0) << line;
                  // The reason was given only inside the journal body, where a prefix stands
                  // before it. The refund line must hold the bare reason, without that prefix.
                  EXPECT_EQ(line.value("reason", ""), "반품") << line;
                  EXPECT_EQ(fee_owed(), 1'000'000);
                },
            .given_up =
                [] {
                  EXPECT_FALSE(any_refund_line());
                  EXPECT_EQ(fee_owed(), 2'000'000);
                }};
  }

  // Builds a link with a daily limit of 50 RVN and one request whose outcome is unknown. The
  // transaction is signed here but not broadcast, so its txid is known before anything goes out.
  LostPayout linked_phone() {
    const std::string to = outside(), id = hex_of('7', 64), link_id = hex_of('a', 64);
    wallet_link::WalletLinkState state;
    wallet_link::Link link;
    link.link_id = link_id;
    // The phone's key is the public half of this program's own link key, which gives the link a
    // well-formed key without a second key pair.
    link.phone_key = *wallet_link::link_public_key_hex(*wallet_link::load_or_create_link_key());
    link.name = "내 폰";
    link.daily_sats = 5'000'000'000;
    state.links.push_back(link);
    const std::int64_t now = wallet_link::link_now_ms();
    wallet_link::Req req;
    req.link_id = link_id;
    req.kind = "send";
    req.to = to;
    req.sats = 100'000'000;
    req.created = now;
    // Times are in milliseconds, so the request runs out ten minutes after it was made, well
    // beyond the test.
    req.expires = now + 600'000;
    req.received = now;
    req.status = "unknown";
    req.fee = 1000;
    state.requests[id] = req;
    EXPECT_TRUE(wallet_link::save_wallet_link_state(wallet_link::link_home(), state).ok());
    // A request of unknown outcome already counts against the day: 100,000,000 sats and the fee of
    // 1000 make 100,001,000. Otherwise a phone could go past its limit while a payout is
    // unsettled.
    EXPECT_EQ(wallet_link::spent_today(state, link_id, now, ""), 100'001'000u);
    // The reviewed payment, signed; its change to an address of the wallet's
    // address book, which the wallet lists as sent too.
    const Json raw = env_->result("createrawtransaction", R"([[],{")" + to + R"(":1}])");
    const Json funded =
        env_->result("fundrawtransaction", "[" + json_write(raw) + R"(,{"changeAddress":")" + own() + R"("}])");
    const Json signed_tx = env_->result("signrawtransaction", "[" + json_write(funded["hex"]) + "]");
    const std::string hex = signed_tx.value("hex", "");
    return {.kind = std::string(payout::kWalletLinkKind),
            .id = id,
            .body = "link|" + link_id + "|" + to + "|100000000|" + hex_of('f', 32),
            .signed_txid = transaction_id(hex).value_or(""),
            .pay = [hex] { env_->result("sendrawtransaction", "[" + json_write(Json(hex)) + "]"); },
            .found =
                [id](const std::string& txid) {
                  const wallet_link::WalletLinkState s = link_state();
                  const wallet_link::Req& r = s.requests.at(id);
                  EXPECT_EQ(r.status, "sent");
                  EXPECT_EQ(r.txid, std::optional<std::string>(txid));
                  ASSERT_TRUE(r.result);
                  // The answer kept for the phone has to carry the txid too, not just the
                  // request's own fields.
                  EXPECT_EQ((*r.result)["body"]["txid"], txid);
                  ASSERT_TRUE(s.spends.contains(id));
                  // What was counted while the outcome was unknown, payment and fee together, is
                  // now kept as a spend of its own under the request's id.
                  EXPECT_EQ(s.spends.at(id).sats, 100'001'000u);
                },
            .given_up =
                [id, link_id] {
                  const wallet_link::WalletLinkState s = link_state();
                  const wallet_link::Req& r = s.requests.at(id);
                  EXPECT_EQ(r.status, "refused");
                  EXPECT_EQ(r.refused, std::optional<std::string>("not-sent"));
                  ASSERT_TRUE(r.result);
                  EXPECT_EQ((*r.result)["body"]["refused"], "not-sent");
                  EXPECT_FALSE(s.spends.contains(id));
                  // The whole 100,001,000 is free again for the day, since neither a spend nor an
                  // open request is left to count.
                  EXPECT_EQ(wallet_link::spent_today(s, link_id, wallet_link::link_now_ms(), ""), 0u);
                }};
  }

  // Keeps nothing before the send but the journal entry, so the order's fee entry is what tells
  // the two outcomes apart: present once the transfer is found, absent when it was never made.
  LostPayout sale() {
    const std::string to = outside(), order = own();
    return {
        .kind = std::string(sales::kSaleKind),
        .id = sales::sale_payout_id(hex_of('9', 64), 0),
        .body = *sales::sale_payout_body(order, hex_of('9', 64), 0, Amount::from_sats(500'000'000), "ART", kOne, to),
        .pay = [to] { send_art(to); },
        .found = [order](const std::string&) { EXPECT_TRUE(fee_owed_for(order)); },
        .given_up = [order] { EXPECT_FALSE(fee_owed_for(order)); }};
  }

  // The fees the developer-fee ledger holds for `order`, in satoshis.
  static std::vector<std::int64_t> fees_for(const std::string& order) {
    // Returns every matching entry and not their sum, so a fee booked twice shows up as two
    // elements.
    std::vector<std::int64_t> out;
    const Json ledger = devfee::devfee_ledger_load();
    for (const Json& e : ledger.value("history", Json::array()))
      if (member_text_is(e, "order", order)) out.push_back(devfee::ledger_amount(e, "rvn").sats());
    return out;
  }

  // A delivery for 5 RVN paid with 6: found, it owes the 0.05 RVN fee once,
  // as the answered one does. A body written without the payment (an
  // earlier program's) owes none.
  LostPayout delivery_with_body(bool with_payment) {
    const std::string to = outside(), paid = own();
    // The order is marked as filled and its usage taken before the send, as a delivery under way
    // leaves them. Giving the payout up must therefore undo both, while finding it must leave both
    // as they are.
    EXPECT_TRUE(sales::mark_filled(paid));
    // Read before the usage is taken: found, the day's usage must be one ART above this, and given
    // up, exactly this.
    const Amount before = sales::delivery_usage_today("ART");
    // The largest amount there is serves as the limit, so the taking cannot be refused for going
    // over it.
    EXPECT_TRUE(sales::take_delivery_usage("ART", kOne, Amount::from_sats(Amount::kMaxSats)).taken);
    const std::string body =
        with_payment ? *sales::delivery_payout_body("ART", kOne, to, hex_of('8', 64), Amount::from_sats(600'000'000),
                                                    Amount::from_sats(500'000'000))
                     : *sending::asset_payout_body("ART", kOne, to);
    // The fee follows the price of 5 RVN and not the 6 that were paid: 1 % of 500,000,000 is
    // 5,000,000 sats, in a single entry.
    const std::vector<std::int64_t> owed =
        with_payment ? std::vector<std::int64_t>{5'000'000} : std::vector<std::int64_t>{};
    return {.kind = std::string(sales::kDeliveryKind),
            .scope = paid,
            .id = "auto-" + paid,
            .body = body,
            .pay = [to] { send_art(to); },
            .found =
                [paid, before, owed](const std::string&) {
                  EXPECT_TRUE(sales::is_filled(paid));
                  EXPECT_EQ(sales::delivery_usage_today("ART"), before + kOne);
                  EXPECT_EQ(fees_for(paid), owed);
                },
            .given_up =
                [paid, before] {
                  EXPECT_FALSE(sales::is_filled(paid));
                  EXPECT_EQ(sales::delivery_usage_today("ART"), before);
                  EXPECT_EQ(fees_for(paid), std::vector<std::int64_t>{});
                }};
  }
  LostPayout delivery() { return delivery_with_body(true); }
  LostPayout older_delivery() { return delivery_with_body(false); }

  // The fee being paid out is itself the record: the ledger owes 1 RVN, and the body repeats that
  // amount with the address. Found, the amount moves from owed to sent_total; given up, the ledger
  // stays as it was.
  LostPayout developer_fee() {
    const std::string to = outside();
    {
      std::lock_guard lock(devfee::devfee_ledger_lock());
      Json ledger = devfee::new_devfee_ledger();
      ledger["owed"] = 1.0;
      EXPECT_TRUE(devfee::devfee_ledger_save(ledger).ok());
    }
    Json body = Json::object();
    body["owed"] = 1.0;
    body["address"] = to;
    const std::string id = payout::fresh_payout_id("devfee");
    return {.kind = std::string(payout::kDevfeeKind),
            .id = id,
            .body = json_write(body),
            .pay = [to, id] { send_rvn(to, id); },
            .found =
                [](const std::string&) {
                  const Json ledger = devfee::devfee_ledger_load();
                  EXPECT_EQ(devfee::ledger_amount(ledger, "owed"), Amount());
                  EXPECT_EQ(devfee::ledger_amount(ledger, "sent_total"), kOne);
                },
            .given_up =
                [] {
                  const Json ledger = devfee::devfee_ledger_load();
                  EXPECT_EQ(devfee::ledger_amount(ledger, "owed"), kOne);
                  EXPECT_EQ(devfee::ledger_amount(ledger, "sent_total"), Amount());
                }};
  }

  // A mint keeps no records but the journal's: found, its done record
  // answers the name's next mint with the txid.
  LostPayout mint() {
    // The chain outlives each run's data home and an asset name can be issued on it only once, so
    // every call takes a new name: SETTLE1, then SETTLE2.
    static int n = 0;
    const std::string to = own(), name = "SETTLE" + std::to_string(++n);
    const std::string body = json_write(Json::array({"mint", "issue", name, 10, to}));
    const std::string id = payout::fresh_payout_id("mint");
    // Looks the mint up in the journal by its id and body. A failed lookup and a mint without a
    // done record both give an empty string, which no txid equals.
    auto recorded = [id, body] {
      auto done = payout::payout_done_lookup(payout::payout_folder(), payout::kMintKind, id, body);
      return done && *done ? **done : std::string();
    };
    return {
        .kind = std::string(payout::kMintKind),
        .scope = name,
        .id = id,
        .body = body,
        .pay = [name, to] { env_->result("issue", R"([")" + name + R"(",10,")" + to + R"(","",0,true,false,""])"); },
        .found = [recorded](const std::string& txid) { EXPECT_EQ(recorded(), txid); },
        .given_up = [recorded] { EXPECT_EQ(recorded(), ""); }};
  }

 protected:
  std::shared_ptr<test::FakeCredentialStore> store_ = std::make_shared<test::FakeCredentialStore>();
};

// Runs each maker twice, first with the payout really made and then without. The steps keep the
// order of a real loss: the kind's records, the journal entry, the node call or nothing, and then
// send_ack.
TEST_F(PayoutSettleKinds, EveryKindEndsItsRecordsAsTheAnsweredCallWould) {
  const std::vector<std::pair<const char*, LostPayout (PayoutSettleKinds::*)()>> kinds = {
      {"staff refund", &PayoutSettleKinds::staff_refund},
      {"owner refund", &PayoutSettleKinds::owner_refund},
      {"linked phone", &PayoutSettleKinds::linked_phone},
      {"sale", &PayoutSettleKinds::sale},
      {"delivery", &PayoutSettleKinds::delivery},
      {"delivery written without its payment", &PayoutSettleKinds::older_delivery},
      {"developer fee", &PayoutSettleKinds::developer_fee},
      {"mint", &PayoutSettleKinds::mint},
  };
  test::SubsystemShell shell(sending::sending_subsystem());
  for (const auto& [name, make] : kinds)
    for (const bool made : {true, false}) {
      SCOPED_TRACE(std::string(name) + (made ? ", found" : ", given up"));
      // A new data home for each run, so the second run of a kind does not find the records or the
      // journal of the first.
      test::NodeHome home(env_->node.datadir());
      const LostPayout lost = (this->*make)();
      // Begins the payout and never reports an end for it, which is what makes it lost. The entry
      // must be new: an already paid one would leave nothing to settle.
      auto begun = payout::payout_journal_begin(payout::payout_folder(), lost.kind, lost.id, lost.body, lost.scope,
                                                lost.signed_txid);
      ASSERT_TRUE(begun && !begun->already_paid()) << (begun ? "" : begun.message());
      test::SettleWindowPassed window;
      if (made) {
        lost.pay();
      } else {
        // The name of the pending file is the kind, followed by a dot and the scope in hex when
        // there is one: the scope SETTLE2 gives a name that goes on with 53455454. Hex keeps a
        // scope of whatever characters usable in a file name.
        const std::string lane = lost.scope.empty() ? lost.kind : lost.kind + "." + hex_encode(lost.scope);
        // Only the run without a payment has to let the window pass before it can be taken as
        // never sent. The macro is needed because a fatal failure inside the helper ends only the
        // helper, not this test.
        ASSERT_NO_FATAL_FAILURE(test::pass_settle_window(payout::payout_folder() / (lane + ".pending"), window));
      }
      const InvokeAnswer settled =
          shell.run_json("send_ack", {{"requestId", lost.id}, {"kind", lost.kind}, {"scope", lost.scope}});
      ASSERT_FALSE(settled.is_error()) << settled.error;
      EXPECT_EQ(settled.value["settled"], made ? "paid" : "aborted") << settled.value;
      if (made && !lost.signed_txid.empty()) {
        // A payout signed beforehand must be settled with exactly its recorded txid, not with some
        // other payment to the same address.
        EXPECT_EQ(settled.value["txid"], lost.signed_txid);
      }
      if (made)
        lost.found(settled.value.value("txid", ""));
      else
        lost.given_up();
      // Either way the pending entry must be gone, or the next payout in this lane would be held
      // up by one already settled.
      auto left = payout::payout_pending(payout::payout_folder(), lost.kind, lost.scope);
      EXPECT_TRUE(left && !*left) << "the lane is free";
    }
}

}  // namespace
}  // namespace qs
