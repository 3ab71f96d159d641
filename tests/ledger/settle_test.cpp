/*
 * Records quotes as pending, settles them through settle_sale or ledger_sweep, and reads the
 * ledger and the pending book back from disk. A settle appends the sale line first and removes the
 * quote second, so an interruption leaves the sale owed instead of lost. A later settle or sweep
 * of the same address finds the line already booked and only finishes the removal. The failure,
 * kill and thread cases each break into that order and then count one sale per address.
 */
#include "ledger/settle.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "cut_appends.h"
#include "ledger/ledger_book.h"
#include "ledger/pending_quotes.h"
#include "ledger_home.h"
#include "records/json_members.h"
#include "support/answer_json.h"
#include "support/failing_opens.h"

namespace qs::ledger::test {
namespace {

class Settling : public LedgerHome {
 protected:
  // Clears the pause hook, so that one set by a case cannot run inside a later case's settle.
  void TearDown() override { set_settle_pause_for_tests(nullptr); }

  // Only rvn varies, and it is the sum the sweep measures payments against. The default fits the
  // other figures: 2 x 4500 = 9000 KRW, and 9000 / 450 = 20 RVN.
  static Json quote(double rvn) {
    return Json{{"amount", 9000}, {"currency", "KRW"}, {"rvn", rvn}, {"rate", 450.0},
                {"sources", {"upbit"}}, {"unstable", false}};
  }
  // A failed ASSERT_TRUE here returns from this helper only; the calling test is marked failed but
  // goes on.
  void record(const std::string& addr, int64_t at, double rvn = 20.0) {
    ASSERT_TRUE(record_pending_quote(addr, parse(R"([{"name":"Latte","qty":2,"price":4500}])"), quote(rvn), at,
                                     std::nullopt));
  }
  // Filters on the address alone, not on the kind, so any ledger row carrying the address counts,
  // whatever its month.
  std::vector<Json> sales_of(const std::string& addr) {
    std::vector<Json> out;
    for (Json& r : ledger_read(19700101, 29991231, 0, std::nullopt))
      if (member_text_is(r, "address", addr)) out.push_back(std::move(r));
    return out;
  }
  // Loads from disk on each call, so it shows what a restarted process would see.
  Json pending() { return load_pending_book().value; }
};

// Midnight UTC on 10 March 2024. It lies far from both month ends, so the cases that settle around
// it write to 2024-03.jsonl.
constexpr int64_t kT = 1710028800;

// A payment check answering one fixed list of payments for every address.
PaymentCheck paying(Json payments, std::vector<std::string>* asked = nullptr) {
  // The payments are copied into the check, but asked is a bare pointer, so its vector must
  // outlive the check. The address is noted before the answer, which makes the vector the order of
  // asking.
  return [payments, asked](const std::string& address, uint32_t) -> Result<Json> {
    if (asked) asked->push_back(address);
    return Json{{"payments", payments}};
  };
}

TEST_F(Settling, SaleLineCarriesTheQuoteFigures) {
  record("RA", kT - 60);
  const Settled s = settle_sale("RA", "tx1", kT, 3).value();
  ASSERT_TRUE(s.sale);
  // Compares the whole line, so member order counts too. The quote's unstable is written as
  // rate_unstable, the absent table as null, and quoted_at is kT - 60 = 1710028740.
  EXPECT_EQ(content("ledger/2024-03.jsonl"),
            R"({"kind":"sale","at":1710028800,"address":"RA","txid":"tx1","items":[{"name":"Latte","qty":2,"price":4500}],)"
            R"("amount":9000,"currency":"KRW","rvn":20.0,"rate":450.0,"sources":["upbit"],"rate_unstable":false,)"
            R"("rate_direct":null,"table":null,"shop":"본점","quoted_at":1710028740,"confirmations":3})"
            "\n");
  EXPECT_EQ(pending(), Json::object());
  // The quote is handed back to the caller although the book no longer holds it.
  EXPECT_EQ((*s.quote)["items"][0]["name"], "Latte");
}

TEST_F(Settling, SecondSettleAndUnknownAddressWriteNothing) {
  record("RA", kT);
  ASSERT_TRUE(settle_sale("RA", "tx1", kT, 1).value().sale);
  // Taken after the first settle, so the comparison below shows that none of the later calls adds
  // a change.
  const std::string changes = content(std::string(kPendingChangesFile));
  // Settled before: the booked sale is found, and nothing is written.
  const Settled again = settle_sale("RA", "tx2", kT + 60, 1).value();
  ASSERT_TRUE(again.sale);
  // The booked sale is found by its address: tx2 is ignored and the first txid stays.
  EXPECT_EQ((*again.sale)["txid"], "tx1");
  EXPECT_FALSE(again.appended);
  EXPECT_FALSE(again.quote);
  // An address without quote or sale is a success with both parts empty, not an error; value()
  // relies on that.
  EXPECT_FALSE(settle_sale("RZ", "tx", kT, 1).value().sale);
  EXPECT_FALSE(settle_sale("RZ", "tx", kT, 1).value().quote);
  EXPECT_EQ(content(std::string(kPendingChangesFile)), changes);
  // Recording and settling went through the changes file alone, and the book file was never
  // created.
  EXPECT_FALSE(exists("pending.json"));
  EXPECT_EQ(sales_of("RA").size(), 1u);
}

TEST_F(Settling, RemovalMovesTheLastQuoteIntoThePlace) {
  for (const char* a : {"R1", "R2", "R3", "R4"}) record(a, kT);
  // An empty txid and zero confirmations still book a sale.
  ASSERT_TRUE(settle_sale("R2", "", kT, 0).value().sale);
  std::vector<std::string> keys;
  // Held in a variable because each pending() call returns a new object, and begin and end must
  // come from the same one.
  const Json book = pending();
  for (auto it = book.begin(); it != book.end(); ++it) keys.push_back(it.key());
  // The last entry fills the gap and the rest do not shift: R1 R2 R3 R4 without R2 becomes R1 R4
  // R3. Code that walks the book cannot count on recording order after a removal.
  EXPECT_EQ(keys, (std::vector<std::string>{"R1", "R4", "R3"}));
}

TEST_F(Settling, FailedAppendKeepsTheQuoteForALaterSweep) {
  record("RA", kT);
  // A plain file under the folder's name makes the append fail before any line exists.
  put("ledger", "a file where the folder belongs");
  const auto failed = settle_sale("RA", "tx1", kT, 1);
  ASSERT_FALSE(failed);  // owed: the caller settles again
  EXPECT_TRUE(failed.message().starts_with("판매를 장부에 적지 못했습니다: ")) << failed.message();
  EXPECT_TRUE(pending().contains("RA"));

  std::filesystem::remove(path("ledger"));
  const Json report = qs::test::answer_json(
      ledger_sweep(1, paying(parse(R"([{"txid":"tx1","amount":20.0,"settled":true,"confirmations":4}])"))).value());
  EXPECT_EQ(json_write(report), R"({"settled":1,"waiting":0,"left":0})");
  ASSERT_EQ(sales_of("RA").size(), 1u);
  // The 4 comes from the payment the sweep saw, not from the failed attempt, which passed 1.
  EXPECT_EQ(sales_of("RA")[0]["confirmations"], 4);
}

// A book or a month of the ledger that cannot be opened (no descriptor
// free) is neither empty nor damaged: nothing is booked, written or moved
// aside, and the same settle books the sale once the file opens again.
TEST_F(Settling, AFileThatCannotBeOpenedBooksNothingUntilItCan) {
  const std::string month = "2024-03.jsonl";
  for (const std::string& file : {std::string("pending.json"), std::string(kPendingChangesFile), month}) {
    SCOPED_TRACE(file);
    // The round before booked RA, so the ledger and both book files are cleared to give each
    // blocked file the same start.
    std::filesystem::remove_all(path("ledger"));
    for (const char* f : {"pending.json", "pending-changes.jsonl"}) std::filesystem::remove(path(f));
    // RA stands in the book file and RB in the changes file, so reading just one of them would
    // lose a quote.
    put("pending.json", R"({"RA":{"address":"RA","items":[],"rvn":20.0,"quoted_at":1710028740}})");
    record("RB", kT);  // a change that follows it
    std::filesystem::create_directories(path("ledger"));
    // An earlier line gives the month something to lose. The settle has to read the month to learn
    // whether RA is already booked, so a month that cannot be opened must stop it.
    put("ledger/" + month, R"({"kind":"sale","at":1710028000,"address":"RX","txid":"tx0"})"
                           "\n");
    const auto names = [&] {
      std::vector<std::string> out;
      for (const auto& e : std::filesystem::recursive_directory_iterator(home_.path()))
        out.push_back(e.path().lexically_relative(home_.path()).string());
      // Directory iteration has no fixed order, so the names are sorted before they are compared.
      std::sort(out.begin(), out.end());
      return out;
    };
    const std::vector<std::string> before_names = names();
    const std::string book = content("pending.json"), changes = content(std::string(kPendingChangesFile)),
                      ledger = content("ledger/" + month);
    {
      // Opens of the named file fail until this block ends, and the retry below then runs with the
      // file readable.
      qs::test::FailingOpens full({file});
      const auto settled = settle_sale("RA", "tx1", kT, 1);
      ASSERT_FALSE(settled);
      EXPECT_NE(settled.message().find(os_error_text(EMFILE)), std::string::npos) << settled.message();
      // Recording, sweeping and listing are checked only when one of the pending book's two files
      // is the blocked one.
      if (file != month) {
        const auto recorded = record_pending_quote("RC", Json::array(), quote(5), kT, std::nullopt);
        ASSERT_FALSE(recorded);
        EXPECT_NE(recorded.message().find(os_error_text(EMFILE)), std::string::npos) << recorded.message();
        EXPECT_FALSE(ledger_sweep(1, paying(Json::array())));
        EXPECT_FALSE(ledger_pending());
      }
      // Without this the round could pass although the blocked file was never opened.
      EXPECT_GT(full.failed(), 0);
      EXPECT_EQ(content("pending.json"), book);
      EXPECT_EQ(content(std::string(kPendingChangesFile)), changes);
      EXPECT_EQ(content("ledger/" + month), ledger);
      EXPECT_EQ(names(), before_names);  // nothing moved aside, nothing new
    }
    const Settled settled = settle_sale("RA", "tx1", kT, 1).value();
    ASSERT_TRUE(settled.sale);
    EXPECT_TRUE(settled.appended);
    EXPECT_EQ(sales_of("RA").size(), 1u);
    EXPECT_FALSE(pending().contains("RA"));
    EXPECT_TRUE(pending().contains("RB"));
  }
}

TEST_F(Settling, FailedSaveLeavesTheQuoteAndTheNextCallOnlyRemovesIt) {
  // Root ignores the permission bits, so the failure this case needs would not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  record("RA", kT);
  const auto changes = path(std::string(kPendingChangesFile));
  // The changes file stays readable, so the quote is found and the sale is booked, but the removal
  // cannot be written.
  std::filesystem::permissions(changes, std::filesystem::perms::owner_read);
  const Settled first = settle_sale("RA", "tx1", kT, 1).value();
  EXPECT_TRUE(first.sale);
  EXPECT_TRUE(pending().contains("RA"));
  std::filesystem::permissions(changes, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The second call keeps tx1 and its line and drops tx2; its only effect is the removal.
  const Settled second = settle_sale("RA", "tx2", kT + 600, 2).value();
  ASSERT_TRUE(second.sale);
  EXPECT_EQ((*second.sale)["txid"], "tx1");
  EXPECT_FALSE(pending().contains("RA"));
  EXPECT_EQ(sales_of("RA").size(), 1u);
}

TEST_F(Settling, KillBetweenAppendAndSaveStillGivesOneSale) {
  record("RA", kT);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The hook runs after the append and before the removal. Exit code 7 tells that point from a
    // settle that ran to its end, which exits with 0. _exit also keeps the child from running the
    // test program's own exit handlers.
    set_settle_pause_for_tests([] { ::_exit(7); });
    (void)settle_sale("RA", "tx1", kT, 1);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 7);
  // The child shares no memory with the parent after the fork, so what is seen here came through
  // the files.
  EXPECT_TRUE(pending().contains("RA"));
  EXPECT_EQ(sales_of("RA").size(), 1u);

  // After the restart the sweep finds the booked sale and only drops the quote.
  const Json report =
      qs::test::answer_json(ledger_sweep(1, paying(parse(R"([{"txid":"tx1","amount":20,"settled":true}])"))).value());
  // A quote whose sale was already booked still counts as settled.
  EXPECT_EQ(report["settled"], 1);
  EXPECT_EQ(pending(), Json::object());
  EXPECT_EQ(sales_of("RA").size(), 1u);
}

TEST_F(Settling, PaymentPassAndSweepAtOnceGiveOneSale) {
  for (int round = 0; round < 20; ++round) {
    // A new address each round repeats the race without finding the sale of an earlier round.
    const std::string addr = "RR" + std::to_string(round);
    record(addr, kT);
    std::atomic<int> sales{0};
    std::thread pass([&] { sales += settle_sale(addr, "txp", kT, 1).value().sale ? 1 : 0; });
    std::thread sweep([&] {
      sales += static_cast<int>(
          ledger_sweep(0, paying(parse(R"([{"txid":"txs","amount":20,"settled":true}])"))).value().settled);
    });
    pass.join();
    sweep.join();
    // Either thread may win, so the txid is left open; only the number of lines is fixed.
    EXPECT_EQ(sales_of(addr).size(), 1u) << addr;
  }
}

TEST_F(Settling, QuoteRecordedDuringSettlesIsNeitherLostNorRevived) {
  std::vector<std::string> addrs;
  for (int i = 0; i < 30; ++i) addrs.push_back("RQ" + std::to_string(i));
  // Even addresses are pending before the threads start, odd ones arrive while the even ones are
  // settled. Both threads only read addrs, so it needs no lock.
  for (int i = 0; i < 30; i += 2) record(addrs[i], kT);
  std::thread settler([&] {
    for (int i = 0; i < 30; i += 2) (void)settle_sale(addrs[i], "tx", kT, 1);
  });
  std::thread recorder([&] {
    for (int i = 1; i < 30; i += 2) record(addrs[i], kT);
  });
  settler.join();
  recorder.join();
  const Json book = pending();
  // A missing odd address would be a new quote lost to a settle's write; a present even one would
  // be a settled quote brought back by a recording.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(book.contains(addrs[i]), i % 2 == 1) << addrs[i];
}

TEST_F(Settling, SweepChecksTheFirstFiveAndCountsTheRest) {
  for (int i = 0; i < 7; ++i) record("RS" + std::to_string(i), kT);
  std::vector<std::string> asked;
  const Json report = qs::test::answer_json(ledger_sweep(1, paying(Json::array(), &asked)).value());
  // Of seven quotes five are asked about and stay waiting as unpaid, and the other two are left
  // for another sweep.
  EXPECT_EQ(json_write(report), R"({"settled":0,"waiting":5,"left":2})");
  EXPECT_EQ(asked, (std::vector<std::string>{"RS0", "RS1", "RS2", "RS3", "RS4"}));
}

TEST_F(Settling, SweepDecidesByTheSettledPaymentsSum) {
  struct Case {
    const char* name;
    const char* payments;
    bool settles;
    std::string txid;
    int64_t confirmations;
  };
  // The quote is 20 RVN: 19.9 is too little, 19.999999995 is 0.000000005 short and passes, and 10
  // + 10 adds up. The first settled payment gives both txid and confirmations. Confirmations that
  // are missing or written as 3.0 are booked as 0, a txid that is not text as empty, and settled
  // must be a real boolean.
  const Case cases[] = {
      {"short", R"([{"txid":"a","amount":19.9,"settled":true}])", false, "", 0},
      {"within the tolerance", R"([{"txid":"a","amount":19.999999995,"settled":true}])", true, "a", 0},
      {"two settled add up", R"([{"txid":"a","amount":10,"settled":true,"confirmations":2},{"txid":"b","amount":10,"settled":true}])",
       true, "a", 2},
      {"first settled gives the txid", R"([{"txid":"u","amount":20,"settled":false},{"txid":"s","amount":20,"settled":true,"confirmations":3.0}])",
       true, "s", 0},
      {"unsettled only", R"([{"txid":"u","amount":50,"settled":false}])", false, "", 0},
      {"settled as text", R"([{"txid":"u","amount":50,"settled":"true"}])", false, "", 0},
      {"no text txid", R"([{"txid":5,"amount":20,"settled":true}])", true, "", 0},
  };
  for (const Case& c : cases) {
    // RP is used again in each case, so a sale left from the case before would be found as already
    // booked.
    std::filesystem::remove_all(path("ledger"));
    std::filesystem::remove(path("pending.json"));
    std::filesystem::remove(path(std::string(kPendingChangesFile)));
    record("RP", kT);
    const Json report = qs::test::answer_json(ledger_sweep(1, paying(parse(c.payments))).value());
    EXPECT_EQ(report["settled"], c.settles ? 1 : 0) << c.name;
    EXPECT_EQ(report["waiting"], c.settles ? 0 : 1) << c.name;
    const auto sales = sales_of("RP");
    ASSERT_EQ(sales.size(), c.settles ? 1u : 0u) << c.name;
    if (c.settles) {
      EXPECT_EQ(sales[0]["txid"], c.txid) << c.name;
      EXPECT_EQ(sales[0]["confirmations"], c.confirmations) << c.name;
    }
  }
}

TEST_F(Settling, SweepCountsFailedChecksAsWaitingAndADamagedBookAsNothing) {
  record("RA", kT);
  record("RB", kT);
  // RA's check fails outright, while RB's succeeds with payments that are not a list; both quotes
  // must stay waiting.
  const PaymentCheck failing = [](const std::string& a, uint32_t) -> Result<Json> {
    if (a == "RA") return fail("노드에 연결하지 못했습니다");
    return Json{{"payments", "none"}};
  };
  EXPECT_EQ(write_record(ledger_sweep(1, failing).value()), R"({"settled":0,"waiting":2,"left":0})");
  EXPECT_EQ(write_record(ledger_sweep(1, nullptr).value()), R"({"settled":0,"waiting":2,"left":0})");
  // Valid JSON but not an object. The two quotes recorded before are then not used either, so even
  // a full payment settles nothing.
  put("pending.json", "[1,2]");
  EXPECT_EQ(write_record(ledger_sweep(1, paying(parse(R"([{"amount":20,"settled":true}])"))).value()),
            R"({"settled":0,"waiting":0,"left":0})");
  EXPECT_FALSE(settle_sale("RA", "", kT, 0).value().quote);
}

// A disk full halfway through a sale's line: the line is taken back, the
// sale stays owed (its quote pending), the next order's sale lands on a
// line of its own and the retry books the first; every line reads.
TEST_F(Settling, ASaleCutShortByAFullDiskStaysOwedAndLandsWholeOnItsRetry) {
  record("RC", kT - 120);
  record("RA", kT - 60);
  record("RB", kT - 30);
  ASSERT_TRUE(settle_sale("RC", "txc", kT, 1));
  const std::string before = content("ledger/2024-03.jsonl");
  {
    // 230 bytes is less than one whole sale line, so the append is cut inside it; the single
    // refusal leaves later appends working.
    FullDiskAppends full({.lands = 230, .refusals = 1});
    EXPECT_FALSE(settle_sale("RA", "txa", kT, 1));
  }
  EXPECT_EQ(content("ledger/2024-03.jsonl"), before);
  EXPECT_TRUE(pending().contains("RA"));
  // RB goes before the retry, since a leftover piece of RA's line would run into this one and
  // spoil both.
  ASSERT_TRUE(settle_sale("RB", "txb", kT + 1, 1));
  ASSERT_TRUE(settle_sale("RA", "txa", kT + 2, 1));
  for (const Json& row : ledger_read(19700101, 29991231, 0, std::nullopt))
    EXPECT_EQ(member_text(row, "kind"), "sale") << json_write(row);
  for (const char* addr : {"RA", "RB", "RC"}) EXPECT_EQ(sales_of(addr).size(), 1u) << addr;
  EXPECT_EQ(pending(), Json::object());
}

// A crash cut the ledger's last line: the next sale starts a line of its
// own, and only the cut part reads as unreadable.
TEST_F(Settling, ASaleAfterALineACrashCutIsFound) {
  // The second line ends inside a member name and has no newline, so a plain append would join the
  // new sale to it.
  put("ledger/2024-03.jsonl", R"({"kind":"sale","at":1710028000,"address":"RO","txid":"t0"})"
                              "\n"
                              R"({"kind":"sale","at":1710028100,"address":"RX","it)");
  record("RA", kT - 60);
  ASSERT_TRUE(settle_sale("RA", "txa", kT, 1));
  EXPECT_EQ(sales_of("RA").size(), 1u);
  EXPECT_EQ(sales_of("RO").size(), 1u);
  std::vector<std::string> kinds;
  for (const Json& row : ledger_read(19700101, 29991231, 0, std::nullopt)) kinds.emplace_back(member_text(row, "kind"));
  // In the file the cut line stands between the two sales, yet it is read first, so rows do not
  // come back in file order.
  EXPECT_EQ(kinds, (std::vector<std::string>{"unreadable", "sale", "sale"}));
}

}  // namespace
}  // namespace qs::ledger::test
