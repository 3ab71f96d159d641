#pragma once
// Class sessions ("sessions.json"): dated classes with seats, bookings by
// name and a waiting list that moves up one entry per cancellation.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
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

Result<Json> session_save(const SessionFields& f);
Json session_list();
Result<Json> session_book(const std::string& id, const std::string& name, const std::string& phone, int64_t people,
                          int64_t now);
Result<Json> session_cancel(const std::string& id, const std::string& name, int64_t now);
Status session_remove(const std::string& id);

}  // namespace qs::classes
