#include "ledger/pending_quotes.h"

#include <algorithm>
#include <cstdio>

#include "base/clock.h"
#include "base/files.h"
#include "base/log.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "home/paths.h"
#include "ledger/ledger_book.h"
#include "records/json_members.h"
#include "records/pruning.h"
#include "shop/shop_profile.h"

namespace qs::ledger {

namespace {

std::filesystem::path pending_path() { return app_home_dir() / "pending.json"; }
std::filesystem::path changes_path() { return app_home_dir() / std::string(kPendingChangesFile); }

// The changes since pending.json was written whole are folded into it once
// they outgrow it and this floor: an order writes about its own size.
constexpr uint64_t kFoldFloorBytes = 64 * 1024;

Json member_or_null(const Json& v, std::string_view key) {
  const Json* m = json_member(v, key);
  return m ? *m : Json(nullptr);
}

// Which pending.json a changes file follows: FNV-1a of its bytes ("" when
// missing), in hex.
std::string pending_mark(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

// The quote goes in under its address (in place when there), then quotes
// more than a day older go.
void pending_add(Json& book, Json quote) {
  const std::string address(member_text(quote, "address"));
  const int64_t at = member_int(quote, "quoted_at");
  book[address] = std::move(quote);
  prune_quotes_before(book, add_saturating(at, -86'400));
}

struct PendingState {
  BookFile book;  // pending.json with the changes that follow it applied
  std::string mark;
  uint64_t base_bytes = 0;
  bool changes_follow = false;   // a changes file follows these bytes
  bool changes_damaged = false;  // it holds a broken line
  bool changes_torn = false;     // its last line was cut short: nothing goes after it
  uint64_t changes_bytes = 0;
  std::vector<size_t> broken_lines;  // 1-based, skipped while reading
};

// One {"add": quote} or {"take": address} applied; false when the line is
// neither.
bool apply_change(Json& book, const Json* line) {
  if (!line || !line->is_object()) return false;
  if (const Json* add = json_member(*line, "add"); add && add->is_object())
    pending_add(book, *add);
  else if (const std::string* take = member_str(*line, "take"))
    (void)take_book_entry(book, *take);
  else
    return false;
  return true;
}

// Replays the changes that follow the book's bytes: {"add": quote} and
// {"take": address}, one a line after the line naming the book. A last line
// without its line end was cut short by a crash and never counted. A broken
// line is skipped and every whole line after it still counts: the changes
// file is then kept aside at the next write, with the book written whole.
void apply_changes(PendingState& s) {
  const std::optional<std::string> changes =
      read_file(changes_path(), kBookMost)
          .match([](std::string bytes) { return std::optional<std::string>(std::move(bytes)); },
                 [] { return std::optional<std::string>(); },
                 [&](std::string why) {
                   // Not read is not broken: the book is not known without them.
                   s.book.unreadable = std::string(kPendingChangesFile) + ": " + why;
                   return std::optional<std::string>();
                 });
  if (!changes) return;
  std::string_view rest = *changes;
  size_t number = 0;
  for (size_t nl = rest.find('\n'); nl != std::string_view::npos; nl = rest.find('\n')) {
    const auto line = json_parse(rest.substr(0, nl));
    rest.remove_prefix(nl + 1);
    if (++number == 1) {
      if (const std::string* follows = line && line->is_object() ? member_str(*line, "follows") : nullptr) {
        // Changes that follow another pending.json were folded into this one.
        if (*follows != s.mark) return;
        s.changes_follow = true;
        continue;
      }
      // The line naming the book is lost: the changes follow this book or
      // were folded into it already, and replaying those again changes
      // nothing, so they are read either way.
      s.changes_damaged = true;
      s.broken_lines.push_back(number);
      (void)apply_change(s.book.value, line ? &*line : nullptr);
      continue;
    }
    if (!apply_change(s.book.value, line ? &*line : nullptr)) {
      s.changes_damaged = true;
      s.broken_lines.push_back(number);
    }
  }
  s.changes_torn = !rest.empty();
  s.changes_bytes = changes->size();
}

PendingState read_pending() {
  PendingState s;
  const bool read = read_file(pending_path(), kBookMost)
                        .match(
                            [&](std::string bytes) {
                              s.base_bytes = bytes.size();
                              s.mark = pending_mark(bytes);
                              if (auto parsed = json_parse(bytes)) {
                                s.book.value = std::move(*parsed);
                                s.book.parsed = true;
                              } else {
                                s.book.damaged = true;
                              }
                              return true;
                            },
                            [&] {
                              s.mark = pending_mark("");
                              return true;
                            },
                            [&](std::string why) {
                              // Neither empty nor damaged: nothing may be written from this reading.
                              s.book.unreadable = "pending.json: " + why;
                              return false;
                            });
  if (!read) return s;
  if (!s.book.parsed) s.book.value = Json::object();
  if (!s.book.damaged && s.book.value.is_object()) apply_changes(s);
  if (!s.book.unreadable.empty()) s.book = BookFile{.unreadable = std::move(s.book.unreadable)};
  return s;
}

// The refusal of a change to a book that could not be read, logged with the
// system's reason.
Error pending_unread(const PendingState& s) {
  const std::string why = "장부에 넣을 결제 목록을 읽지 못했습니다: " + s.book.unreadable;
  log_line("ledger", why);
  return fail(why);
}

// The whole book into pending.json (a damaged one moved aside first), then
// the changes it now holds gone; changes with broken lines are kept aside,
// never deleted. A book that could not be read never comes here.
Status fold_pending(PendingState& s) {
  if (Status saved = write_book_file(pending_path(), s.book.value, s.book.damaged, "pending.json.tmp"); !saved)
    return saved;
  std::error_code ec;
  if (s.changes_damaged) {
    if (std::filesystem::exists(std::filesystem::symlink_status(changes_path(), ec))) {
      std::filesystem::path aside = changes_path();
      aside += ".bad-" + std::to_string(now_unix());
      const auto moved = move_aside_to(changes_path(), aside);
      std::string lines;
      for (const size_t n : s.broken_lines) lines += (lines.empty() ? "" : ", ") + std::to_string(n);
      log_line("ledger", std::string(kPendingChangesFile) + " 의 깨진 줄을 건너뛰었습니다 (줄 " + lines + ")" +
                             (moved ? "; 따로 옮겼습니다: " + moved->filename().string() : "; 옮기지 못했습니다"));
    }
  } else {
    std::filesystem::remove(changes_path(), ec);
  }
  return {};
}

// One change, already applied to the state's book, made durable: appended
// to the changes that follow pending.json, or with pending.json written
// whole when the book or its changes were damaged.
Status write_pending_change(PendingState& s, const Json& change) {
  if (s.book.damaged || s.changes_damaged || s.changes_torn) return fold_pending(s);
  const std::string line = json_write(change) + "\n";
  if (!s.changes_follow) {
    const std::string content = json_write(Json{{"follows", s.mark}}) + "\n" + line;
    if (Status written = write_file_atomic(changes_path(), content); !written) {
      log_line("ledger", std::string(kPendingChangesFile) + ": " + written.message() + " (" +
                             std::string(write_left_text(write_left(written.error()))) + ")");
      return written;
    }
    s.changes_bytes = content.size();
  } else {
    if (const auto failed = append_durably(changes_path(), line)) {
      log_line("ledger", std::string(kPendingChangesFile) + ": " + append_failure_text(*failed));
      return fail(os_error_text(failed->error));
    }
    s.changes_bytes += line.size();
  }
  // The change is kept either way; folding only bounds the changes file.
  if (s.changes_bytes > std::max(kFoldFloorBytes, s.base_bytes)) {
    if (Status folded = fold_pending(s); !folded)
      log_line("ledger", "pending.json 을 정리하지 못했습니다: " + folded.message() + " (" +
                             std::string(write_left_text(write_left(folded.error()))) + ")");
  }
  return {};
}

}  // namespace

std::mutex& settle_lock() {
  static std::mutex mu;
  return mu;
}

BookFile load_pending_book() {
  BookFile book = read_pending().book;
  if (!book.unreadable.empty()) log_line("ledger", "장부에 넣을 결제 목록을 읽지 못했습니다: " + book.unreadable);
  return book;
}

Status record_pending_quote(std::string_view address, const Json& items, const Json& quote, int64_t quoted_at,
                            const std::optional<std::string>& table) {
  std::lock_guard lock(settle_lock());
  PendingState s = read_pending();
  if (!s.book.unreadable.empty()) return pending_unread(s);
  if (!s.book.value.is_object()) return fail("pending.json 이 손상되었습니다");
  Json q = Json::object();
  q["address"] = std::string(address);
  q["items"] = items;
  q["krw"] = member_or_null(quote, "amount");
  for (const char* key : {"currency", "rvn", "rate", "sources", "unstable", "direct"}) q[key] = member_or_null(quote, key);
  q["table"] = table ? Json(*table) : Json(nullptr);
  q["shop"] = shop_display_name();
  q["quoted_at"] = quoted_at;
  pending_add(s.book.value, q);
  return write_pending_change(s, Json{{"add", std::move(q)}});
}

Status drop_pending_quote(const std::string& address) {
  PendingState s = read_pending();
  if (!s.book.unreadable.empty()) return pending_unread(s);
  if (!take_book_entry(s.book.value, address)) return {};
  return write_pending_change(s, Json{{"take", address}});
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

BOOST_DESCRIBE_STRUCT(LedgerPending, (), (count, orders))
const RecordForm<LedgerPending>& record_form(Tag<LedgerPending>) {
  static const RecordForm<LedgerPending> form = described_form<LedgerPending>("LedgerPending");
  return form;
}

Result<LedgerPending> ledger_pending() {
  std::vector<Json> orders;
  BookFile book = load_pending_book();
  if (!book.unreadable.empty()) return fail("장부에 넣을 결제 목록을 읽지 못했습니다: " + book.unreadable);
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
