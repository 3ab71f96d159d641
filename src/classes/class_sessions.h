#pragma once
// Class sessions ("sessions.json"): dated classes with seats, bookings by
// name and a waiting list that moves up one entry per cancellation.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "ledger/book_files.h"

namespace qs::classes {

using SessionList = ledger::BookList;

SessionList load_sessions();
// "저장하지 못했습니다: …".
Status save_sessions(const SessionList& list);

// The stored session with taken, left, waiting_count, full and free.
Json session_view(const Json& session);

struct SessionFields {
  std::string id, title, starts;
  int64_t minutes = 0, seats = 0;
  double price = 0;
  std::string currency, place, note;
  int64_t now = 0;
};

// A session as saved; booked and waiting are kept as they were stored.
struct ClassSession {
  std::string id, title, starts;
  int64_t minutes = 0, seats = 0;
  std::optional<double> price;  // null when not finite
  std::string currency, place, note;
  Json booked = Json::array();
  Json waiting = Json::array();
  int64_t updated = 0;
};
const RecordForm<ClassSession>& record_form(Tag<ClassSession>);

// A saved session as answered: the session as saved and its counts (what
// session_view adds).
struct SavedSession {
  std::string id, title, starts;
  int64_t minutes = 0, seats = 0;
  std::optional<double> price;
  std::string currency, place, note;
  Json booked;
  Json waiting;
  int64_t updated = 0;
  int64_t taken = 0, left = 0;
  uint64_t waiting_count = 0;
  bool full = false;
  bool free = false;
};
const RecordForm<SavedSession>& record_form(Tag<SavedSession>);

// Sessions are answered as stored (session_view): the file may hold members
// this version does not write.
struct SessionListAnswer {
  std::vector<Json> sessions;
};
const RecordForm<SessionListAnswer>& record_form(Tag<SessionListAnswer>);

struct SessionBooked {
  bool waitlisted = false;
  Json session;
  std::string message;
};
const RecordForm<SessionBooked>& record_form(Tag<SessionBooked>);

struct SessionCancelled {
  Json session;
  Json promoted;  // the waiting entry moved up, as stored, or null
  std::string message;
};
const RecordForm<SessionCancelled>& record_form(Tag<SessionCancelled>);

// The saved session and its counts.
Result<SavedSession> session_save(const SessionFields& f);
SessionListAnswer session_list();
Result<SessionBooked> session_book(const std::string& id, const std::string& name, const std::string& phone,
                                   int64_t people, int64_t now);
Result<SessionCancelled> session_cancel(const std::string& id, const std::string& name, int64_t now);
Status session_remove(const std::string& id);

}  // namespace qs::classes
