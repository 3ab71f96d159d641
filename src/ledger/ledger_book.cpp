#include "ledger/ledger_book.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "base/clock.h"
#include "base/files.h"
#include "base/log.h"
#include "base/text.h"
#include "home/paths.h"
#include "ledger/book_files.h"
#include "ledger/pending_quotes.h"
#include "records/json_members.h"
#include "records/pruning.h"

namespace qs::ledger {

namespace {

constexpr int64_t kDay = 86'400;

// Months counted from year 0: year*12 + month-1.
int64_t month_number(int64_t unix_seconds) {
  const CivilDate d = utc_date(unix_seconds);
  return static_cast<int64_t>(d.year) * 12 + (d.month - 1);
}

// The month number of a "YYYY-MM.jsonl" name, or nothing.
std::optional<int64_t> month_of_file_name(std::string_view name) {
  constexpr std::string_view kExt = ".jsonl";
  if (name.size() < 4 + 1 + 2 + kExt.size() || !name.ends_with(kExt)) return std::nullopt;
  name.remove_suffix(kExt.size());
  const size_t dash = name.size() - 3;
  if (name[dash] != '-') return std::nullopt;
  int64_t year = 0;
  for (size_t i = 0; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9' || i > 9) return std::nullopt;
    year = year * 10 + (name[i] - '0');
  }
  if (dash < 4 || name[dash + 1] < '0' || name[dash + 1] > '9' || name[dash + 2] < '0' || name[dash + 2] > '9')
    return std::nullopt;
  const int64_t month = (name[dash + 1] - '0') * 10 + (name[dash + 2] - '0');
  if (month < 1 || month > 12) return std::nullopt;
  // Written names are zero-padded to four digits and no wider than needed.
  if (dash > 4 && name[0] == '0') return std::nullopt;
  return year * 12 + month - 1;
}

// UTC midnight of a day number taken apart without validation, clamped.
int64_t ymd_midnight(int64_t ymd) {
  const int64_t y = ymd / 10000, m = (ymd / 100) % 100, d = ymd % 100;
  // Years this far out hold no month files; clamping keeps the sums finite.
  const int64_t year = std::clamp<int64_t>(y, -1'000'000, 1'000'000);
  const __int128 secs = static_cast<__int128>(days_from_civil(year, m, d)) * kDay;
  return static_cast<int64_t>(secs);
}

// A shop's name as an entry gives it: its trimmed text, the main shop's when
// missing or blank.
std::string_view shop_or_main(const std::string* shop) {
  if (shop) {
    const std::string_view t = trim_unicode_ws(*shop);
    if (!t.empty()) return t;
  }
  return kMainShop;
}

// Each line of `text` that is not blank, without its line end, to
// on_line, until it returns false.
template <class OnLine>
bool each_line(std::string_view text, OnLine&& on_line) {
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if ((line.empty() || line.front() != '{') && trim_unicode_ws(line).empty()) {
      if (end == text.size()) break;
      continue;
    }
    if (!on_line(line)) return false;
    if (end == text.size()) break;
  }
  return true;
}

// Reads the line into the row (a damaged one as the unreadable row): false
// when the row is not wanted, its local day outside [from, to] or its shop
// another (`wanted`, trimmed, when shop is given).
bool read_wanted_row(std::string_view line, LedgerRow& row, bool copy_text, int64_t from_ymd, int64_t to_ymd,
                     int64_t tz, const std::optional<std::string>& shop, std::string_view wanted) {
  if (!read_ledger_line(line, row, copy_text)) {
    row = unreadable_row();
    return true;
  }
  const int64_t day = local_ymd(row.at, tz);
  return day >= from_ymd && day <= to_ymd && (!shop || shop_or_main(row.shop ? &*row.shop : nullptr) == wanted);
}

void add_line_rows(std::string_view text, std::vector<LedgerRow>& out, int64_t from_ymd, int64_t to_ymd, int64_t tz,
                   const std::optional<std::string>& shop) {
  const std::string_view wanted = shop ? trim_unicode_ws(*shop) : std::string_view{};
  each_line(text, [&](std::string_view line) {
    // Read in its place at the end, and let go when it is not wanted.
    LedgerRow& row = out.emplace_back();
    if (!read_wanted_row(line, row, true, from_ymd, to_ymd, tz, shop, wanted)) out.pop_back();
    return true;
  });
}

}  // namespace

std::filesystem::path ledger_dir() { return app_home_dir() / "ledger"; }

std::string ledger_month_file(int64_t at) {
  const CivilDate d = utc_date(at);
  char buf[48];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02u.jsonl", d.year, d.month);
  return std::string(buf, static_cast<size_t>(n));
}

int64_t local_ymd(int64_t unix_seconds, int64_t tz_offset_min) {
  const int64_t shift = static_cast<int64_t>(std::clamp<__int128>(static_cast<__int128>(tz_offset_min) * 60,
                                                                  std::numeric_limits<int64_t>::min(),
                                                                  std::numeric_limits<int64_t>::max()));
  const CivilDate d = utc_date(add_saturating(unix_seconds, shift));
  return static_cast<int64_t>(d.year) * 10000 + d.month * 100 + d.day;
}

std::string entry_shop(const Json& entry) { return std::string(shop_or_main(member_str(entry, "shop"))); }

Status ledger_append(const Json& entry) {
  const std::filesystem::path dir = ledger_dir();
  if (auto made = ensure_owner_only_dir(dir); !made) return fail("장부 폴더를 만들지 못했습니다: " + made.message());
  std::string line = json_write(entry);
  line.push_back('\n');
  const std::filesystem::path file = dir / ledger_month_file(member_int(entry, "at"));
  if (const auto failed = append_durably(file, line)) {
    if (failed->opening) return fail("장부를 열지 못했습니다: " + os_error_text(failed->error));
    log_line("ledger", file.filename().string() + ": " + append_failure_text(*failed));
    return fail("장부에 쓰지 못했습니다: " + os_error_text(failed->error));
  }
  return {};
}

Status ledger_append_refund(std::string_view address, std::string_view txid, double amount,
                            std::string_view currency, Amount rvn, double rate, std::string_view reason,
                            int64_t at) {
  Json e = Json::object();
  e["kind"] = "refund";
  e["at"] = at;
  e["address"] = std::string(address);
  e["txid"] = std::string(txid);
  e["amount"] = -amount;
  e["currency"] = std::string(currency);
  e["rvn"] = amount_json(-rvn);
  e["rate"] = rate;
  e["reason"] = std::string(reason);
  e["shop"] = shop_display_name();
  return ledger_append(e);
}

namespace {

// The month files of the days, oldest first; a folder that is there but
// cannot be listed is a failure (its reason), a missing one holds none.
std::vector<std::filesystem::path> month_paths(int64_t from_ymd, int64_t to_ymd, std::string& unreadable) {
  // Two days either side cover any local offset.
  const int64_t first = month_number(add_saturating(ymd_midnight(from_ymd), -2 * kDay));
  const int64_t last = month_number(add_saturating(ymd_midnight(to_ymd), 2 * kDay));
  std::vector<std::pair<int64_t, std::filesystem::path>> months;
  std::error_code ec;
  std::filesystem::directory_iterator it(ledger_dir(), ec);
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
    unreadable = ledger_dir().string() + ": " + os_error_text(ec.value());
  for (std::filesystem::directory_iterator end; !ec && it != end;) {
    const std::string name = it->path().filename().string();
    if (auto m = month_of_file_name(name); m && *m >= first && *m <= last) months.emplace_back(*m, it->path());
    if (it.increment(ec); ec) unreadable = ledger_dir().string() + ": " + os_error_text(ec.value());
  }
  std::sort(months.begin(), months.end());
  std::vector<std::filesystem::path> out;
  out.reserve(months.size());
  for (auto& month : months) out.push_back(std::move(month.second));
  return out;
}

// A month file's bytes; a file that is there but could not be read is
// noted with its reason (the first one only) and logged, never read as
// holding no entries.
std::optional<std::string> month_bytes(const std::filesystem::path& path, std::string& unreadable) {
  using Bytes = std::optional<std::string>;
  return read_file(path, kBookMost)
      .match([](std::string bytes) { return utf8_valid(bytes) ? Bytes(std::move(bytes)) : std::nullopt; },
             [] { return Bytes(); },
             [&](std::string why) {
               log_line("ledger", "장부를 읽지 못했습니다: " + path.filename().string() + ": " + why);
               if (unreadable.empty()) unreadable = path.filename().string() + ": " + why;
               return Bytes();
             });
}

}  // namespace

Result<std::vector<std::filesystem::path>> ledger_month_paths(int64_t from_ymd, int64_t to_ymd) {
  std::string unreadable;
  std::vector<std::filesystem::path> out = month_paths(from_ymd, to_ymd, unreadable);
  if (!unreadable.empty()) {
    log_line("ledger", "장부 폴더를 읽지 못했습니다: " + unreadable);
    return fail(std::move(unreadable));
  }
  return out;
}

std::optional<int64_t> ledger_file_month(const std::filesystem::path& file) {
  return month_of_file_name(file.filename().string());
}

LedgerRowsInFileOrder ledger_rows_in_file_order(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min,
                                                const std::optional<std::string>& shop) {
  LedgerRowsInFileOrder out;
  for (const std::filesystem::path& path : month_paths(from_ymd, to_ymd, out.unreadable)) {
    const std::optional<std::string> bytes = month_bytes(path, out.unreadable);
    if (!bytes) continue;
    // Room for every line: a growing list would move each row it holds.
    const auto lines = static_cast<size_t>(std::count(bytes->begin(), bytes->end(), '\n')) + 1;
    out.rows.reserve(out.rows.size() + lines);
    add_line_rows(*bytes, out.rows, from_ymd, to_ymd, tz_offset_min, shop);
  }
  // Stable by `at` (markers and odd values as 0); only the keys are sorted.
  std::vector<std::pair<int64_t, size_t>> keys;
  keys.reserve(out.rows.size());
  for (size_t i = 0; i < out.rows.size(); ++i) keys.emplace_back(out.rows[i].at, i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.by_time.reserve(keys.size());
  for (const auto& k : keys) out.by_time.push_back(k.second);
  return out;
}

LedgerTexts ledger_each_row(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min,
                            const std::optional<std::string>& shop,
                            const std::function<bool(const LedgerRow&, std::string_view)>& take) {
  LedgerTexts out;
  const std::string_view wanted = shop ? trim_unicode_ws(*shop) : std::string_view{};
  LedgerRow row;
  for (const std::filesystem::path& path : month_paths(from_ymd, to_ymd, out.unreadable)) {
    std::optional<std::string> bytes = month_bytes(path, out.unreadable);
    if (!bytes) continue;
    const std::string& content = out.texts.emplace_back(std::move(*bytes));
    const bool all = each_line(content, [&](std::string_view line) {
      row = LedgerRow{};
      if (!read_wanted_row(line, row, false, from_ymd, to_ymd, tz_offset_min, shop, wanted)) return true;
      // A line not in its compact form is answered in that form.
      const std::string_view text = row.text.empty() ? line : std::string_view(out.texts.emplace_back(row.text));
      return take(row, text);
    });
    if (!all) {
      out.whole = false;
      break;
    }
  }
  return out;
}

std::vector<LedgerRow> ledger_rows(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min,
                                   const std::optional<std::string>& shop) {
  LedgerRowsInFileOrder read = ledger_rows_in_file_order(from_ymd, to_ymd, tz_offset_min, shop);
  bool in_order = true;
  for (size_t i = 0; i < read.by_time.size() && in_order; ++i) in_order = read.by_time[i] == i;
  if (in_order) return std::move(read.rows);
  std::vector<LedgerRow> sorted;
  sorted.reserve(read.rows.size());
  for (const size_t i : read.by_time) sorted.push_back(std::move(read.rows[i]));
  return sorted;
}

std::vector<Json> ledger_read(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min,
                              const std::optional<std::string>& shop) {
  const std::vector<LedgerRow> rows = ledger_rows(from_ymd, to_ymd, tz_offset_min, shop);
  std::vector<Json> out;
  out.reserve(rows.size());
  for (const LedgerRow& row : rows) out.push_back(row_value(row));
  return out;
}

Result<std::optional<Json>> find_sale(const std::string& address, int64_t from, int64_t to) {
  const LedgerRowsInFileOrder read = ledger_rows_in_file_order(local_ymd(from, 0), local_ymd(to, 0), 0, std::nullopt);
  for (const size_t i : read.by_time) {
    const LedgerRow& row = read.rows[i];
    if (row.kind == RowKind::sale && row.address == address) return std::optional<Json>(row_value(row));
  }
  if (!read.unreadable.empty()) return fail(std::string(kSalesUnreadText) + read.unreadable);
  return std::optional<Json>();
}

}  // namespace qs::ledger
