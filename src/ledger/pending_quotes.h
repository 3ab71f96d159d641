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

// The changes since "pending.json" was last written whole, one JSON line
// each: first {"follows": mark of the pending.json bytes they apply to},
// then {"add": quote} or {"take": address}. Reading applies them in order
// to the book they follow (changes that follow other bytes were folded in
// already); once they outgrow the book it is written whole with them and
// they go. So an order writes about its own size, not the whole book.
inline constexpr std::string_view kPendingChangesFile = "pending-changes.jsonl";

// Any parsed value as it is, with its changes (a value that is not an
// object is a damaged book to the callers); missing or unparsable: {}. A
// book or changes file that could not be read: no value and the system's
// reason (logged), never taken for an empty book.
BookFile load_pending_book();

// Files the quote's figures under the address and drops entries quoted more
// than a day before this one. "pending.json 이 손상되었습니다" when the book
// holds JSON that is not an object; the reading's failure, writing nothing,
// when it could not be read.
Status record_pending_quote(std::string_view address, const Json& items, const Json& quote, int64_t quoted_at,
                            const std::optional<std::string>& table);
// Takes the address's quote out of the book (take_book_entry's order); the
// caller holds settle_lock. Fails, writing nothing, when it could not be read.
Status drop_pending_quote(const std::string& address);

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
// Fails with the reason when the book could not be read.
Result<LedgerPending> ledger_pending();

// Takes the address's entry out of the object, the last entry moving into
// its place; nothing when there is none.
std::optional<Json> take_book_entry(Json& book, const std::string& address);

}  // namespace qs::ledger
