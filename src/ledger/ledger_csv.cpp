/*
 * Turns the ledger rows of a period into CSV text and saves that text where the owner will find
 * it. ledger_csv reads the rows, walks them in time order and lets append_row lay out each one;
 * ledger_export calls it, picks a folder and writes the file. A reading error comes back before a
 * folder is chosen or a file touched.
 */
#include "ledger/ledger_csv.h"

#include <charconv>
#include <cstdio>

#include "base/files.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "home/downloads.h"
#include "home/paths.h"
#include "ledger/book_files.h"
#include "ledger/ledger_book.h"
#include "records/json_members.h"

namespace qs::ledger {

namespace {

// Fourteen columns, in the order append_row writes them: a column moved or added here needs the
// same change there.
constexpr std::string_view kCsvHeader =
    "날짜,시각,구분,품목,금액,통화,RVN,1RVN당가격,시세산출,시세출처,시세시각,확인수,거래ID,비고\n";

// Inner quotes are doubled, so commas and line breaks in the text stay inside one field: 5" cup
// becomes "5"" cup".
void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

std::string text_or_empty(const Json& row, std::string_view key) {
  const std::string* s = member_str(row, key);
  return s ? *s : std::string();
}

std::string two(int64_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(v));
  return buf;
}

// Seconds into the local day, 0..86399.
int64_t local_second_of_day(int64_t at, int64_t tz) {
  // The offset is multiplied in 128 bits and clamped, since an extreme tz from the command would
  // overflow 64 bits.
  const int64_t local = add_saturating(at, static_cast<int64_t>(std::clamp<__int128>(
                                               static_cast<__int128>(tz) * 60, INT64_MIN, INT64_MAX)));
  const int64_t r = local % 86'400;
  // The remainder is negative for times before 1970: at -1 with tz 0 gives -1, which becomes
  // 86399, or 23:59:59.
  return r < 0 ? r + 86'400 : r;
}

std::string items_field(const Json& row) {
  std::string out;
  const Json* items = json_member(row, "items");
  if (items == nullptr || !items->is_array()) return out;
  bool first = true;
  for (const Json& item : *items) {
    if (!first) out += " / ";
    first = false;
    out += text_or_empty(item, "name");
    // A quantity shows only when it is given and is not 1: two teas and one cake read "tea×2 /
    // cake".
    if (auto qty = member_f64(item, "qty"); qty && *qty != 1.0) out += "×" + csv_number(*qty);
  }
  return out;
}

std::string sources_field(const Json& row) {
  std::string out;
  const Json* sources = json_member(row, "sources");
  if (sources == nullptr || !sources->is_array()) return out;
  bool first = true;
  for (const Json& s : *sources) {
    // Skipped before `first` is cleared, so an entry that is not a string leaves no stray space.
    if (!s.is_string()) continue;
    if (!first) out.push_back(' ');
    first = false;
    out += s.get<std::string>();
  }
  return out;
}

void append_row(std::string& out, const Json& row, int64_t tz) {
  const int64_t at = member_int(row, "at");
  const int64_t ymd = local_ymd(at, tz);
  // The day is one decimal number: 20240307 / 10000 is 2024, 202403 % 100 is 3 and 20240307 % 100
  // is 7, giving 2024-03-07.
  out += std::to_string(ymd / 10000) + "-" + two(ymd / 100 % 100) + "-" + two(ymd % 100) + ",";
  const int64_t sec = local_second_of_day(at, tz);
  out += two(sec / 3600) + ":" + two(sec / 60 % 60) + ":" + two(sec % 60) + ",";
  out += member_text_is(row, "kind", "refund") ? "환불," : "판매,";
  append_quoted(out, items_field(row));
  out += "," + csv_number(member_float(row, "amount")) + ",";
  out += text_or_empty(row, "currency") + ",";
  out += csv_number(member_float(row, "rvn")) + ",";
  out += csv_number(member_float(row, "rate")) + ",";
  // Left blank when the row has no boolean here; the comma below is written either way, so later
  // columns keep their place.
  if (const Json* d = json_member(row, "rate_direct"); d && d->is_boolean()) out += d->get<bool>() ? "직접" : "달러경유";
  out += ",";
  append_quoted(out, sources_field(row));
  out += ",";
  // A missing quote time, or one below 1, leaves the field blank instead of showing a time of day
  // for it.
  if (auto q = member_i64(row, "quoted_at"); q && *q >= 1) {
    const int64_t s = local_second_of_day(*q, tz);
    out += two(s / 3600) + ":" + two(s / 60 % 60);
  }
  out += "," + std::to_string(member_int(row, "confirmations")) + ",";
  out += text_or_empty(row, "txid") + ",";
  append_quoted(out, text_or_empty(row, "reason"));
  out.push_back('\n');
}

// The error_code overload makes a path that is missing or can't be looked at count as no folder,
// where the other would throw.
bool is_folder(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

}  // namespace

std::string csv_number(double v) {
  // The shortest round-trip digits, then laid out positionally: the fixed
  // form of to_chars would print every exact digit of a large value.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (ec != std::errc()) return "0";
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  std::string out;
  if (sci.starts_with('-')) {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exp = 0;
  // from_chars takes a minus sign but no plus, so the '+' of "e+03" is stepped over first.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The value is 0.d1d2d3... × 10^(exp+1).
  const int point = exp + 1;
  // Value below 1: 0.05 is 5e-02, so point is -1 and one zero goes between "0." and "5".
  if (point <= 0) {
    out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    // Whole number: 1500 is 1.5e+03, so digits "15" with point 4 get two zeros. Zero itself has
    // digits "0" and point 1 and comes out as "0".
    out += digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    // The point falls among the digits: 12.5 is 1.25e+01, so "125" is cut after two.
    out += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  }
  return out;
}

Result<std::string> ledger_csv(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min) {
  const LedgerRowsInFileOrder read = ledger_rows_in_file_order(from_ymd, to_ymd, tz_offset_min, std::nullopt);
  // One unreadable month fails the whole CSV, so totals made from it can't silently lack a month.
  if (!read.unreadable.empty()) return fail("장부를 읽지 못했습니다: " + read.unreadable);
  // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding of the Korean text.
  std::string out = "\xEF\xBB\xBF";
  out += kCsvHeader;
  // by_time holds indexes into rows, which themselves stay in file order.
  for (const size_t i : read.by_time)
    if (read.rows[i].kind != RowKind::unreadable) append_row(out, row_value(read.rows[i]), tz_offset_min);
  return out;
}

std::filesystem::path export_folder() {
  const std::filesystem::path home = home_dir();
  if (auto xdg = xdg_download_dir(home); xdg && is_folder(*xdg)) return *xdg;
  if (is_folder(home / "Downloads")) return home / "Downloads";
  return app_home_dir();
}

BOOST_DESCRIBE_STRUCT(LedgerExport, (), (path, where))
const RecordForm<LedgerExport>& record_form(Tag<LedgerExport>) {
  static const RecordForm<LedgerExport> form = described_form<LedgerExport>("LedgerExport");
  return form;
}

Result<LedgerExport> ledger_export(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min) {
  auto csv = ledger_csv(from_ymd, to_ymd, tz_offset_min);
  if (!csv) return std::move(csv).take_error();
  const std::filesystem::path folder = export_folder();
  // The name depends on the two dates alone, so exporting the same period to the same folder again
  // uses the same path.
  const std::filesystem::path path =
      folder / ("매출장부_" + std::to_string(from_ymd) + "_" + std::to_string(to_ymd) + ".csv");
  if (auto written = write_file_atomic(path, *csv); !written)
    return fail("파일을 쓰지 못했습니다: " + written.message());
  LedgerExport out{.path = path_text(path), .where = std::nullopt};
  if (path.has_parent_path()) out.where = path_text(path.parent_path());
  return out;
}

}  // namespace qs::ledger
