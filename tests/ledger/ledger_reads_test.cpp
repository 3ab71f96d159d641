// The ledger's and the pending book's readers under the three outcomes of
// their reads, on the real files: a month or a book that could not be read
// is never taken for an empty one (a sale booked twice, a quote lost), and
// is never written over.
#include <functional>
#include <string>
#include <vector>

#include "ledger/ledger_book.h"
#include "ledger/ledger_summary.h"
#include "ledger/pending_quotes.h"
#include "ledger/settle.h"
#include "ledger_home.h"
#include "support/read_outcomes.h"

namespace qs::ledger::test {
namespace reads {

using qs::test::ReadOutcome;

constexpr int64_t kMar10 = 1710028800;  // 2024-03-10 00:00 UTC
const char* kMonth = "ledger/2024-03.jsonl";

class LedgerReads : public LedgerHome {
 protected:
  struct Row {
    const char* reader;
    std::function<std::string()> setup;  // lays down the records; the one the row is about
    std::function<std::string()> call;
    std::string when_read, when_missing, when_unreadable;
  };

  void run(const std::vector<Row>& rows) {
    for (const Row& row : rows)
      for (ReadOutcome outcome : qs::test::kReadOutcomes) {
        SCOPED_TRACE(std::string(row.reader) + ", " + std::string(qs::test::read_outcome_name(outcome)));
        std::filesystem::remove_all(home_.path());
        std::filesystem::create_directories(home_.path());
        const std::string record = row.setup();
        qs::test::RecordRead read(path(record), outcome);
        const std::string answer = row.call();
        EXPECT_EQ(answer, outcome == ReadOutcome::read      ? row.when_read
                          : outcome == ReadOutcome::missing ? row.when_missing
                                                            : row.when_unreadable);
        EXPECT_TRUE(!qs::test::unreadable(outcome) || read.left_as_it_was()) << "an unreadable record was written over";
      }
  }

  // A quote of 6.5 RVN for the address, quoted at kMar10.
  static Json quote(const std::string& address) {
    return parse(
        R"({"address":")" + address +
        R"(","items":[{"name":"Tea","price":3000}],"krw":3000,"currency":"KRW","rvn":6.5,"quoted_at":1710028800})");
  }
  std::string pending_book(const std::vector<std::string>& addresses) {
    Json book = Json::object();
    for (const std::string& a : addresses) book[a] = quote(a);
    put("pending.json", json_write(book));
    return "pending.json";
  }
  std::string month_with_sale(const std::string& address) {
    EXPECT_TRUE(ledger_append(parse(R"({"kind":"sale","at":1710030000,"address":")" + address + R"(","rvn":6.5})")));
    return kMonth;
  }
  // The sales the month holds now, as the file reads once the faults are gone.
  int sales_in_month() {
    int n = 0;
    const std::string text = content(kMonth);
    for (size_t at = text.find("\"kind\":\"sale\""); at != std::string::npos;
         at = text.find("\"kind\":\"sale\"", at + 1))
      ++n;
    return n;
  }
  static std::string settled(const std::string& address) {
    auto s = settle_sale(address, std::string(64, 'e'), kMar10 + 3600, 1);
    if (!s) return "owed";
    if (!s->sale) return "nothing";
    return s->appended ? "booked" : "booked before";
  }
  static std::string pending_count() {
    auto p = ledger_pending();
    return p ? std::to_string(p->count) + " pending" : "unknown";
  }
};

TEST_F(LedgerReads, TheMonthsOfTheLedger) {
  run({
      // A sale already in the ledger is never booked again; a month that
      // could not be read leaves the sale owed, and its quote kept.
      {"the month at a settle",
       [&] {
         pending_book({"RS"});
         return month_with_sale("RS");
       },
       [&] {
         const std::string answer = settled("RS");
         return answer + ", " + pending_count();
       },
       "booked before, 0 pending", "booked, 0 pending", "owed, 1 pending"},
      {"the month a sale is looked for in", [&] { return month_with_sale("RS"); },
       [] {
         auto found = find_sale("RS", kMar10, kMar10 + 86'400);
         if (!found) return std::string("unknown");
         return std::string(*found ? "found" : "none");
       },
       "found", "none", "unknown"},
      {"the month asked whether it holds a sale", [&] { return month_with_sale("RS"); },
       [] {
         auto has = ledger_has_sale("RS", kMar10);
         return !has ? std::string("unknown") : *has ? "yes" : "no";
       },
       "yes", "no", "unknown"},
      {"the month of the recent sales", [&] { return month_with_sale("RS"); },
       [] {
         auto recent = recent_sales(kMar10 + 3600);
         return recent ? std::to_string((*recent)->by_address().size()) + " sales" : std::string("unknown");
       },
       "1 sales", "0 sales", "unknown"},
      {"the month of a range", [&] { return month_with_sale("RS"); },
       [] {
         auto text = ledger_range_text(20240301, 20240331, 0, std::nullopt);
         return text ? std::to_string(parse(*text)["sales"].get<int>()) + " sales" : std::string("unknown");
       },
       "1 sales", "0 sales", "unknown"},
      {"the month of the rows in file order", [&] { return month_with_sale("RS"); },
       [] {
         const LedgerRowsInFileOrder rows = ledger_rows_in_file_order(20240301, 20240331, 0, std::nullopt);
         return std::to_string(rows.rows.size()) + " rows" + (rows.unreadable.empty() ? "" : ", unread");
       },
       "1 rows", "0 rows", "0 rows, unread"},
  });
}

TEST_F(LedgerReads, ThePendingBookAndItsChanges) {
  const PaymentCheck paid = [](const std::string&, uint32_t) -> Result<Json> {
    return parse(R"({"payments":[{"settled":true,"amount":6.5,"txid":")" + std::string(64, 'e') +
                 R"(","confirmations":1}]})");
  };
  auto swept = [paid] {
    auto s = ledger_sweep(1, paid);
    return s ? std::to_string(s->settled) + " settled" : std::string("unknown");
  };
  run({
      {"the book listed", [&] { return pending_book({"RA"}); }, [] { return pending_count(); }, "1 pending",
       "0 pending", "unknown"},
      // A quote recorded into a book that could not be read would replace
      // every quote it holds.
      {"the book a quote goes into", [&] { return pending_book({"RA"}); },
       [] {
         const Status s = record_pending_quote("RB", Json::array(), parse(R"({"amount":1,"rvn":1})"), kMar10, {});
         return std::string(s ? "recorded" : "refused") + ", " + pending_count();
       },
       "recorded, 2 pending", "recorded, 1 pending", "refused, unknown"},
      {"the book a quote leaves",
       [&] {
         return pending_book({"RA", "RB"});
       },
       [] {
         std::lock_guard lock(settle_lock());
         const std::string answer = drop_pending_quote("RA") ? "dropped" : "refused";
         return answer + ", " + pending_count();
       },
       "dropped, 1 pending", "dropped, 0 pending", "refused, unknown"},
      // A paid order's quote becomes its sale; none found, nothing is booked;
      // a book that could not be read leaves the sale owed.
      {"the book at a settle", [&] { return pending_book({"RA"}); },
       [&] {
         const std::string answer = settled("RA");
         return answer + ", " + std::to_string(sales_in_month()) + " in the ledger";
       },
       "booked, 1 in the ledger", "nothing, 0 in the ledger", "owed, 0 in the ledger"},
      {"the book swept", [&] { return pending_book({"RA"}); }, swept, "1 settled", "0 settled", "unknown"},
      // The changes since the book was written whole (here the whole book:
      // no pending.json yet) are as much the book as its file.
      {"the changes listed",
       [] {
         EXPECT_TRUE(record_pending_quote("RA", Json::array(), parse(R"({"amount":1,"rvn":1})"), kMar10, {}));
         return std::string(kPendingChangesFile);
       },
       [] { return pending_count(); }, "1 pending", "0 pending", "unknown"},
      {"the changes a quote goes after",
       [] {
         EXPECT_TRUE(record_pending_quote("RA", Json::array(), parse(R"({"amount":1,"rvn":1})"), kMar10, {}));
         return std::string(kPendingChangesFile);
       },
       [] {
         const Status s = record_pending_quote("RB", Json::array(), parse(R"({"amount":1,"rvn":1})"), kMar10, {});
         return std::string(s ? "recorded" : "refused") + ", " + pending_count();
       },
       "recorded, 2 pending", "recorded, 1 pending", "refused, unknown"},
  });
}

}  // namespace reads
}  // namespace qs::ledger::test
