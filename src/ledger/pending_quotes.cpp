#include "ledger/pending_quotes.h"

#include "base/text.h"
#include "home/paths.h"
#include "ledger/ledger_book.h"
#include "records/json_members.h"
#include "records/pruning.h"
#include "shop/shop_profile.h"

namespace qs::ledger {

namespace {

std::filesystem::path pending_path() { return app_home_dir() / "pending.json"; }

Json member_or_null(const Json& v, std::string_view key) {
  const Json* m = json_member(v, key);
  return m ? *m : Json(nullptr);
}

}  // namespace

std::mutex& settle_lock() {
  static std::mutex mu;
  return mu;
}

BookFile load_pending_book() {
  BookFile f = read_book_file(pending_path());
  if (!f.parsed) f.value = Json::object();
  return f;
}

Status save_pending_book(const Json& book, bool damaged) {
  return write_book_file(pending_path(), book, damaged, "pending.json.tmp");
}

Status record_pending_quote(std::string_view address, const Json& items, const Json& quote, int64_t quoted_at,
                            const std::optional<std::string>& table) {
  std::lock_guard lock(settle_lock());
  BookFile book = load_pending_book();
  if (!book.value.is_object()) return fail("pending.json 이 손상되었습니다");
  Json q = Json::object();
  q["address"] = std::string(address);
  q["items"] = items;
  q["krw"] = member_or_null(quote, "amount");
  for (const char* key : {"currency", "rvn", "rate", "sources", "unstable", "direct"}) q[key] = member_or_null(quote, key);
  q["table"] = table ? Json(*table) : Json(nullptr);
  q["shop"] = shop_display_name();
  q["quoted_at"] = quoted_at;
  book.value[std::string(address)] = std::move(q);
  prune_quotes_before(book.value, add_saturating(quoted_at, -86'400));
  return save_pending_book(book.value, book.damaged);
}

std::map<std::string, Json> pending_quotes_by_address() {
  std::map<std::string, Json> out;
  BookFile book = load_pending_book();
  if (!book.value.is_object()) return out;
  for (auto it = book.value.begin(); it != book.value.end(); ++it) out.emplace(it.key(), it.value());
  return out;
}

std::string shop_display_name() {
  const Json shop = shop::load_shop_json();
  return entry_shop(shop.is_object() && shop.contains("name") ? Json{{"shop", shop["name"]}} : Json::object());
}

const RecordForm<LedgerPending>& record_form(Tag<LedgerPending>) {
  static const RecordForm<LedgerPending> form{
      "LedgerPending", {{"count", &LedgerPending::count}, {"orders", &LedgerPending::orders}}};
  return form;
}

LedgerPending ledger_pending() {
  std::vector<Json> orders;
  BookFile book = load_pending_book();
  if (book.value.is_object()) {
    for (auto it = book.value.begin(); it != book.value.end(); ++it) {
      Json copy = it.value();
      // Only objects carry a shop; anything else is listed as stored.
      if (copy.is_object()) copy["shop"] = entry_shop(copy);
      orders.push_back(std::move(copy));
    }
  }
  return LedgerPending{.count = orders.size(), .orders = std::move(orders)};
}

std::optional<Json> take_book_entry(Json& book, const std::string& address) {
  if (!book.is_object() || !book.contains(address)) return std::nullopt;
  std::vector<std::pair<std::string, Json>> entries;
  for (auto it = book.begin(); it != book.end(); ++it) entries.emplace_back(it.key(), std::move(it.value()));
  Json taken;
  for (auto& e : entries) {
    if (e.first != address) continue;
    taken = std::move(e.second);
    if (&e != &entries.back()) e = std::move(entries.back());
    entries.pop_back();
    break;
  }
  Json rebuilt = Json::object();
  for (auto& [key, value] : entries) rebuilt[key] = std::move(value);
  book = std::move(rebuilt);
  return taken;
}

}  // namespace qs::ledger
