#pragma once
// The sales ledger: one append-only JSONL file per UTC month in the
// "ledger" folder of the data home, a "sale" line per settled order and a
// "refund" line per refund. Readers go through ledger_rows or ledger_read.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/amounts.h"
#include "base/json.h"
#include "base/result.h"
#include "ledger/ledger_rows.h"

namespace qs::ledger {

inline constexpr std::string_view kMainShop = "본점";

std::filesystem::path ledger_dir();
// "YYYY-MM.jsonl" of the UTC month of `at`.
std::string ledger_month_file(int64_t at);

// Appends the entry as one compact line to its month file (by `at`, 0 when
// not an integer): O_APPEND, the whole line, fdatasync before returning;
// the folder is flushed when the month file is new.
Status ledger_append(const Json& entry);

// The refund line: amount (in the shop's currency) and rvn negated, rate as
// given, the shop's name.
Status ledger_append_refund(std::string_view address, std::string_view txid, double amount,
                            std::string_view currency, Amount rvn, double rate, std::string_view reason,
                            int64_t at);

// The month files that may hold entries of local days in [from, to],
// oldest first; a folder that cannot be listed fails (logged).
Result<std::vector<std::filesystem::path>> ledger_month_paths(int64_t from_ymd, int64_t to_ymd);
// The month (year*12 + month-1) a month file's name stands for, or nothing.
std::optional<int64_t> ledger_file_month(const std::filesystem::path& file);

// The rows of the entries whose local day (at + tz minutes) lies in
// [from, to] and whose shop matches (when given), and a row for each
// damaged line of the scanned months; stable by `at`.
std::vector<LedgerRow> ledger_rows(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min,
                                   const std::optional<std::string>& shop);

// The same rows in the files' order, and the positions that list them
// stable by `at`: for a reader that walks them once, so that rows are not
// moved into order first.
struct LedgerRowsInFileOrder {
  std::vector<LedgerRow> rows;
  std::vector<size_t> by_time;
  // A month file or the folder was there but could not be read (logged): the
  // first such, with the system's reason; its entries are not in `rows`.
  std::string unreadable;
};
LedgerRowsInFileOrder ledger_rows_in_file_order(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min,
                                                const std::optional<std::string>& shop);

// The same rows in the files' order, each handed to take(row, text) and let
// go, with its text (its line, or its compact form when the line is not);
// stops when take returns false (`whole` false then). The texts handed out
// live in `texts`.
struct LedgerTexts {
  std::deque<std::string> texts;
  bool whole = true;
  std::string unreadable;  // as LedgerRowsInFileOrder's
};
LedgerTexts ledger_each_row(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min,
                            const std::optional<std::string>& shop,
                            const std::function<bool(const LedgerRow&, std::string_view)>& take);

// Entries whose local day (at + tz minutes) lies in [from, to] and whose
// shop matches (when given), plus {"kind":"unreadable"} for each damaged
// line of the scanned months; stable by `at`.
std::vector<Json> ledger_read(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min,
                              const std::optional<std::string>& shop);

// The start of a failure of a reading of the month files.
inline constexpr std::string_view kSalesUnreadText = "장부를 읽지 못했습니다: ";

// The first "sale" of the address over the UTC days of [from, to]. Fails
// with the reason when a month file of those days could not be read: no
// one can say then.
Result<std::optional<Json>> find_sale(const std::string& address, int64_t from, int64_t to);

// Day number year*10000 + month*100 + day of a moment shifted by minutes.
int64_t local_ymd(int64_t unix_seconds, int64_t tz_offset_min);
// An entry's shop: its trimmed `shop` text, "본점" when missing or blank.
std::string entry_shop(const Json& entry);

}  // namespace qs::ledger
