#pragma once
// The fixed orders of record lists: one stable sort per named ordering.
//
// Rows are held JSON values, as a rule objects. Keys are read afresh at
// every comparison by the readers of json_members.h, so a missing or odd
// member counts as 0, 0.0 or the empty text and every list can be ordered.
// Texts compare as unsigned bytes, a prefix first; rows whose keys compare
// equal keep the order the owner built the list in. A descending (newest
// first) order is therefore not the reverse of the ascending one.
#include <span>
#include <string_view>
#include <utility>

#include "base/json_fwd.h"

namespace qs {

// Integer keys, newest / largest first.
void sort_by_created_at(std::span<Json> rows);  // events, room posts, fan club records
// Integer keys, oldest / smallest first.
void sort_by_at_asc(std::span<Json> rows);  // ledger rows, bookings
// Floating key, largest first.
void sort_by_amount(std::span<Json> rows);  // unspent outputs, ledger items
// Text keys.
void sort_by_asset_name(std::span<Json> rows);  // shop directory, A to Z
void sort_by_starts_asc(std::span<Json> rows);  // class sessions, A to Z
void sort_by_day_desc(std::span<Json> rows);    // dated backup folders, Z to A
// Optional text key: rows whose `name` is not a text first (among
// themselves in input order), then A to Z; the empty text is a text.
void sort_by_name(std::span<Json> rows);

// Backup candidates, true when a goes before b: timed (`at` a non-negative
// whole number) before untimed, larger `at` first; then own kind, then
// verified complete (backup_candidate_flags); then the compact JSON text of
// `path` (null when missing), bytes ascending.
bool compare_backup_candidates(const Json& a, const Json& b);

// The two verdicts by which backup candidates rank: own kind (`scheme` is
// the text "quillstone" or "app") and complete (`verification` is the text
// "complete"). A missing member or one that is not a text gives false.
struct BackupCandidateFlags {
  bool own = false;
  bool complete = false;
};
BackupCandidateFlags backup_candidate_flags(const Json& candidate);

}  // namespace qs
