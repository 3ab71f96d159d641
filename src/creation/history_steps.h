#pragma once
// The changes and readings of the creation history: the status steps
// around an issue (sending, sent with unknown outcome, brand sent, done,
// reverted, settled as not sent), the begin of a new entry with its
// pruning, and the queries. Each takes the history lock for its whole
// load-change-save and answers copies.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace qs::creation {

inline constexpr std::string_view kAlreadySendingText =
    "이 기록은 이미 보냈거나 보냈는지 모르는 상태예요. 다시 보내지 않아요.";
inline constexpr std::size_t kEntryCap = 2'000;
inline constexpr std::int64_t kStaleSeconds = 2'592'000;

// A count given as a whole number of zero or more; anything else is 0.
std::uint64_t whole_count(const Json* value);

// "SENT_UNKNOWN_PENDING: ..." naming the title of the entry in flight.
std::string sent_unknown_pending_text(const Json& entry);

Status mark_history_sending(std::string_view id, std::string_view step, const std::vector<std::string>& names);
Status mark_history_sent_unknown(std::string_view id, std::string_view step, const std::vector<std::string>& names);
Status mark_history_brand_sent(std::string_view id, std::string_view txid);
Status mark_history_done(std::string_view id, const std::vector<std::string>& names, std::string_view txid);
// The entry's sheets show their recipients' photos.
Status mark_history_photo_slot(std::string_view id);
Status revert_history_send(std::string_view id);
// Reverted as by a failed send, and `not_sent_at` stamped; the id's form is
// not checked.
Status mark_history_not_sent(std::string_view id);

// Interrupted sends marked; the first entry in flight, or null.
Result<Json> find_unresolved_creation();
Status check_no_send_in_flight();
Status record_file_fingerprint(std::string_view fingerprint);

// Refuses while an entry is in flight; drops stale unfinished entries and
// the oldest beyond the cap, handing their ids back.
Status append_history_entry(Json entry, std::int64_t now, std::vector<std::string>& removed);
// The checked entry appended; its new id.
Result<std::string> begin_create_history(const Json& entry);

Result<Json> get_create_history_entry(std::string_view id);
// The "done" entries, latest `done_at` first.
Result<Json> list_create_history();
// Empty when the history cannot be read.
std::vector<std::string> created_fingerprints();
// Sorted by bytes.
std::vector<std::string> list_created_fingerprints();

}  // namespace qs::creation
