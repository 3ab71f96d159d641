/*
 * Reads, changes and rewrites two JSON lists: the tickets, and the orders already issued. Each
 * change runs under ticket_book_lock from load to save, because a save replaces the whole file and
 * would otherwise drop another thread's ticket or visit. Reads go through a cache of parsed
 * documents keyed by path, which a successful write refreshes. Queries copy the book under the
 * lock, then build their views from ticket_validity without it. Issuing and voiding save the
 * tickets first and mark the order second, so an order interrupted between the two is still found
 * by its tickets.
 */
#include "members/ticket_book.h"

#include <algorithm>
#include <atomic>

#include "base/files.h"
#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "base/text_filters.h"
#include "crypto/hash.h"
#include "crypto/secure.h"
#include "home/paths.h"
#include "members/ticket_views.h"
#include "records/json_members.h"
#include "records/pruning.h"
#include "shop/period_end.h"

namespace qs::members {

BOOST_DESCRIBE_STRUCT(TicketList, (), (tickets, count))
const RecordForm<TicketList>& record_form(Tag<TicketList>) {
  static const RecordForm<TicketList> form = described_form<TicketList>("TicketList");
  return form;
}

BOOST_DESCRIBE_STRUCT(OrderTickets, (), (tickets))
const RecordForm<OrderTickets>& record_form(Tag<OrderTickets>) {
  static const RecordForm<OrderTickets> form = described_form<OrderTickets>("OrderTickets");
  return form;
}

namespace {

constexpr size_t kMaxTicketVisits = 200;
constexpr int64_t kMaxTicketsPerLine = 999;

// An array-holding document: missing reads as empty, anything else that
// does not read is unreadable.
struct ListFile {
  // Null unless the file was read and parsed. A document that parsed may still have the wrong
  // shape, so callers check for the array themselves.
  Json doc;
  bool missing = false;
  bool unreadable = false;  // not read, or its bytes do not parse
  bool not_read = false;    // there but could not be read: `error` is the system's text
  std::string error;        // the system's or the parser's text
};

// Why a book that did not load cannot be used: the system's reason for one
// that could not be read, the book's own text for one that does not parse.
std::string unusable_text(const ListFile& f) {
  return f.not_read ? std::string(kTicketBookNotRead) + f.error : std::string(kTicketBookMalformed);
}

// The list files as last read or written, each with its exact text: a
// file read again with the same text is the same document, without the
// parse, which is most of a use on a large book.
struct ParsedList {
  std::string text;
  Json doc;
};

// Guards only the map. No other lock is taken while it is held, so it can be taken with
// ticket_book_lock already held.
std::mutex& parsed_lists_lock() {
  static std::mutex lock;
  return lock;
}
std::map<std::string, ParsedList>& parsed_lists() {
  static NeverDestroyed<std::map<std::string, ParsedList>> lists;
  return *lists;
}

void remember_list(const fs::path& path, std::string text, Json doc) {
  std::lock_guard lock(parsed_lists_lock());
  parsed_lists()[path.native()] = ParsedList{std::move(text), std::move(doc)};
}

ListFile read_list_file(std::string_view name) {
  const fs::path path = app_home_path(name);
  return read_file(path, kBookMost)
      .match(
          [&](std::string text) -> ListFile {
            {
              std::lock_guard lock(parsed_lists_lock());
              auto kept = parsed_lists().find(path.native());
              // The document is copied out while the lock is still held, so the caller may change
              // or empty its copy without touching the kept one. The file itself is read each
              // time, so an edit by another process changes the text and misses here.
              if (kept != parsed_lists().end() && kept->second.text == text) return {.doc = kept->second.doc};
            }
            if (!utf8_valid(text)) return {.unreadable = true, .error = std::string(kTicketBookMalformed)};
            auto doc = json_parse(text);
            if (!doc) return {.unreadable = true, .error = doc.message()};
            remember_list(path, std::move(text), *doc);
            return {.doc = std::move(*doc)};
          },
          []() -> ListFile { return {.missing = true}; },
          [](std::string why) -> ListFile { return {.unreadable = true, .not_read = true, .error = std::move(why)}; });
}

const Json* tickets_array(const Json& doc) {
  const Json* t = json_member(doc, "tickets");
  return t && t->is_array() ? t : nullptr;
}

Status write_data_file(std::string_view name, const Json& doc, std::string temp_name = {}) {
  (void)ensure_owner_only_dir(app_home_dir());
  const fs::path path = app_home_path(name);
  std::string text = json_write_pretty(doc);
  Status written = write_file_atomic(path, text, {.temp_name = std::move(temp_name)});
  // Only a finished write is remembered. After a failed one the older text stays, and the next
  // read still compares it with what is on disk.
  if (written) remember_list(path, std::move(text), doc);
  return written;
}

// "tickets-issued.json": the orders whose tickets were made.
struct IssuedList {
  std::vector<std::string> orders;
  bool unreadable = false;
  std::string why;  // when unreadable
};

IssuedList load_issued() {
  ListFile f = read_list_file("tickets-issued.json");
  if (f.missing) return {};
  if (f.unreadable || !f.doc.is_array()) return {.unreadable = true, .why = unusable_text(f)};
  IssuedList out;
  for (const Json& id : f.doc)
    if (id.is_string()) out.orders.push_back(id.get<std::string>());
  return out;
}

bool issued_before(const IssuedList& list, std::string_view order) {
  return std::find(list.orders.begin(), list.orders.end(), order) != list.orders.end();
}

void mark_issued(IssuedList& list, std::string_view order) {
  // A failed write is only logged: tickets the caller made are already saved, and the next issue
  // for the order finds them and marks it again.
  list.orders.emplace_back(order);
  if (Status saved = write_data_file("tickets-issued.json", Json(list.orders)); !saved)
    log_line("tickets", "발급 기록을 저장하지 못했습니다: " + saved.message());
}

std::string fresh_code(std::string_view order, const std::vector<Json>& book) {
  for (;;) {
    Bytes input(order.begin(), order.end());
    // The salt makes the units of one order differ, as the order text alone would hash to the same
    // code each time.
    const Bytes salt = random_bytes(16);
    input.insert(input.end(), salt.begin(), salt.end());
    const Hash256 digest = sha256(input);
    const std::string code = code_from_bytes(digest, 8);
    const bool taken = std::any_of(book.begin(), book.end(), [&](const Json& t) { return member_text_is(t, "code", code); });
    if (!taken) return code;
  }
}

int64_t line_units(const shop::OrderLine& line) {
  // Compared while still unsigned, so a huge quantity cannot turn negative in the cast: 5000 gives
  // 999, 3 gives 3.
  return line.qty >= static_cast<uint64_t>(kMaxTicketsPerLine) ? kMaxTicketsPerLine : static_cast<int64_t>(line.qty);
}

const Json* menu_item(const Json& menu, std::string_view name) {
  if (!menu.is_array()) return nullptr;
  for (const Json& item : menu)
    if (member_text_is(item, "name", name)) return &item;
  return nullptr;
}

std::vector<Json> order_tickets(const std::vector<Json>& book, std::string_view order) {
  std::vector<Json> out;
  for (const Json& t : book)
    if (member_text_is(t, "order", order)) out.push_back(t);
  return out;
}

}  // namespace

std::mutex& ticket_book_lock() {
  static std::mutex lock;
  return lock;
}

TicketBook load_tickets() {
  ListFile f = read_list_file("tickets.json");
  if (f.missing) return {};
  // A missing file and an unusable one both give no tickets, so the flag has to tell them apart:
  // saving after an unusable read would replace a book that still holds tickets.
  if (f.unreadable || !tickets_array(f.doc)) return {.unreadable = true, .why = unusable_text(f)};
  TicketBook book;
  Json& tickets = f.doc["tickets"];
  book.tickets.reserve(tickets.size());
  // The elements are moved out of this call's own copy; the cached document stays whole.
  for (Json& t : tickets) book.tickets.push_back(std::move(t));
  return book;
}

// Not for callers that already hold ticket_book_lock: std::mutex is not recursive.
TicketBook load_tickets_locked() {
  std::lock_guard lock(ticket_book_lock());
  return load_tickets();
}

namespace {
std::atomic<bool> g_fail_saves{false};
std::atomic<void (*)()> g_issue_pause{nullptr};
}  // namespace

void fail_ticket_saves_for_tests(bool fail) { g_fail_saves = fail; }
void set_issue_pause_for_tests(void (*pause)()) { g_issue_pause = pause; }

Status save_tickets(const std::vector<Json>& tickets) {
  if (g_fail_saves) return fail("저장하지 못했습니다: 시험용 실패");
  Json doc = Json::object();
  doc["tickets"] = tickets;
  Status saved = write_data_file("tickets.json", doc);
  if (!saved) return fail("저장하지 못했습니다: " + saved.message());
  return {};
}

Status redact_ticket_names(const std::vector<std::string>& codes) {
  std::lock_guard lock(ticket_book_lock());
  ListFile f = read_list_file("tickets.json");
  if (f.missing) return {};
  if (f.unreadable) return fail(f.error);
  if (!tickets_array(f.doc)) return fail(std::string(kTicketBookMalformed));
  bool removed = false;
  // Edits the document in place instead of going through save_tickets, so other top-level members
  // are kept. Entries that are not objects stay as they are.
  for (Json& t : f.doc["tickets"]) {
    if (!t.is_object()) continue;
    const std::string* code = member_str(t, "code");
    if (code && std::find(codes.begin(), codes.end(), *code) != codes.end()) removed |= t.erase("name") > 0;
  }
  if (!removed) return {};
  return write_data_file("tickets.json", f.doc, "tickets.json.privacy.tmp");
}

std::string normalize_ticket_code(std::string_view code) { return to_upper_unicode(trim_unicode_ws(code)); }

Result<Json> ticket_use(std::string_view entered, int64_t now) {
  const std::string code = normalize_ticket_code(entered);
  std::lock_guard lock(ticket_book_lock());
  TicketBook book = load_tickets();
  if (book.unreadable) return fail(book.why);
  auto it = std::find_if(book.tickets.begin(), book.tickets.end(),
                         [&](const Json& t) { return member_text_is(t, "code", code); });
  if (it == book.tickets.end()) return fail(std::string(kNoSuchTicket));
  // The code matched, so the ticket is an object and its view has `valid` and `why`. An expired,
  // unstarted or voided ticket is turned away here, before a visit is recorded.
  const Json before = ticket_validity(*it, now);
  if (!before["valid"].get<bool>()) return fail(before["why"].get<std::string>());
  Json visits = Json::array();
  if (const Json* v = json_member(*it, "visits"); v && v->is_array()) visits = *v;
  visits.push_back(now);
  // New visits go on the end, so the oldest are cut from the front: with 201 entries, 201 - 200 =
  // 1 is erased.
  if (visits.size() > kMaxTicketVisits) visits.erase(visits.begin(), visits.begin() + (visits.size() - kMaxTicketVisits));
  (*it)["visits"] = std::move(visits);
  if (Status saved = save_tickets(book.tickets); !saved) return std::move(saved).take_error();
  return ticket_validity(*it, now);
}

Result<Json> ticket_find(std::string_view entered, int64_t now) {
  const std::string code = normalize_ticket_code(entered);
  for (const Json& t : load_tickets_locked().tickets) {
    const Json* promoted = json_member(t, "promoted");
    if (promoted && promoted->is_boolean() && promoted->get<bool>()) continue;
    if (member_text_is(t, "code", code)) return ticket_validity(t, now);
  }
  return fail(std::string(kNoSuchTicket));
}

TicketList ticket_list(int64_t now) {
  std::vector<Json> tickets = load_tickets_locked().tickets;
  // The stable sort keeps book order among tickets issued in the same second, such as the units of
  // one order.
  std::stable_sort(tickets.begin(), tickets.end(),
                   [](const Json& a, const Json& b) { return member_int(a, "issued") > member_int(b, "issued"); });
  TicketList out{.count = tickets.size()};
  for (const Json& t : tickets) out.tickets.push_back(ticket_validity(t, now));
  return out;
}

OrderTickets tickets_for_order(std::string_view order, int64_t now) {
  return {collect_for_order(load_tickets_locked().tickets, order, now)};
}

Result<std::vector<Json>> issue_tickets_for_order(std::string_view order, const shop::OrderLines& lines,
                                                  const Json& menu, int64_t now) {
  std::lock_guard lock(ticket_book_lock());
  TicketBook book = load_tickets();
  IssuedList issued = load_issued();
  if (book.unreadable || issued.unreadable) {
    const std::string why = book.unreadable ? book.why : issued.why;
    log_line("tickets", std::string(order) + ": " + why);
    return fail(why);
  }
  // Looked at before the issued list, so a repeated call gives back the stored tickets, voided
  // ones included, and not an empty list.
  if (std::vector<Json> existing = order_tickets(book.tickets, order); !existing.empty()) {
    // Saved before the mark was: the mark follows now.
    if (!issued_before(issued, order)) mark_issued(issued, order);
    return existing;
  }
  // Marked but without tickets: they were pruned since, or the order was voided before it had any.
  if (issued_before(issued, order)) return std::vector<Json>{};

  const int64_t today = utc_yyyymmdd(now);
  std::vector<Json> made;
  for (const shop::OrderLine& line : lines) {
    const int64_t units = line_units(line);
    const Json* item = units > 0 ? menu_item(menu, line.name) : nullptr;
    if (!item) continue;
    // A missing or negative length counts as 0, and an item with neither months nor days is no
    // pass and is skipped.
    const int64_t months = std::max<int64_t>(member_int(*item, "pass_months"), 0);
    const int64_t days = std::max<int64_t>(member_int(*item, "pass_days"), 0);
    if (months == 0 && days == 0) continue;
    // One end date serves every unit of the line. It is stored in the tickets with the lengths, so
    // a later menu change leaves them alone.
    const int64_t until = shop::period_end_date(today, months, days).end;
    for (int64_t i = 0; i < units; ++i) {
      Json t = Json::object();
      t["code"] = fresh_code(order, book.tickets);
      t["item"] = line.name;
      t["months"] = months;
      t["days"] = days;
      t["order"] = std::string(order);
      t["issued"] = now;
      t["from"] = today;
      t["until"] = until;
      t["visits"] = Json::array();
      // fresh_code looks for clashes in the book, so each ticket goes in before the next code is
      // drawn.
      book.tickets.push_back(t);
      made.push_back(std::move(t));
    }
  }
  // Without a pass in the order nothing is saved and the order is not marked, so a later call goes
  // through its lines again.
  if (made.empty()) return made;
  // The cutoff is a day number because days cannot be subtracted from YYYYMMDD: 20250115 - 90 is
  // 20250025, which is no date. `made` holds its own copies, so pruning does not touch the result.
  drop_expired_until(book.tickets, yyyymmdd_day_number(today) - 90);
  if (Status saved = save_tickets(book.tickets); !saved) {
    log_line("tickets", std::string(order) + ": " + saved.message());
    return std::move(saved).take_error();
  }
  // Loaded once into a local, so the pointer tested is the pointer called.
  if (auto pause = g_issue_pause.load()) pause();
  mark_issued(issued, order);
  return made;
}

Result<size_t> void_order_tickets(std::string_view order, std::string_view txid, int64_t now) {
  std::lock_guard lock(ticket_book_lock());
  TicketBook book = load_tickets();
  IssuedList issued = load_issued();
  if (book.unreadable || issued.unreadable) return fail(book.unreadable ? book.why : issued.why);
  size_t voided = 0;
  // A ticket already voided keeps its first time and txid, so voiding the same order again counts
  // 0.
  for (Json& t : book.tickets)
    if (member_text_is(t, "order", order) && !json_member(t, "voided")) {
      t["voided"] = now;
      t["void_txid"] = std::string(txid);
      ++voided;
    }
  // With nothing voided the book is not written. A failed save returns before the order is marked,
  // and a repeat finds the tickets still unvoided.
  if (voided > 0)
    if (Status saved = save_tickets(book.tickets); !saved) return std::move(saved).take_error();
  if (!issued_before(issued, order)) mark_issued(issued, order);
  return voided;
}

void mark_ticket_promoted(std::string_view code) {
  std::lock_guard lock(ticket_book_lock());
  TicketBook book = load_tickets();
  if (book.unreadable) {
    log_line("tickets", book.why);
    return;
  }
  for (Json& t : book.tickets)
    if (member_text_is(t, "code", code)) {
      t["promoted"] = true;
      t.erase("name");
      break;
    }
  if (Status saved = save_tickets(book.tickets); !saved) log_line("tickets", "승급 표시 실패: " + saved.message());
}

}  // namespace qs::members
