/*
 * Loads, checks and saves the group buy book, and reads the dates and terms that the menu's
 * group-buy items carry. A change takes groupbuy_lock, calls load_groupbuy_book, edits the value
 * and passes the same GroupBuyBook to save_groupbuy_book, because its damaged and unreadable marks
 * decide how the save goes. Code that only looks can use groupbuy_book_view, which shares one
 * parsed copy.
 */
#include "groupbuy/groupbuy_book.h"

#include <charconv>

#include "base/never_destroyed.h"
#include "base/text.h"
#include "home/paths.h"
#include "ledger/book_files.h"
#include "records/json_members.h"

namespace qs::groupbuy {

namespace {

std::filesystem::path groupbuy_path() { return app_home_dir() / "groupbuy.json"; }

Json new_book() {
  Json b = Json::object();
  b["paid"] = Json::array();
  b["wait"] = Json::array();
  b["ship"] = Json::object();
  b["window_h"] = 24;
  b["next_id"] = 1;
  return b;
}

// An optional sign, then decimal digits only.
std::optional<int64_t> signed_decimal(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    const bool neg = s[0] == '-';
    auto v = signed_decimal(s.substr(1));
    // The recursion would accept a second sign, so "+-5" is turned down here; a lone "-" already
    // fails as empty.
    if (!v || (s.size() > 1 && (s[1] == '+' || s[1] == '-'))) return std::nullopt;
    return neg ? -*v : *v;
  }
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

// One plain mutex for the whole process. It is not recursive, so a function that takes it must not
// be called by code already holding it.
std::mutex& groupbuy_lock() {
  static std::mutex mu;
  return mu;
}

GroupBuyBook load_groupbuy_book() {
  ledger::BookFile f = ledger::read_book_file(groupbuy_path());
  if (!f.value.is_object()) return {.value = new_book(), .damaged = f.damaged, .unreadable = std::move(f.unreadable)};
  return {.value = std::move(f.value)};
}

std::shared_ptr<const Json> groupbuy_book_view() {
  static const NeverDestroyed<std::shared_ptr<const Json>> fresh(std::make_shared<const Json>(new_book()));
  const std::shared_ptr<const ledger::BookFile> f = ledger::read_book_file_kept(groupbuy_path());
  if (!f->value.is_object()) return *fresh;
  // The returned pointer aims at the JSON inside the kept file record but shares ownership of the
  // whole record, so the value stays valid even after a newer reading replaces it.
  return std::shared_ptr<const Json>(f, &f->value);
}

Status save_groupbuy_book(const GroupBuyBook& book) {
  // An unreadable file was loaded as an empty new book; writing that back would wipe out the
  // orders still on disk.
  if (!book.unreadable.empty()) return fail(book.unreadable);
  return ledger::write_book_file(groupbuy_path(), book.value, book.damaged, "groupbuy.json.tmp");
}

Json& book_array(Json& book, const char* member) {
  Json& m = book[member];
  if (!m.is_array()) m = Json::array();
  return m;
}

std::optional<int64_t> parse_ymd(std::string_view text) {
  const std::string_view t = trim_unicode_ws(text);
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  const auto y = signed_decimal(t.substr(0, 4)), m = signed_decimal(t.substr(5, 2)), d = signed_decimal(t.substr(8, 2));
  if (!y || !m || !d || *y < 2000 || *y > 2999 || *m < 1 || *m > 12 || *d < 1 || *d > 31) return std::nullopt;
  // Keeps dates in calendar order as plain integers: "2026-11-05" becomes 20261105.
  return *y * 10000 + *m * 100 + *d;
}

std::optional<GroupTerms> group_terms(const Json& menu_item) {
  const Json* group = json_member(menu_item, "group");
  if (group == nullptr || !group->is_object()) return std::nullopt;
  const std::string* pickup = member_str(*group, "pickup");
  const std::string* deadline = member_str(*group, "deadline");
  if (pickup == nullptr || deadline == nullptr) return std::nullopt;
  const auto p = parse_ymd(*pickup), d = parse_ymd(*deadline);
  // A deadline on the pickup day itself is accepted.
  if (!p || !d || *d > *p) return std::nullopt;
  const int64_t min = member_i64(*group, "min").value_or(1);
  // A missing minimum, or one below 2, means a single paid piece is enough: 0 and -3 both become
  // 1, while 5 stays 5.
  return GroupTerms{.pickup = *p, .deadline = *d, .minimum = min < 2 ? 1 : min};
}

std::string_view item_name(const Json& item) { return member_text(item, "name"); }

}  // namespace qs::groupbuy
