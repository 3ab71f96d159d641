/*
 * Sorts record lists in place by one member, and ranks backup candidates by several. The named
 * sorts pass a comparison to one stable sort, mostly through four helpers for integer or text keys
 * in either direction. Each comparison reads the members again, so nothing is cached between
 * calls.
 */
#include "records/orderings.h"

#include <algorithm>

#include "base/json.h"
#include "records/json_members.h"

namespace qs {
namespace {

// less must be strict, giving false for equal keys; with <= or >= the sort would have undefined
// behaviour and ties would lose their input order.
template <class Less>
void stable(std::span<Json> rows, Less less) {
  if (rows.size() < 2) return;
  std::stable_sort(rows.begin(), rows.end(), less);
}

void int_desc(std::span<Json> rows, std::string_view key) {
  stable(rows, [key](const Json& a, const Json& b) { return member_int(a, key) > member_int(b, key); });
}

void int_asc(std::span<Json> rows, std::string_view key) {
  stable(rows, [key](const Json& a, const Json& b) { return member_int(a, key) < member_int(b, key); });
}

void text_asc(std::span<Json> rows, std::string_view key) {
  stable(rows, [key](const Json& a, const Json& b) { return member_text(a, key) < member_text(b, key); });
}

void text_desc(std::span<Json> rows, std::string_view key) {
  stable(rows, [key](const Json& a, const Json& b) { return member_text(a, key) > member_text(b, key); });
}

}  // namespace

void sort_by_created_at(std::span<Json> rows) { int_desc(rows, "created_at"); }
void sort_by_at_asc(std::span<Json> rows) { int_asc(rows, "at"); }

void sort_by_amount(std::span<Json> rows) {
  stable(rows, [](const Json& a, const Json& b) { return member_float(a, "amount") > member_float(b, "amount"); });
}

void sort_by_asset_name(std::span<Json> rows) { text_asc(rows, "asset"); }
// Starts are compared as text, so "10:00" goes before "9:00".
void sort_by_starts_asc(std::span<Json> rows) { text_asc(rows, "starts"); }
void sort_by_day_desc(std::span<Json> rows) { text_desc(rows, "day"); }

void sort_by_name(std::span<Json> rows) {
  stable(rows, [](const Json& a, const Json& b) {
    const std::string* x = member_str(a, "name");
    const std::string* y = member_str(b, "name");
    // Testing b first makes two rows without a name compare as equal. Testing a first would put
    // each before the other and break the ordering.
    if (y == nullptr) return false;
    if (x == nullptr) return true;
    return *x < *y;
  });
}

BackupCandidateFlags backup_candidate_flags(const Json& candidate) {
  BackupCandidateFlags f;
  if (const std::string* s = member_str(candidate, "scheme")) f.own = *s == "quillstone" || *s == "app";
  f.complete = member_text_is(candidate, "verification", "complete");
  return f;
}

bool compare_backup_candidates(const Json& a, const Json& b) {
  const std::optional<uint64_t> ta = member_u64(a, "at");
  const std::optional<uint64_t> tb = member_u64(b, "at");
  // Later keys count only when all earlier ones tie: at 200 beats at 100 even if only the second
  // is own and complete.
  if (ta.has_value() != tb.has_value()) return ta.has_value();
  if (ta && *ta != *tb) return *ta > *tb;
  const BackupCandidateFlags fa = backup_candidate_flags(a);
  const BackupCandidateFlags fb = backup_candidate_flags(b);
  if (fa.own != fb.own) return fa.own;
  if (fa.complete != fb.complete) return fa.complete;
  const auto path_text = [](const Json& r) {
    const Json* p = json_member(r, "path");
    // A missing path and a JSON null both give null. A text path is written with its opening
    // quote, which sorts before the n of null.
    return p == nullptr ? std::string("null") : json_write(*p);
  };
  return path_text(a) < path_text(b);
}

}  // namespace qs
