/*
 * Reads and writes the member book and edits its records in memory. A read compares the file's
 * text with the last one parsed and reuses those records when they match; a save writes the file
 * and then puts the new text and records in that cache. The functions here do not take
 * member_book_lock themselves: a caller that changes the book holds it from load_passes through
 * save_passes. The cache has its own lock, held only for short moments inside.
 */
#include "members/member_book.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "base/files.h"
#include "base/never_destroyed.h"
#include "base/text.h"
#include "home/paths.h"
#include "records/json_members.h"
#include "records/pruning.h"

namespace qs::members {

// Not recursive: code that already holds it must not call anything that takes it again.
std::mutex& member_book_lock() {
  static std::mutex lock;
  return lock;
}

namespace {

// The book as last read or written, with the exact text of the file it came
// from: reading the file again costs little next to parsing it, and the
// same text gives the same records.
struct ParsedBook {
  // Compared along with the text, so records are reused only for the same file.
  std::string path;
  std::string text;
  // Null until a book has been read or saved. A replaced list lives on for as long as some view
  // still holds it.
  std::shared_ptr<const std::vector<Json>> records;
};

// Separate from member_book_lock because views are also read without that one, as
// unclaimed_numbers does.
std::mutex& parsed_book_lock() {
  static std::mutex lock;
  return lock;
}
ParsedBook& parsed_book() {
  static NeverDestroyed<ParsedBook> book;
  return *book;
}

void remember_book(std::string path, std::string text, std::shared_ptr<const std::vector<Json>> records) {
  // All three fields change under one lock; otherwise a reader could match the new text and get
  // the old records.
  std::lock_guard lock(parsed_book_lock());
  ParsedBook& kept = parsed_book();
  kept.path = std::move(path);
  kept.text = std::move(text);
  kept.records = std::move(records);
}

}  // namespace

// A missing file is an empty, readable book, as before the first member. A failed read or a wrong
// shape is marked unreadable, so that callers about to save can stop instead of replacing the book
// with an empty one.
PassView load_passes_view() {
  const fs::path path = app_home_path("passes.json");
  const PassView unreadable{.records = std::make_shared<const std::vector<Json>>(), .unreadable = true};
  return read_file(path, kBookMost)
      .match(
          [&](std::string text) -> PassView {
            {
              // This lock must end before remember_book below, which takes the same mutex; it also
              // keeps parsing out of the locked part.
              std::lock_guard lock(parsed_book_lock());
              const ParsedBook& kept = parsed_book();
              if (kept.records && kept.path == path.native() && kept.text == text) return {.records = kept.records};
            }
            auto doc = json_parse(text);
            if (!doc || !doc->is_object()) return unreadable;
            auto it = doc->find("passes");
            if (it == doc->end() || !it->is_array()) return unreadable;
            auto records = std::make_shared<std::vector<Json>>();
            records->reserve(it->size());
            for (Json& r : *it) records->push_back(std::move(r));
            // The text is moved into the cache and is not used afterwards. The list is shared as
            // const from here on, so it must not be changed after this call.
            remember_book(path.native(), std::move(text), records);
            return {.records = std::move(records)};
          },
          []() -> PassView { return {.records = std::make_shared<const std::vector<Json>>()}; },
          [&](std::string) { return unreadable; });
}

// Copies every record, so the caller can edit freely without touching the shared list. For reading
// alone, the view is cheaper.
PassBook load_passes() {
  PassView view = load_passes_view();
  return PassBook{.records = *view.records, .unreadable = view.unreadable};
}

// The book and its backup both get their text here. save_passes caches this same text, so the next
// read finds it equal and does not parse.
std::string passes_file_text(const std::vector<Json>& records) {
  Json doc = Json::object();
  doc["passes"] = records;
  return json_write_pretty(doc);
}

Status save_passes(const std::vector<Json>& records) {
  (void)ensure_owner_only_dir(app_home_dir());
  const fs::path path = app_home_path("passes.json");
  std::string text = passes_file_text(records);
  Status written = write_file_atomic(path, text, {.temp_name = "passes.json.tmp", .keep_backup = true});
  if (!written) return fail("저장하지 못했습니다: " + written.message());
  // Done only after the write succeeded; after a failure the cache still describes the old file.
  // The records are copied because the caller may go on changing its own list.
  remember_book(path.native(), std::move(text), std::make_shared<const std::vector<Json>>(records));
  return {};
}

// save_passes leaves the previous state in the backup; after this call the backup holds the given
// records instead. The cache mirrors only passes.json, so it is not touched.
Status refresh_passes_backup(const std::vector<Json>& records) {
  Status written = write_file_atomic(app_home_path("passes.json.bak"), passes_file_text(records),
                                     {.temp_name = "passes.json.bak.tmp"});
  if (!written) return std::move(written).take_error();
  return {};
}

int64_t saturating_difference(int64_t a, int64_t b) {
  // 128 bits hold any difference of two 64-bit values, so the limits can be tested after
  // subtracting: the smallest int64_t minus 1 stays at the smallest.
  const __int128 d = static_cast<__int128>(a) - b;
  if (d > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (d < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

std::optional<int64_t> punch_visits_left(const Json& record) {
  if (!member_text_is(record, "kind", "punch")) return std::nullopt;
  // With 10 visits in total and 12 used the difference is -2, shown as 0.
  return std::max<int64_t>(0, saturating_difference(member_int(record, "visits_total"), member_int(record, "visits_used")));
}

// The pointer leads into the vector and is good only until a record is added or removed.
Json* find_member(std::vector<Json>& records, std::string_view asset) {
  for (Json& r : records)
    if (member_text_is(r, "asset", asset)) return &r;
  return nullptr;
}

const Json* find_member(const std::vector<Json>& records, std::string_view asset) {
  for (const Json& r : records)
    if (member_text_is(r, "asset", asset)) return &r;
  return nullptr;
}

bool is_redacted(const Json& record) {
  const Json* r = json_member(record, "redacted");
  return r && r->is_boolean() && r->get<bool>();
}

Json member_group_names(const Json& record) {
  Json out = Json::array();
  if (is_redacted(record)) return out;
  if (const Json* g = json_member(record, "groups"); g && g->is_array())
    for (const Json& name : *g)
      if (name.is_string()) out.push_back(name);
  return out;
}

// The text arguments must not view strings inside records: the old record is removed before they
// are copied into the new one. A blank name is refused first, which leaves the list unchanged.
Status upsert_member(std::vector<Json>& records, std::string_view asset, std::string_view name,
                     std::string_view phone, std::string_view kind, int64_t expires, int64_t visits_total,
                     std::string_view note, int64_t now, const std::optional<Json>& extra_changes) {
  const std::string_view trimmed_name = trim_unicode_ws(name);
  if (trimmed_name.empty()) return fail(std::string(kNameRequired));

  int64_t visits_used = 0, frozen_at = 0, issued = now;
  Json visits = Json::array(), memos = Json::array(), extra = Json::object(), groups = Json::array();
  if (const Json* old = find_member(records, asset)) {
    visits_used = member_int(*old, "visits_used");
    frozen_at = member_int(*old, "frozen_at");
    // A member without a usable first issue time, new or old, gets now.
    issued = member_i64(*old, "issued").value_or(now);
    if (const Json* v = json_member(*old, "visits")) visits = *v;
    if (const Json* m = json_member(*old, "memos")) memos = *m;
    if (const Json* e = json_member(*old, "extra"); e && e->is_object()) extra = *e;
    groups = member_group_names(*old);
  }
  if (extra_changes && extra_changes->is_object())
    for (const auto& [key, value] : extra_changes->items()) extra[key] = value;

  // Everything worth keeping has been copied out by now, because old points into this list and is
  // invalid after the removal.
  remove_by_asset(records, asset);
  // The record is built anew, so a field not set below is lost on every update. A new field that
  // must survive has to be copied from the old record above.
  Json record = Json::object();
  record["asset"] = std::string(asset);
  record["name"] = std::string(trimmed_name);
  record["phone"] = std::string(trim_unicode_ws(phone));
  record["kind"] = std::string(kind);
  record["expires"] = expires;
  record["visits_total"] = visits_total;
  record["visits_used"] = visits_used;
  record["frozen_at"] = frozen_at;
  record["note"] = std::string(trim_unicode_ws(note));
  record["extra"] = std::move(extra);
  record["visits"] = std::move(visits);
  record["memos"] = std::move(memos);
  record["groups"] = std::move(groups);
  record["issued"] = issued;
  record["updated"] = now;
  records.push_back(std::move(record));
  return {};
}

Error member_refusal(std::string_view code, std::string_view text, ErrorKind kind) {
  std::string message(code);
  message += ": ";
  message += text;
  Error out = fail(kind, std::move(message));
  out.code = code;
  return out;
}

std::string_view refusal_text(const Error& refusal) {
  const std::string_view whole = refusal.message;
  if (refusal.code.empty()) return whole;
  // Skips the code and the two characters ": " that member_refusal wrote: "ABC: no" with code
  // "ABC" starts at 5 and gives "no". The view points into the error's message and must not
  // outlive it.
  return whole.substr(refusal.code.size() + 2);
}

}  // namespace qs::members
