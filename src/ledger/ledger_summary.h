#pragma once
// Read-only views of the sales ledger: the period summary, recent sales by
// address, and whether an order's sale is booked.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::ledger {

enum class RowKind : uint8_t { other, sale, refund, unreadable };

// One element of a row's `items` array; an element that is not an object
// keeps these defaults.
struct RowItem {
  std::optional<std::string> name;  // a text `name`
  double qty = 1.0;                 // any number
  double amount = 0.0;              // its `price` (any number, else 0) times qty
};

// A stored line as the period's views read it (ledger_rows.h reads it). The
// members are read as the shared member readers read them
// (records/json_members.h): a whole `at` in 64 bits, texts only as texts,
// any number as a double.
struct LedgerRow {
  std::string text;               // compact, byte for byte json_write of the line's value
  RowKind kind = RowKind::other;  // from a text `kind`
  int64_t at = 0;
  std::optional<std::string> address;
  std::optional<std::string> currency;
  std::optional<std::string> shop;
  std::optional<double> amount;  // in the shop's currency
  Amount rvn;                    // any number, rounded half away from zero; 0 past the supply
  bool rate_unstable = false;    // `rate_unstable` is true
  std::vector<RowItem> items;    // the elements of an `items` array
};

// One item name's count and takings over the period.
struct LedgerItemTotal {
  std::string name;
  double qty = 0;
  double amount = 0;
};
const RecordForm<LedgerItemTotal>& record_form(Tag<LedgerItemTotal>);

// One local day's takings, in the shop's currency and in RVN.
struct LedgerDayTotal {
  int64_t date = 0;  // yyyymmdd
  double amount = 0;
  Amount rvn;
};
const RecordForm<LedgerDayTotal>& record_form(Tag<LedgerDayTotal>);

// The period summary; `rows` are the ledger's lines as stored.
struct LedgerRange {
  int64_t from = 0;
  int64_t to = 0;
  std::optional<std::string> shop;
  std::vector<Json> rows;
  int64_t sales = 0;
  int64_t refunds = 0;
  double total = 0;
  Amount total_rvn;
  std::string currency;
  std::vector<LedgerItemTotal> by_item;
  std::vector<LedgerDayTotal> by_day;
  bool mixed_currency = false;
  int64_t unstable_rows = 0;
  int64_t unreadable_rows = 0;
  std::string note;
};
const RecordForm<LedgerRange>& record_form(Tag<LedgerRange>);

// RVN sums are whole satoshi: a row's `rvn` counts rounded half away from
// zero, and one that is not an amount counts as 0.
LedgerRange ledger_range(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min, const std::optional<std::string>& shop);

// The same summary as ledger_range's record, written as compact JSON text
// byte for byte as json_write(record_json(...)) writes it; the rows are the
// stored lines' values, written without being read into values first.
// Fails with the reason when a month file of the days could not be read: a
// sum without it would look whole.
Result<std::string> ledger_range_text(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min,
                                      const std::optional<std::string>& shop);

// The latest sale of each address over the fifteen UTC days ending today,
// as one reading of the ledger saw them.
class RecentSales {
 public:
  // The address's sale line as its value, or nothing.
  std::optional<Json> sale_of(std::string_view address) const;
  // Address -> its sale, addresses in the order they first sold.
  Json by_address() const;

 private:
  friend class RecentSalesBuilder;
  // A line's place in time order: by `at`, then the month file, then the
  // place in the file.
  struct Place {
    int64_t at = 0;
    int64_t month = 0;
    uint64_t offset = 0;
    auto operator<=>(const Place&) const = default;
  };
  struct Sale {
    std::string_view address;  // in texts_
    std::string_view line;
    Place first;   // its first sale
    Place latest;  // the sale kept
  };
  const Sale* find(std::string_view address) const;
  // The texts the sales point into: those of the reading it was built
  // from, then those of later steps, so that a step copies none of them.
  std::shared_ptr<const std::vector<std::shared_ptr<const std::string>>> texts_;
  std::vector<std::shared_ptr<const std::string>> new_texts_;
  std::shared_ptr<const std::vector<Sale>> sales_;  // by address
  std::vector<Sale> changed_;                       // by address; in place of those in sales_
};

// The recent sales at `now`. The reading is kept while the day stays; a
// poll after lines were appended to the month files reads only those
// lines (GrowingFile), so the phones' polling costs about the same however
// long the ledger has grown, and reads no line while nothing was booked.
// Fails with the reason when a month file or the folder could not be read:
// an answer without its sales would say of a paid order that it sold nothing.
Result<std::shared_ptr<const RecentSales>> recent_sales(int64_t now);

// A "sale" of the address over the UTC days from two days before `at` to
// two days after it. Fails with the reason when a month file of those days
// could not be read: no one can say then.
Result<bool> ledger_has_sale(const std::string& address, int64_t at);

// Address -> its last "sale" entry, addresses in order of first sale.
Json sales_by_address(std::vector<Json> entries);

}  // namespace qs::ledger
