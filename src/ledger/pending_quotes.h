#pragma once
// The pending quote book "pending.json": the price quote of every unpaid
// till order, filed under its payment address, until the sale is settled.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "ledger/book_files.h"

namespace qs::ledger {

// Held around every change of the pending book and each settling, so that
// a quote recorded during a settle is neither lost nor brought back.
std::mutex& settle_lock();

// Any parsed value as it is (a value that is not an object is a damaged
// book to the callers); missing, unreadable or unparsable: {}.
BookFile load_pending_book();
Status save_pending_book(const Json& book, bool damaged = false);

// Files the quote's figures under the address and drops entries quoted more
// than a day before this one. "pending.json 이 손상되었습니다" when the book
// holds JSON that is not an object.
Status record_pending_quote(std::string_view address, const Json& items, const Json& quote, int64_t quoted_at,
                            const std::optional<std::string>& table);

// The whole book as address -> quote; empty when it is not an object.
std::map<std::string, Json> pending_quotes_by_address();

// shop.json's trimmed `name`, "본점" when missing or blank.
std::string shop_display_name();

// The quotes in book order, each object with `shop` filled, as stored.
struct LedgerPending {
  uint64_t count = 0;
  std::vector<Json> orders;
};
const RecordForm<LedgerPending>& record_form(Tag<LedgerPending>);
LedgerPending ledger_pending();

// Takes the address's entry out of the object, the last entry moving into
// its place; nothing when there is none.
std::optional<Json> take_book_entry(Json& book, const std::string& address);

}  // namespace qs::ledger
