#pragma once
// The books of a till order: its price quote in the pending book, and once
// paid its sale in the ledger, its booking marked, its tickets and its
// group-buy lines. A step that cannot be done now (a book that could not be
// read or written) is owed, kept with the order (OwedBooks, saved in the
// till's file) and done again until it lands: at the next payment pass, at
// start, by the owner's sweep, at the order's poll and on the runtime's
// retry. Once its sale is booked, an order restored unverified reads paid.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "ledger/settle.h"
#include "orders/order_book.h"
#include "orders/till_orders.h"
#include "runtime/owed_retry.h"
#include "shop_server/server_state.h"

namespace qs::orders {

// One step of a till order's books, as the owed work runs them.
struct OwedStepCall {
  const shop_server::ServerState& state;
  const std::string& address;
  OwedBooks& owed;
  int64_t now;
  int64_t& booked;  // sales written, counted up by the sale's step
};
struct OwedStep {
  std::string_view name;
  // The mark that says it is owed (the quote's is its record, not null).
  bool OwedBooks::*flag;
  // The steps (by name) that must have landed before it is tried.
  std::array<std::string_view, 2> needs;
  // The try: true once it landed, when its mark is cleared; false leaves it
  // owed for a later run.
  bool (*attempt)(const OwedStepCall& call);
};
// Every step, in the order they run.
std::span<const OwedStep> owed_steps();
bool step_owed(const OwedStep& step, const OwedBooks& owed);
void clear_step(const OwedStep& step, OwedBooks& owed);

// The intake's quote into the pending book; owed with the order when it
// cannot be recorded now.
void record_order_quote(const shop_server::ServerState& state, const std::string& address, const Json& items,
                        const Json& quote, int64_t quoted_at, const std::optional<std::string>& table);

// Marks, in the same change that makes the order paid, every book of its
// payment owed (the sale and what comes from it): a save of the till that
// comes before they land carries them, so a restart books them.
void owe_paid_books(Order& order, const std::string& txid, int64_t confirmations, int64_t now);
// The books of a payment the pass judged paid (owe_paid_books), done now:
// what fails stays owed.
void book_paid_order(const shop_server::ServerState& state, const std::string& address, int64_t now);

// Every order of the till tried again now: its owed books, and a paid order
// restored while the ledger could not be read asked of the ledger again.
// Answers how many sales it wrote; the till is saved when anything landed.
int64_t book_owed(const shop_server::ServerState& state, int64_t now);
// The same for one order (its poll); nothing to do costs one look.
void book_owed_of(const shop_server::ServerState& state, const std::string& address, int64_t now);
// The owner's sweep: the orders of the sales it booked from their quotes
// paid (mark_swept_orders_paid), book_owed, then each unverified order asked
// of the ledger again (the sweep may just have booked its sale).
int64_t book_owed_for_sweep(const shop_server::ServerState& state, int64_t now,
                            const std::vector<ledger::SweptSale>& swept = {});

// A try of book_owed follows on the runtime's retry.
void owe_books(const shop_server::ServerState& state);
// Forgets the till the retry tries and sets its waits (tests).
void reset_owed_books_for_tests(RetryWaits waits);

}  // namespace qs::orders
