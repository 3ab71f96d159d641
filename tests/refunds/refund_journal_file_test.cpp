#include "refunds/refund_journal_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "base/files.h"
#include "base/record_write.h"
#include "crypto/base58.h"
#include "refunds/foreign_spends.h"
#include "refunds/staff_refund.h"
#include "support/file_text.h"
#include "support/json_text.h"
#include "support/node_sim_env.h"
#include "support/temp_dir.h"

namespace qs::refunds {
namespace {

Reservation journal_file_sample(std::string state = "complete") {
  Reservation r;
  r.request_id = "0123456789abcdef0123456789abcdef";
  r.payment_txid = std::string(64, 'a');
  r.order_address = "RorderAddress";
  r.to = "RrefundTo";
  r.day = 1'800'000'000 - 1'800'000'000 % 86400;
  r.usd = 24;
  r.amount = 30000;
  r.currency = "KRW";
  r.sats = 29'556'650'246;
  r.state = std::move(state);
  return r;
}

void journal_put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string journal_slurp(const fs::path& p) { return file_bytes(p).value_or("<missing>"); }

std::string address_of(std::uint8_t version, std::uint8_t fill) {
  std::vector<std::uint8_t> h(20, fill);
  return base58check_encode(version, ByteView(h.data(), h.size()));
}

TEST(RefundJournalFile, ReaderSizeLimitAndFaults) {
  test::TempDir dir("qs-refund-journal");
  const fs::path p = dir.path() / "j.json";
  auto missing = read_refund_journal_file(p);
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->reservations.empty());

  // White space after the value is allowed, so the size alone decides.
  std::string at_limit = R"({"reservations":[]})";
  at_limit.resize(kRefundJournalMaxBytes, ' ');
  ASSERT_EQ(at_limit.size(), 8'388'608u);
  journal_put(p, at_limit);
  EXPECT_TRUE(read_refund_journal_file(p).ok());
  journal_put(p, at_limit + " ");
  EXPECT_EQ(read_refund_journal_file(p).message(), kJournalTooBigText);

  struct Row {
    const char* text;
    std::string_view error;
  } rows[] = {
      {"{\"reservations\":[", kJournalDamagedText},
      {"{\"reservations\":[]} x", kJournalDamagedText},
      {R"({"reservations":[{"request_id":"a","payment_txid":"b","order_address":"c","to":"d","day":0,"usd":1,)"
       R"("amount":1,"currency":"KRW","sats":1,"state":"Reserved"}]})",
       kJournalUnverifiedText},
      {R"({"reservations":[{"request_id":"a","payment_txid":"b","order_address":"c","to":"d","day":0,"usd":0,)"
       R"("amount":1,"currency":"KRW","sats":1,"state":"reserved"}]})",
       kJournalUnverifiedText},
  };
  for (const Row& row : rows) {
    journal_put(p, row.text);
    EXPECT_EQ(read_refund_journal_file(p).message(), row.error) << row.text;
  }
  fs::create_directory(dir.path() / "dir.json");
  EXPECT_EQ(read_refund_journal_file(dir.path() / "dir.json").message(), kJournalUnreadableText);
}

TEST(RefundJournalFile, WrittenByteForByteAndReadBack) {
  test::TempDir dir("qs-refund-journal");
  const fs::path p = dir.path() / "deeper" / "staff-refund-reservations.json";
  RefundJournal j;
  j.reservations.push_back(journal_file_sample("reserved"));
  Reservation done = journal_file_sample();
  done.request_id = "ffffffffffffffffffffffffffffffff";
  done.txid = std::string(64, 'b');
  done.rate = 101.5;
  done.reason = "불량";
  j.reservations.push_back(done);
  ASSERT_TRUE(write_refund_journal_file(p, j).ok());
  const std::string head =
      R"({"request_id":"0123456789abcdef0123456789abcdef","payment_txid":")" + std::string(64, 'a') +
      R"(","order_address":"RorderAddress","to":"RrefundTo","day":1799971200,"usd":24.0,"amount":30000.0,)"
      R"("currency":"KRW","sats":29556650246,"state":)";
  EXPECT_EQ(journal_slurp(p), R"({"reservations":[)" + head + R"("reserved","txid":null,"rate":null,"reason":null},)" +
                                  R"({"request_id":"ffffffffffffffffffffffffffffffff","payment_txid":")" +
                                  std::string(64, 'a') +
                                  R"(","order_address":"RorderAddress","to":"RrefundTo","day":1799971200,"usd":24.0,)"
                                  R"("amount":30000.0,"currency":"KRW","sats":29556650246,"state":"complete","txid":")" +
                                  std::string(64, 'b') + R"(","rate":101.5,"reason":"불량"}]})");
  auto back = read_refund_journal_file(p);
  ASSERT_TRUE(back.ok()) << back.message();
  ASSERT_EQ(back->reservations.size(), 2u);
  EXPECT_EQ(back->reservations[1].reason, std::optional<std::string>("불량"));
  for (const auto& e : fs::directory_iterator(p.parent_path()))
    EXPECT_EQ(e.path().filename().string().rfind(".refund-reservation-", 0), std::string::npos) << e.path();
}

TEST(RefundJournalFile, FailedWritesKeepTheOldJournal) {
  test::TempDir dir("qs-refund-journal");
  RefundJournal j;
  j.reservations.push_back(journal_file_sample());
  EXPECT_EQ(write_refund_journal_file("bare.json", j).message(), kJournalNoFolderText);
  // The rename onto a folder fails: nothing replaced, no temporary left.
  const fs::path target = dir.path() / "journal.json";
  fs::create_directory(target);
  EXPECT_EQ(write_refund_journal_file(target, j).message(), kJournalSaveText);
  EXPECT_TRUE(fs::is_directory(target));
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().rfind(".refund-reservation-", 0), std::string::npos) << e.path();
  // A file where the folder should be.
  journal_put(dir.path() / "plain", "x");
  EXPECT_EQ(write_refund_journal_file(dir.path() / "plain" / "j.json", j).message(), kJournalFolderText);
  EXPECT_EQ(refund_journal_temp_name(42, 0xabcULL), ".refund-reservation-42-abc.tmp");
}

TEST(RefundJournalFile, RequestLookUp) {
  RefundJournal j;
  Reservation cancelled = journal_file_sample("cancelled");
  cancelled.reason = "고객 변심";
  j.reservations.push_back(cancelled);
  Reservation no_reason = journal_file_sample("cancelled");
  no_reason.request_id = "11111111111111111111111111111111";
  j.reservations.push_back(no_reason);
  Reservation complete = journal_file_sample("complete");
  complete.request_id = "22222222222222222222222222222222";
  j.reservations.push_back(complete);
  using K = JournalRequest::Kind;
  const double next_up = std::nextafter(30000.0, 1e9);
  struct Row {
    std::string id;
    std::string order, to;
    double amount;
    std::string reason;
    K kind;
  } rows[] = {
      {"99999999999999999999999999999999", "RorderAddress", "RrefundTo", 30000, "x", K::absent},
      {cancelled.request_id, "RorderAddress", "RrefundTo", 30000, "고객 변심", K::cancelled_before_sending},
      {cancelled.request_id, "RorderAddress", "RrefundTo", next_up, "고객 변심", K::refused},
      {cancelled.request_id, "RorderAddress", "RrefundTo", 30000, "다른 이유", K::refused},
      {cancelled.request_id, "RorderAddress", "Relse", 30000, "고객 변심", K::refused},
      {no_reason.request_id, "RorderAddress", "RrefundTo", 30000, "아무 이유", K::cancelled_before_sending},
      {complete.request_id, "RorderAddress", "RrefundTo", 30000, "", K::refused},
  };
  for (const Row& row : rows) {
    JournalRequest r = find_journal_request(j, row.id, row.order, row.to, row.amount, row.reason);
    EXPECT_EQ(r.kind, row.kind) << row.id << " " << row.amount << " " << row.reason;
    if (r.kind == K::cancelled_before_sending) {
      EXPECT_EQ(r.message, kCancelledBeforeSendingText);
      EXPECT_EQ(r.stored.to, "RrefundTo");
      EXPECT_EQ(r.stored.amount, 30000);
    }
    if (r.kind == K::refused) {
      EXPECT_EQ(r.message, kRequestUsedText);
    }
  }
}

TEST(RefundJournalFile, DayKeysAndDayUnits) {
  struct Row {
    std::int64_t now, key;
  } rows[] = {{0, 0}, {86'399, 0}, {86'400, 86'400}, {-1, -86'400}, {-86'400, -86'400}, {-86'401, -172'800}};
  for (const Row& row : rows) EXPECT_EQ(refund_day_key(row.now), row.key) << row.now;

  RefundJournal j;
  for (const char* state : {"reserved", "dispatching", "complete", "cancelled"}) {
    Reservation r = journal_file_sample(state);
    r.day = 86'400;
    r.usd = 10;
    j.reservations.push_back(r);
  }
  Reservation yesterday = journal_file_sample("complete");
  yesterday.day = 0;
  yesterday.usd = 40;
  j.reservations.push_back(yesterday);
  EXPECT_EQ(day_units_used(j, 86'400), 30);
  EXPECT_EQ(day_units_used(j, 0), 40);
  EXPECT_EQ(day_units_used(j, 172'800), 0);
}

TEST(RefundJournalFile, SatoshiConversion) {
  struct Row {
    double rvn;
    std::optional<std::uint64_t> sats;
    std::string_view error;
  } rows[] = {
      {0.000000005, 1, ""},
      {0.000000004, std::nullopt, kRefundSatsRangeText},
      {1.5, 150'000'000, ""},
      {21'000'000'000.0, 2'100'000'000'000'000'000ULL, ""},
      {std::nextafter(21'000'000'000.0, 1e11), std::nullopt, kRefundAmountCheckText},
      {0, std::nullopt, kRefundAmountCheckText},
      {-1, std::nullopt, kRefundAmountCheckText},
      {std::nan(""), std::nullopt, kRefundAmountCheckText},
      {std::numeric_limits<double>::infinity(), std::nullopt, kRefundAmountCheckText},
  };
  for (const Row& row : rows) {
    auto r = refund_rvn_to_sats(row.rvn);
    if (row.sats) {
      ASSERT_TRUE(r.ok()) << row.rvn;
      EXPECT_EQ(*r, *row.sats) << row.rvn;
    } else {
      EXPECT_EQ(r.message(), row.error) << row.rvn;
    }
  }
}

// A pay-to-key-hash address of the network the node runs.
TEST(RefundJournalFile, PayToPublicKeyHashOfTheNodesNetworkOnly) {
  struct Case {
    const char* conf;
    std::uint8_t p2pkh, p2sh, other_network;
  } cases[] = {{"", 60, 122, 111}, {"regtest=1\n", 111, 196, 60}, {"testnet=1\n", 111, 196, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conf);
    test::TempDir node{"qs-refund-node"};
    test::NodeHome home(node.path());
    std::ofstream(node.path() / "dorod.conf") << c.conf;
    const std::string p2pkh = address_of(c.p2pkh, 7);
    std::string broken = p2pkh;
    broken.back() = broken.back() == 'z' ? 'y' : 'z';
    EXPECT_TRUE(is_p2pkh_address(p2pkh));
    EXPECT_FALSE(is_p2pkh_address(address_of(c.p2sh, 7)));
    EXPECT_FALSE(is_p2pkh_address(broken));
    EXPECT_FALSE(is_p2pkh_address(address_of(c.other_network, 7)));
    EXPECT_FALSE(is_p2pkh_address(""));
  }
}

TEST(RefundJournalFile, LimitsFromRate) {
  struct Row {
    const char* currency;
    std::optional<double> rate;
    double once, day;
  } rows[] = {
      {"KRW", 1400, 40'000, 110'000}, {"KRW", 1350, 30'000, 110'000}, {"KRW", 150, 4'000, 10'000},
      {"CNY", 7.2, 180, 580},         {"EUR", 0.92, 25, 75},          {"GBP", 0.79, 20, 65},
      {"KRW", std::nullopt, 30'000, 100'000}, {"KRW", 0.0, 30'000, 100'000}, {"JPY", std::nullopt, 0, 0},
      {"JPY", std::nan(""), 0, 0},
  };
  for (const Row& row : rows) {
    RefundLimits l = refund_limits_from_rate(row.currency, row.rate);
    EXPECT_EQ(l.once, row.once) << row.currency << " " << row.rate.value_or(-1);
    EXPECT_EQ(l.day, row.day) << row.currency << " " << row.rate.value_or(-1);
    EXPECT_EQ(l.currency, row.currency);
  }
  // Never below one step.
  EXPECT_EQ(nice_limit(1), 5);
  EXPECT_EQ(nice_limit(0.01), 5);
}

TEST(StaffRefundFailureBody, BothOutcomes) {
  EXPECT_EQ(json_write(staff_refund_failure_body({"", std::nullopt})), R"({"error":"","refund_outcome":"unresolved"})");
  EXPECT_EQ(json_write(staff_refund_failure_body({"SENT_UNKNOWN: x", std::nullopt})),
            R"({"error":"SENT_UNKNOWN: x","refund_outcome":"unresolved"})");
  StaffRefundFailure not_sent{"취소", StaffRefundFailure::NotSent{"abc", RefundIntent{"Rorder", "Rto", 5000.5, {}}}};
  EXPECT_EQ(json_write(staff_refund_failure_body(not_sent)),
            R"({"error":"취소","refund_outcome":"not_sent","request_id":"abc",)"
            R"("request":{"order_address":"Rorder","to":"Rto","amount":5000.5,"reason":null}})");
  EXPECT_TRUE(refund_ledger_failure({}).ok());
  EXPECT_EQ(refund_ledger_failure(fail("disk full")).message(), kRefundLedgerFailureText);
}

TEST(ForeignSpends, FilterTable) {
  const Json answer = test::parse(R"({
    "transactions": [
      {"category": "send", "txid": "t1", "time": 100, "address": "Ra", "amount": -1.5},
      {"category": "receive", "txid": "t2", "time": 100, "address": "Rb", "amount": 2},
      {"category": "generate", "txid": "t3", "time": 100, "address": "Rb", "amount": 5},
      {"category": "send", "txid": "ours", "time": 100, "address": "Rc", "amount": -1},
      {"category": "send", "txid": "t4", "time": 99, "address": "Rd", "amount": -1},
      {"category": "send", "time": 100, "amount": "x"},
      {"category": "send", "txid": "t5", "time": 100.5, "address": "Re", "amount": -3},
      {"category": "send", "txid": "pooled", "time": 100, "address": "Ri", "amount": -1, "confirmations": 0},
      {"category": "send", "txid": "refused", "time": 100, "address": "Rj", "amount": -1, "confirmations": 0},
      {"category": "send", "txid": "lost", "time": 100, "address": "Rk", "amount": -1, "confirmations": -2},
      {"category": "send", "txid": "gave-up", "time": 100, "address": "Rl", "amount": -1, "confirmations": 0,
       "abandoned": true},
      {"category": "send", "txid": "mined", "time": 100, "address": "Rm", "amount": -1, "confirmations": 6}
    ],
    "asset_transactions": [
      {"category": "send", "txid": "a1", "time": 200, "destination": "Rf", "amount": 1, "asset_name": "QS.TOKEN!"},
      {"category": "send", "txid": "a2", "time": 200, "destination": "Rg", "amount": 2, "asset_name": ""},
      {"category": "send", "txid": "a3", "time": 200, "destination": "Rh", "amount": 2}
    ]})");
  const std::unordered_set<std::string> mempool{"pooled", "gave-up"};
  auto spends = foreign_spend_entries(answer, {"ours"}, 100, mempool);
  ASSERT_TRUE(spends.ok()) << spends.message();
  EXPECT_EQ(write_record(*spends),
            R"([{"txid":"t1","time":100,"address":"Ra","amount":1.5,"asset":null,"is_owner_token":false},)"
            R"({"txid":"","time":100,"address":null,"amount":null,"asset":null,"is_owner_token":false},)"
            R"({"txid":"pooled","time":100,"address":"Ri","amount":1.0,"asset":null,"is_owner_token":false},)"
            R"({"txid":"mined","time":100,"address":"Rm","amount":1.0,"asset":null,"is_owner_token":false},)"
            R"({"txid":"a1","time":200,"address":"Rf","amount":1.0,"asset":"QS.TOKEN!","is_owner_token":true},)"
            R"({"txid":"a2","time":200,"address":"Rg","amount":2.0,"asset":"","is_owner_token":false},)"
            R"({"txid":"a3","time":200,"address":"Rh","amount":2.0,"asset":null,"is_owner_token":false}])");
  // No time counts as 0: listed only with a cutoff of 0 or less.
  auto all = foreign_spend_entries(answer, {}, 0, mempool);
  EXPECT_EQ(all->size(), 10u);
  EXPECT_EQ(foreign_spend_entries(test::parse(R"({"transactions":[]})"), {}, 0, {}).message(),
            kWalletAssetRecordsUnreadableText);
  EXPECT_EQ(foreign_spend_entries(test::parse(R"({"asset_transactions":[]})"), {}, 0, {}).message(),
            kWalletRecordsUnreadableText);
  struct Row {
    std::int64_t in, out;
  } hours[] = {{-5, 0}, {0, 0}, {24, 24}, {744, 744}, {10'000, 744}};
  for (const Row& h : hours) EXPECT_EQ(foreign_spend_hours(h.in), h.out) << h.in;
}

}  // namespace
}  // namespace qs::refunds
