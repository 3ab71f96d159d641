#pragma once
// Staff refund reservations, "staff-refund-reservations.json": one
// reservation per staff refund, carried through its states. The staff's
// daily limit and a payment's refundable rest are counted over them.
// Written compact, absent values as null.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"

namespace qs::refunds {

struct Reservation {
  std::string request_id;
  std::string payment_txid;   // the customer's payment
  std::string order_address;
  std::string to;
  int64_t day = 0;  // 00:00 UTC of the day it counts toward, Unix seconds
  double usd = 0;   // summed per day over reservations not "cancelled"
  double amount = 0;
  std::string currency;
  uint64_t sats = 0;
  std::string state;  // "reserved", "dispatching", "complete", "cancelled"
  std::optional<std::string> txid;
  std::optional<double> rate;
  std::optional<std::string> reason;
};
const RecordForm<Reservation>& record_form(Tag<Reservation>);

struct RefundJournal {
  std::vector<Reservation> reservations;  // in the order written
};
const RecordForm<RefundJournal>& record_form(Tag<RefundJournal>);

// Larger files are refused before they are read.
inline constexpr size_t kRefundJournalMaxBytes = 8 * 1024 * 1024;

// The checks a journal must pass before it is worked with: amounts finite
// and positive, sats not 0, a rate finite and positive, a reason of at most
// 300 bytes, a known state. One reservation failing makes the journal
// unusable.
bool reservation_sound(const Reservation& r);
bool journal_sound(const RefundJournal& journal);

}  // namespace qs::refunds
