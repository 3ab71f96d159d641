#pragma once
// The ticket book ("tickets.json"): the passes a paid till order gave, one
// ticket per unit, kept as the JSON objects read, in book order; and the
// list of orders whose tickets were made ("tickets-issued.json"), so that
// an order never gets tickets twice. A book that exists but cannot be read
// reads as empty and is never written over.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "shop/order_line.h"

namespace qs::members {

inline constexpr std::string_view kTicketBookMalformed = "표 장부 형식이 올바르지 않습니다.";
// Before the system's reason, for a book that is there but could not be read.
inline constexpr std::string_view kTicketBookNotRead = "표 장부를 읽지 못했습니다: ";
inline constexpr std::string_view kNoSuchTicket = "그런 표가 없습니다.";

// Taken after member_book_lock when both are needed, never before it.
std::mutex& ticket_book_lock();

struct TicketBook {
  std::vector<Json> tickets;
  bool unreadable = false;  // exists but could not be read or parsed: tickets is empty
  std::string why;          // then: the system's reason, or the malformed book's text
};
// The caller holds ticket_book_lock.
TicketBook load_tickets();
TicketBook load_tickets_locked();
// The caller holds ticket_book_lock and has checked the book was readable.
Status save_tickets(const std::vector<Json>& tickets);

// Removes `name` from the tickets with these codes (the members made from
// them were wiped). Takes ticket_book_lock.
Status redact_ticket_names(const std::vector<std::string>& codes);

// Trimmed and upper-cased, as a customer's code is typed.
std::string normalize_ticket_code(std::string_view code);

struct TicketList {
  std::vector<Json> tickets;  // views, newest issue first
  uint64_t count = 0;
};
const RecordForm<TicketList>& record_form(Tag<TicketList>);

struct OrderTickets {
  std::vector<Json> tickets;  // views, in book order
};
const RecordForm<OrderTickets>& record_form(Tag<OrderTickets>);

Result<Json> ticket_use(std::string_view code, int64_t now);
Result<Json> ticket_find(std::string_view code, int64_t now);
TicketList ticket_list(int64_t now);
OrderTickets tickets_for_order(std::string_view order, int64_t now);

// One ticket per unit of each pass item of a paid order. The order's
// tickets as stored; an order issued before answers its tickets again and
// never gets new ones. Fails, showing nothing, when the book or the issued
// list cannot be read or the new tickets could not be saved.
Result<std::vector<Json>> issue_tickets_for_order(std::string_view order, const shop::OrderLines& lines,
                                                  const Json& menu, int64_t now);

// The refund `txid` gave the money of `order` back: its tickets are voided
// (marked with the refund and no longer valid), and an order that had none
// yet is marked issued so a later issue makes none. The number of tickets
// voided now; a book or list that cannot be read is left as it is.
// Takes ticket_book_lock.
Result<size_t> void_order_tickets(std::string_view order, std::string_view txid, int64_t now);

// Makes every save of the ticket book fail until cleared.
void fail_ticket_saves_for_tests(bool fail);
// Called after an issue saved the book and before it marks the order
// (a test ends the process there).
void set_issue_pause_for_tests(void (*pause)());

// Marks the ticket promoted under ticket_book_lock; a failure is logged.
void mark_ticket_promoted(std::string_view code);

}  // namespace qs::members
