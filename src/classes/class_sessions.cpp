/*
 * Keeps class sessions, with their booked and waiting people, in one JSON file and answers with
 * views that add computed counts. Each command that changes something holds sessions_lock from
 * loading the list until it is saved, so changes made through these commands in this process
 * follow one another. Stored sessions are handled as raw JSON, and a member of the wrong type is
 * read as empty or as a default in most places. Only session_save builds a typed ClassSession,
 * which it turns into JSON to store.
 */
#include "classes/class_sessions.h"

#include <cmath>
#include <mutex>

#include "base/files.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "home/paths.h"
#include "ledger/book_files.h"
#include "records/json_members.h"
#include "records/orderings.h"
#include "records/pruning.h"

namespace qs::classes {

namespace {

constexpr std::string_view kNoSession = "없는 회차입니다.";
constexpr std::string_view kNameNeeded = "이름이 필요합니다.";

// Each command reads, changes and writes the whole file; two at once would
// lose one's change.
std::mutex& sessions_lock() {
  static std::mutex mu;
  return mu;
}

std::filesystem::path sessions_path() { return app_home_dir() / "sessions.json"; }

// The pointer leads into the list, so adding or removing items can leave it dangling. Changing
// members of the found session is fine.
Json* find_session(std::vector<Json>& list, const std::string& id) {
  for (Json& s : list)
    if (member_text_is(s, "id", id)) return &s;
  return nullptr;
}

// Answers a copy; a caller that changes it must assign it back to the session.
Json array_member(const Json& v, std::string_view key) {
  const Json* m = json_member(v, key);
  return m && m->is_array() ? *m : Json::array();
}

// An entry without a readable head count stands for one person.
int64_t entry_people(const Json& entry) { return member_i64(entry, "people").value_or(1); }

}  // namespace

// The record form is built from this list, so a field added to ClassSession must be named here
// too, and in SavedSession if answers should show it.
BOOST_DESCRIBE_STRUCT(ClassSession, (),
                      (id, title, starts, minutes, seats, price, currency, place, note, booked, waiting, updated))
const RecordForm<ClassSession>& record_form(Tag<ClassSession>) {
  using S = ClassSession;
  static const RecordForm<S> form = described_form<S>("ClassSession");
  return form;
}

BOOST_DESCRIBE_STRUCT(SavedSession, (),
                      (id, title, starts, minutes, seats, price, currency, place, note, booked, waiting, updated, taken,
                       left, waiting_count, full, free))
const RecordForm<SavedSession>& record_form(Tag<SavedSession>) {
  using S = SavedSession;
  static const RecordForm<S> form = described_form<S>("SavedSession");
  return form;
}

BOOST_DESCRIBE_STRUCT(SessionListAnswer, (), (sessions))
const RecordForm<SessionListAnswer>& record_form(Tag<SessionListAnswer>) {
  static const RecordForm<SessionListAnswer> form = described_form<SessionListAnswer>("SessionListAnswer");
  return form;
}

BOOST_DESCRIBE_STRUCT(SessionBooked, (), (waitlisted, session, message))
const RecordForm<SessionBooked>& record_form(Tag<SessionBooked>) {
  using B = SessionBooked;
  static const RecordForm<B> form = described_form<B>("SessionBooked");
  return form;
}

BOOST_DESCRIBE_STRUCT(SessionCancelled, (), (session, promoted, message))
const RecordForm<SessionCancelled>& record_form(Tag<SessionCancelled>) {
  using C = SessionCancelled;
  static const RecordForm<C> form = described_form<C>("SessionCancelled");
  return form;
}

// Takes no lock, and neither does save_sessions. A caller that changes the list must hold
// sessions_lock across both, and the mutex is not recursive, so neither may start locking it.
SessionList load_sessions() { return ledger::read_book_list(sessions_path(), "sessions"); }

Status save_sessions(const SessionList& list) {
  Status saved = ledger::write_book_list(sessions_path(), "sessions", list, "sessions.json.tmp");
  // UnreadableNotSaved is passed on with its kind intact, so callers can still tell it apart;
  // other errors are wrapped in the Korean text.
  if (!saved && saved.error_kind() != ErrorKind::UnreadableNotSaved)
    return fail("저장하지 못했습니다: " + saved.message());
  return saved;
}

Json session_view(const Json& session) {
  // A list item that is no object has nothing to count and is passed on unchanged.
  if (!session.is_object()) return session;
  const int64_t seats = member_int(session, "seats");
  const Json* booked = json_member(session, "booked");
  const Json* waiting = json_member(session, "waiting");
  const int64_t taken = booked && booked->is_array() ? static_cast<int64_t>(booked->size()) : 0;
  // The seat count comes from the file and could be near the lowest int64, where a plain
  // subtraction would overflow. The narrow one runs only when the result is at least 1. With 8
  // seats and 10 taken the answer is 0, not -2.
  const int64_t left = static_cast<__int128>(seats) - taken < 1 ? 0 : seats - taken;
  const auto price = member_f64(session, "price");
  // The computed members go on a copy, so they never reach the file by way of this view.
  Json v = session;
  v["taken"] = taken;
  v["left"] = left;
  v["waiting_count"] = waiting && waiting->is_array() ? waiting->size() : 0;
  v["full"] = taken >= seats;
  // A missing price counts as free, as do zero and a negative one.
  v["free"] = !(price && *price > 0);
  return v;
}

namespace {

// What session_view answers for a session this version saved.
SavedSession saved_session_view(const ClassSession& s) {
  // The same rules as session_view, applied to the typed record; a change to one must be made in
  // the other, or saving and listing would answer differently.
  const auto count = [](const Json& list) { return list.is_array() ? list.size() : std::size_t{0}; };
  const int64_t taken = static_cast<int64_t>(count(s.booked));
  return SavedSession{.id = s.id,
                      .title = s.title,
                      .starts = s.starts,
                      .minutes = s.minutes,
                      .seats = s.seats,
                      .price = s.price,
                      .currency = s.currency,
                      .place = s.place,
                      .note = s.note,
                      .booked = s.booked,
                      .waiting = s.waiting,
                      .updated = s.updated,
                      .taken = taken,
                      .left = static_cast<__int128>(s.seats) - taken < 1 ? 0 : s.seats - taken,
                      .waiting_count = count(s.waiting),
                      .full = taken >= s.seats,
                      .free = !(s.price && *s.price > 0)};
}

}  // namespace

// Adds a session or replaces the one with the same id. The title and seat count are checked before
// the lock is taken, so a refused form never touches the file.
Result<SavedSession> session_save(const SessionFields& f) {
  const std::string title(trim_unicode_ws(f.title));
  if (title.empty()) return fail(std::string(kNameNeeded));
  if (f.seats < 1) return fail("자리는 1개 이상이어야 합니다.");
  std::lock_guard lock(sessions_lock());
  SessionList list = load_sessions();
  Json booked = Json::array(), waiting = Json::array();
  // SessionFields supplies no bookings to this save, so both lists are carried over from the
  // stored session. They must be copied before remove_by_id, which invalidates `old`.
  if (const Json* old = find_session(list.items, f.id)) {
    if (const Json* b = json_member(*old, "booked")) booked = *b;
    if (const Json* w = json_member(*old, "waiting")) waiting = *w;
  }
  remove_by_id(list.items, f.id);
  // A price that is NaN or infinite is stored as no price, since JSON has no number for it; the
  // session then counts as free.
  const ClassSession saved{.id = f.id,
                           .title = title,
                           .starts = f.starts,
                           .minutes = f.minutes,
                           .seats = f.seats,
                           .price = std::isfinite(f.price) ? std::optional<double>(f.price) : std::nullopt,
                           .currency = f.currency,
                           .place = std::string(trim_unicode_ws(f.place)),
                           .note = std::string(trim_unicode_ws(f.note)),
                           .booked = std::move(booked),
                           .waiting = std::move(waiting),
                           .updated = f.now};
  // A replaced session moves to the end of the file. session_list sorts by start, so its answer
  // does not depend on file order across different start times.
  list.items.push_back(record_json(saved));
  if (auto stored = save_sessions(list); !stored) return std::move(stored).take_error();
  return saved_session_view(saved);
}

SessionListAnswer session_list() {
  SessionList list;
  {
    // The lock covers only the read; sorting and building views work on this call's own copy.
    std::lock_guard lock(sessions_lock());
    list = load_sessions();
  }
  sort_by_starts_asc(list.items);
  SessionListAnswer out;
  for (const Json& s : list.items) out.sessions.push_back(session_view(s));
  return out;
}

Result<SessionBooked> session_book(const std::string& id, const std::string& name, const std::string& phone,
                                   int64_t people, int64_t now) {
  const std::string trimmed(trim_unicode_ws(name));
  if (trimmed.empty()) return fail(std::string(kNameNeeded));
  // Zero, negative and missing-like small counts all become a party of one, so a booking can't
  // lower the seats in use.
  const int64_t party = people >= 2 ? people : 1;
  std::lock_guard lock(sessions_lock());
  SessionList list = load_sessions();
  Json* s = find_session(list.items, id);
  if (s == nullptr) return fail(std::string(kNoSession));
  // People are added up, not entries. The wide type keeps large counts from the file from
  // overflowing the sum.
  __int128 used = 0;
  if (const Json* booked = json_member(*s, "booked"); booked && booked->is_array())
    for (const Json& e : *booked) used += entry_people(e);
  Json entry = Json::object();
  entry["name"] = trimmed;
  entry["phone"] = std::string(trim_unicode_ws(phone));
  entry["people"] = party;
  entry["at"] = now;
  // The whole party must fit; it is never split. With 10 seats and 8 used, a party of 2 makes 10
  // and is booked, while a party of 3 makes 11 and waits.
  const bool waitlisted = used + party > member_int(*s, "seats");
  const char* member = waitlisted ? "waiting" : "booked";
  Json arr = array_member(*s, member);
  arr.push_back(std::move(entry));
  (*s)[member] = std::move(arr);
  (*s)["updated"] = now;
  // `s` is still valid after the save because the list's items were neither added nor removed
  // since the search.
  if (auto saved = save_sessions(list); !saved) return std::move(saved).take_error();
  return SessionBooked{.waitlisted = waitlisted,
                       .session = session_view(*s),
                       .message = waitlisted ? "자리가 찼습니다. 대기자로 올려 두었고, 자리가 나면 순서대로 연락드립니다."
                                             : "예약됐습니다."};
}

// Removes the booking, moves up the first person waiting, and stores both changes in one write.
Result<SessionCancelled> session_cancel(const std::string& id, const std::string& name, int64_t now) {
  std::lock_guard lock(sessions_lock());
  SessionList list = load_sessions();
  Json* s = find_session(list.items, id);
  if (s == nullptr) return fail(std::string(kNoSession));
  std::vector<Json> booked = array_member(*s, "booked").get<std::vector<Json>>();
  // The size before and after shows whether the name matched; without a match the function leaves
  // before anyone is moved up or anything is written.
  const size_t before = booked.size();
  remove_by_trimmed_name(booked, name);
  if (booked.size() == before) return fail("그 이름으로 예약된 것이 없습니다.");
  std::vector<Json> waiting = array_member(*s, "waiting").get<std::vector<Json>>();
  // Stays null when nobody was waiting, which also selects the shorter message below.
  Json promoted = nullptr;
  if (!waiting.empty()) {
    // Copied before the erase, which would otherwise destroy the entry.
    promoted = waiting.front();
    waiting.erase(waiting.begin());
    booked.push_back(promoted);
  }
  (*s)["booked"] = booked;
  (*s)["waiting"] = waiting;
  (*s)["updated"] = now;
  if (auto saved = save_sessions(list); !saved) return std::move(saved).take_error();
  // Built before the return statement moves `promoted` away, because it needs the name.
  std::string message = promoted.is_null() ? std::string("취소했습니다.")
                                           : "취소했습니다. 대기 1번 " + std::string(member_text(promoted, "name")) +
                                                 "님이 자동으로 들어갔습니다 — 연락해 주세요.";
  return SessionCancelled{.session = session_view(*s), .promoted = std::move(promoted), .message = std::move(message)};
}

// The session's bookings and waiting list go with it. The answer is the status of the save alone,
// so an id that isn't in the list is not reported as an error.
Status session_remove(const std::string& id) {
  std::lock_guard lock(sessions_lock());
  SessionList list = load_sessions();
  remove_by_id(list.items, id);
  return save_sessions(list);
}

}  // namespace qs::classes
