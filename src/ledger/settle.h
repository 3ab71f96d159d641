#pragma once
// Settling: a paid order's pending quote becomes exactly one "sale" line.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::ledger {

struct Settled {
  std::optional<Json> quote;  // the quote found for the address
  std::optional<Json> sale;   // the sale written now, or found already booked
  bool appended = false;      // the sale was written by this call
};

// Under settle_lock: no quote, the address's sale from two days before `at`
// to two days after when the ledger holds one (settled before), else
// nothing (the book is not rewritten). Else the sale is appended first
// unless the ledger already holds one for the address near the quote's
// time, then the quote leaves the book. A failed save leaves the quote and
// the next call finds the sale and only removes it.
//
// Fails, booking nothing and logged with the system's reason, when the sale
// could not be booked now: the pending book or a month of the ledger could
// not be read, or the append failed. The sale is then owed: the caller
// settles again later with the same payment.
Result<Settled> settle_sale(const std::string& address, std::string_view txid, int64_t at, int64_t confirmations);

// The payment check of one address: {"payments": [...]} or an error text.
using PaymentCheck = std::function<Result<Json>(const std::string& address, uint32_t min_conf)>;

struct LedgerSweep {
  int64_t settled = 0;
  int64_t waiting = 0;
  int64_t left = 0;  // quotes past the five checked
};
const RecordForm<LedgerSweep>& record_form(Tag<LedgerSweep>);

// Checks the first five quotes of the book one after another and settles
// those whose settled payments add up, in whole satoshi, to the quote's rvn
// less one satoshi; then books what the shop owes the ledger (the hook
// below). Fails with the reason only when the pending book could not be
// read.
Result<LedgerSweep> ledger_sweep(uint32_t min_conf, const PaymentCheck& check);

// A sale the sweep booked from its pending quote, with the payment it took.
struct SweptSale {
  std::string address;
  std::string txid;
  int64_t at = 0;
  int64_t confirmations = 0;
  Json quote;
};

// Given the sales the sweep booked from their quotes, the sales owed to the
// ledger booked at the end of the sweep: answers how many it wrote. The till
// installs it.
using OwedSalesSweep = std::function<int64_t(const std::vector<SweptSale>& swept)>;
void set_owed_sales_sweep(OwedSalesSweep sweep);

// The payment check the sweep command uses; the shop installs it.
void set_sweep_payment_check(PaymentCheck check);
PaymentCheck sweep_payment_check();

// Called between the append and the save (tests stop the process there).
void set_settle_pause_for_tests(std::function<void()> pause);

}  // namespace qs::ledger
