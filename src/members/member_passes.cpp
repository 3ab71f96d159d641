/*
 * Reads and changes the member book for the desk and the door. Most changes of a pass go through
 * one helper that locks, loads, finds the record, applies the caller's step, saves and returns the
 * member's view; memos and removal do their own locking because they return something else or
 * refuse differently. The list and the lookup read a shared view of the book instead and write
 * nothing. Removing a member or a memo also rewrites the book's backup, so that what was deleted
 * does not live on there.
 */
#include "members/member_passes.h"

#include <algorithm>
#include <mutex>

#include "base/record_describe.h"
#include "base/text.h"
#include "base/text_filters.h"
#include "ledger/book_files.h"
#include "members/member_book.h"
#include "members/member_view.h"
#include "records/json_members.h"
#include "records/pruning.h"

namespace qs::members {

BOOST_DESCRIBE_STRUCT(MemberList, (), (members, today))
const RecordForm<MemberList>& record_form(Tag<MemberList>) {
  static const RecordForm<MemberList> form = described_form<MemberList>("MemberList");
  return form;
}

// Spelled out by hand, unlike the other forms here, because `today` is to be left out of the
// record when it is absent.
const RecordForm<MemberMatches>& record_form(Tag<MemberMatches>) {
  static const RecordForm<MemberMatches> form{
      "MemberMatches", {{"matches", &MemberMatches::matches}, {"today", &MemberMatches::today, omit_absent}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(MemberMemos, (), (code, memos))
const RecordForm<MemberMemos>& record_form(Tag<MemberMemos>) {
  static const RecordForm<MemberMemos> form = described_form<MemberMemos>("MemberMemos");
  return form;
}

BOOST_DESCRIBE_STRUCT(MemberScanInfo, (), (code, name, until, kind, visits_left, memos, groups, redacted))
const RecordForm<MemberScanInfo>& record_form(Tag<MemberScanInfo>) {
  static const RecordForm<MemberScanInfo> form = described_form<MemberScanInfo>("MemberScanInfo");
  return form;
}

namespace {

constexpr size_t kMaxVisits = 200;
constexpr size_t kMaxMemos = 50;

// Under member_book_lock: the book, the member's record, a change of the
// caller's, the save, and the member view of the changed record.
template <class Change>
Result<Json> change_member(std::string_view asset, int64_t now, Change change) {
  // Held from the load to the save. Otherwise two changes could start from the same book and the
  // later save would undo the earlier one.
  std::lock_guard lock(member_book_lock());
  const int64_t today = utc_yyyymmdd(now);
  PassBook book = load_passes();
  Json* record = find_member(book.records, asset);
  if (!record) return fail(std::string(kNotRegistered));
  // A step that refuses returns before the save, so whatever it had already set in the loaded
  // record is discarded.
  if (Status changed = change(*record, today); !changed) return std::move(changed).take_error();
  if (Status saved = save_passes(book.records); !saved) return std::move(saved).take_error();
  return member_card_json(*record, today);
}

// Returns a copy, so callers have to store the changed list back into the record. A missing or
// malformed list reads as empty.
Json memo_list(const Json& record) {
  const Json* memos = json_member(record, "memos");
  return memos && memos->is_array() ? *memos : Json::array();
}

}  // namespace

MemberList list_members(int64_t now) {
  const PassView book = load_passes_view();
  // Pointers are sorted, not records: the view is left in its own order and no record is copied.
  // They point into the view, so `book` has to outlive them.
  std::vector<const Json*> records;
  records.reserve(book.records->size());
  for (const Json& r : *book.records) records.push_back(&r);
  // Stable, so members with the same `updated` time keep the order of the book.
  std::stable_sort(records.begin(), records.end(),
                   [](const Json* a, const Json* b) { return member_int(*a, "updated") > member_int(*b, "updated"); });
  MemberList out{.today = utc_yyyymmdd(now)};
  out.members.reserve(records.size());
  for (const Json* r : records) out.members.push_back(member_card_json(*r, out.today));
  return out;
}

// The same root and seed give the same number, and the book is not consulted, so a caller that
// needs an unused number has to check that itself and try another seed. A root of " shop/ " gives
// "SHOP/M#" and four characters.
std::string member_number(std::string_view root, std::string_view seed) {
  uint64_t h = 0x14650fb0739d0383ULL;
  // FNV-1a steps: xor the byte, then multiply, wrapping at 64 bits. Changing a constant here or
  // the order of the alphabet would give existing seeds other numbers.
  for (unsigned char c : seed) h = (h ^ c) * 0x100000001b3ULL;
  // 26 characters, without the look-alikes 0 and O, 1 and I, 2 and Z, 5 and S, 8 and B. Four of
  // them make 456,976 numbers per shop, so different seeds can meet on the same one.
  static constexpr std::string_view kAlphabet = "ACDEFGHJKLMNPQRTUVWXY34679";
  std::string_view prefix = trim_unicode_ws(root);
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  std::string out = to_upper_unicode(prefix) + "/M#";
  for (int j = 0; j < 4; ++j) out += kAlphabet[(h >> (8 * j)) % kAlphabet.size()];
  return out;
}

Result<Json> check_in(std::string_view asset, int64_t now) {
  return change_member(asset, now, [now](Json& record, int64_t today) -> Status {
    // Comes before any change, so a refused check-in uses up no visit and the caller gets the
    // reason.
    const Validity validity = member_validity(record, today);
    if (!validity.valid) return fail(std::string(validity.why));
    if (member_text_is(record, "kind", "punch")) {
      const auto used = member_i64(record, "visits_used");
      // A punch pass without a usable count starts at 1; the saturating add stops at the largest
      // value instead of wrapping to a negative count.
      record["visits_used"] = used ? ledger::add_saturating(*used, 1) : 1;
    }
    Json visits = Json::array();
    if (const Json* stored = json_member(record, "visits"); stored && stored->is_array()) visits = *stored;
    // Drops the oldest visits so that exactly 200 remain after the push: with 200 stored one goes,
    // with 205 six go and 199 are left.
    if (visits.size() >= kMaxVisits) visits.erase(visits.begin(), visits.begin() + (visits.size() - kMaxVisits + 1));
    visits.push_back(now);
    record["visits"] = std::move(visits);
    record["updated"] = now;
    return {};
  });
}

MemberMatches check_in_lookup(std::string_view query, int64_t now) {
  const std::string q = to_lower_unicode(trim_unicode_ws(query));
  if (q.empty()) return {};
  MemberMatches out{.today = utc_yyyymmdd(now)};
  const PassView book = load_passes_view();
  for (const Json& r : *book.records) {
    // Name and card number match anywhere and in either case, the phone number only at its end, so
    // "5678" finds numbers ending in those digits but not ones that merely contain them.
    const bool match = to_lower_unicode(member_text(r, "name")).find(q) != std::string::npos ||
                       member_text(r, "phone").ends_with(q) ||
                       to_lower_unicode(member_text(r, "asset")).find(q) != std::string::npos;
    if (match) out.matches.push_back(member_card_json(r, *out.today));
  }
  return out;
}

Result<Json> extend(std::string_view asset, int64_t days, int64_t months, int64_t now) {
  return change_member(asset, now, [&](Json& record, int64_t today) -> Status {
    // Counts from the later of the end date and today. On 20250310 a pass that ended 20250201 gets
    // one month to 20250410, not to 20250301; one that runs until 20250320 keeps its remaining
    // days, and 30 more take it to 20250419.
    int64_t date = std::max(member_int(record, "expires"), today);
    // Months go before days; the other order could end on a different date, as months differ in
    // length.
    if (months != 0) date = yyyymmdd_add_months(date, months);
    record["expires"] = yyyymmdd_add_days(date, days);
    record["updated"] = now;
    return {};
  });
}

Result<Json> set_frozen(std::string_view asset, bool frozen, int64_t now) {
  return change_member(asset, now, [&](Json& record, int64_t today) -> Status {
    if (frozen) {
      record["frozen_at"] = today;
    } else {
      const int64_t frozen_at = member_int(record, "frozen_at");
      const int64_t expires = member_int(record, "expires");
      // The end date moves when the member is unfrozen, not when frozen. Frozen on 20250301 and
      // released on 20250311, a pass ending 20250331 now ends 20250410. A member who was not
      // frozen, or has no end date, keeps the date as it is.
      if (frozen_at > 0 && expires > 0) {
        // Never below zero, so a clock set back cannot shorten the pass.
        const int64_t days = std::max<int64_t>(0, yyyymmdd_day_number(today) - yyyymmdd_day_number(frozen_at));
        record["expires"] = yyyymmdd_add_days(expires, days);
      }
      // Cleared so that a second release does not add the same days again.
      record["frozen_at"] = 0;
    }
    record["updated"] = now;
    return {};
  });
}

Status remove_member(std::string_view asset) {
  std::lock_guard lock(member_book_lock());
  PassBook book = load_passes();
  // Stops before the save, which would otherwise replace a book that could not be read.
  if (book.unreadable) return fail(std::string(kBookUnreadable));
  remove_by_asset(book.records, asset);
  if (Status saved = save_passes(book.records); !saved) return saved;
  return refresh_passes_backup(book.records);
}

Result<Json> add_member_visits(std::string_view asset, int64_t count, int64_t now) {
  return change_member(asset, now, [&](Json& record, int64_t) -> Status {
    // Raises only the total; the visits already used stay as they are, so the new ones add to what
    // is left.
    record["visits_total"] = ledger::add_saturating(member_int(record, "visits_total"), count);
    record["updated"] = now;
    return {};
  });
}

Result<std::string> normalize_member_memo(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Skips the "\r" of a pair so that "a\r\nb" becomes "a b" with a single space. Line breaks
    // have to be replaced before the control character check below, which would otherwise refuse
    // them.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    line += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
  }
  if (has_control_char(line)) return member_refusal("MEMO_INVALID", "메모에는 제어문자를 넣을 수 없습니다.");
  const std::string_view trimmed = trim_unicode_ws(line);
  const size_t n = utf8_length(trimmed);
  if (n < 1 || n > 300) return member_refusal("MEMO_INVALID", "메모는 1~300자 한 줄로 적어 주세요.");
  return std::string(trimmed);
}

Result<Json> add_member_memo(std::string_view asset, std::string_view author, std::string_view text, int64_t now) {
  if (author != "owner" && author != "staff" && author != "scanner")
    return member_refusal("MEMO_INVALID", "메모 작성 권한을 확인해 주세요.");
  auto memo = normalize_member_memo(text);
  if (!memo) return std::move(memo).take_error();
  std::lock_guard lock(member_book_lock());
  PassBook book = load_passes();
  Json* record = find_member(book.records, asset);
  if (!record) return member_refusal("NOT_MEMBER", kNotMemberText);
  if (is_redacted(*record)) return member_refusal("MEMBER_REDACTED", kMemberRedactedText);
  Json memos = memo_list(*record);
  // A full list refuses the new memo, unlike the visits, where the oldest entry makes room.
  if (memos.size() >= kMaxMemos) return member_refusal("MEMO_LIMIT", "메모는 한 회원에 50개까지 적을 수 있습니다.");
  Json entry = Json::object();
  entry["at"] = now;
  entry["by"] = std::string(author);
  entry["text"] = std::move(*memo);
  memos.push_back(std::move(entry));
  (*record)["memos"] = memos;
  if (Status saved = save_passes(book.records); !saved) return std::move(saved).take_error();
  return memos;
}

Result<MemberMemos> member_memo_add(std::string_view asset, std::string_view text, int64_t now) {
  auto memos = add_member_memo(asset, "owner", text, now);
  if (!memos) return std::move(memos).take_error();
  return MemberMemos{std::string(asset), std::move(*memos)};
}

Result<MemberMemos> member_memo_delete(std::string_view asset, int64_t at, uint64_t index) {
  std::lock_guard lock(member_book_lock());
  PassBook book = load_passes();
  Json* record = find_member(book.records, asset);
  if (!record) return member_refusal("NOT_MEMBER", kNotMemberText);
  Json memos = memo_list(*record);
  // The position alone is not enough, since the list may have changed after the caller read it. If
  // index 2 now holds a memo written at another time, the delete is refused instead of removing
  // the wrong one.
  if (index >= memos.size() || member_i64(memos[index], "at") != at)
    return fail("메모가 바뀌었습니다. 다시 열어 주세요.");
  memos.erase(memos.begin() + static_cast<std::ptrdiff_t>(index));
  (*record)["memos"] = memos;
  if (Status saved = save_passes(book.records); !saved) return std::move(saved).take_error();
  if (Status refreshed = refresh_passes_backup(book.records); !refreshed) return std::move(refreshed).take_error();
  return MemberMemos{std::string(asset), std::move(memos)};
}

Result<MemberScanInfo> member_scan_info(std::string_view code) {
  std::lock_guard lock(member_book_lock());
  const PassView book = load_passes_view();
  const Json* record = find_member(*book.records, code);
  if (!record) return member_refusal("NOT_MEMBER", kNotMemberText);
  // A redacted member is still found, but name and memos are returned empty whatever the record
  // holds, and the flag tells the scanner why.
  const bool redacted = is_redacted(*record);
  MemberScanInfo info{.code = std::string(code),
                      .name = redacted ? std::string() : std::string(member_text(*record, "name")),
                      .until = member_int(*record, "expires"),
                      .kind = member_str(*record, "kind") ? *member_str(*record, "kind") : std::string("period"),
                      .visits_left = punch_visits_left(*record),
                      .memos = redacted ? Json::array() : memo_list(*record),
                      .groups = member_group_names(*record),
                      .redacted = redacted};
  return info;
}

}  // namespace qs::members
