#pragma once
// The books of a till order: its price quote in the pending book, and once
// paid its sale in the ledger, its booking marked, its tickets and its
// group-buy lines. A step that cannot be done now (a book that could not be
// read or written) is owed, kept with the order (OwedBooks, saved in the
// till's file) and done again until it lands: at the next payment pass, at
// start, by the owner's sweep, at the order's poll and on the runtime's
// retry. Once its sale is booked, an order restored unverified reads paid.
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "runtime/owed_retry.h"
#include "shop_server/server_state.h"

namespace qs::orders {

// The intake's quote into the pending book; owed with the order when it
// cannot be recorded now.
void record_order_quote(const shop_server::ServerState& state, const std::string& address, const Json& items,
                        const Json& quote, int64_t quoted_at, const std::optional<std::string>& table);

// The books of a payment the pass judged paid, done now: what fails is owed.
void book_paid_order(const shop_server::ServerState& state, const std::string& address, const std::string& txid,
                     int64_t confirmations, int64_t now);

// Every order of the till tried again now: its owed books, and a paid order
// restored while the ledger could not be read asked of the ledger again.
// Answers how many sales it wrote; the till is saved when anything landed.
int64_t book_owed(const shop_server::ServerState& state, int64_t now);
// The same for one order (its poll); nothing to do costs one look.
void book_owed_of(const shop_server::ServerState& state, const std::string& address, int64_t now);
// The owner's sweep: book_owed, then each unverified order asked of the
// ledger again (the sweep may just have booked its sale).
int64_t book_owed_for_sweep(const shop_server::ServerState& state, int64_t now);

// A try of book_owed follows on the runtime's retry.
void owe_books(const shop_server::ServerState& state);
// Forgets the till the retry tries and sets its waits (tests).
void reset_owed_books_for_tests(RetryWaits waits);

}  // namespace qs::orders
