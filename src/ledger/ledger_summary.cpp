#include "ledger/ledger_summary.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/record_describe.h"
#include "base/record_write.h"
#include "ledger/book_files.h"
#include "ledger/ledger_book.h"
#include "node_rpc/file_cache.h"
#include "records/json_members.h"

namespace qs::ledger {

namespace {

constexpr std::string_view kTaxNote =
    "가게가 받은 총액입니다. 부가세 구분·과세 여부는 가게 사업자 유형에 따라 다르므로 세무 담당자와 확인하세요.";

// The summary's figures over the period's rows, taken in the order row(i)
// gives for i below count; the rows themselves are left to the caller,
// which answers them in its own form.
template <class RowAt>
LedgerRange summarize(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min, const std::optional<std::string>& shop,
                      size_t count, RowAt&& row_at) {
  LedgerRange out;
  out.from = from_ymd;
  out.to = to_ymd;
  out.shop = shop;
  int64_t sales = 0, refunds = 0, unstable = 0, unreadable = 0;
  double total = 0;
  Amount total_rvn;
  std::optional<std::string> currency;
  bool mixed = false;
  std::vector<LedgerItemTotal> items;
  std::unordered_map<std::string_view, size_t> item_index;
  std::map<int64_t, std::pair<double, Amount>> days;
  for (size_t i = 0; i < count; ++i) {
    const LedgerRow& row = row_at(i);
    if (row.kind == RowKind::unreadable) {
      ++unreadable;
      continue;
    }
    if (row.kind == RowKind::sale) ++sales;
    if (row.kind == RowKind::refund) ++refunds;
    const double amount = row.amount.value_or(0.0);
    const Amount rvn = row.rvn;
    if (row.currency) {
      if (!currency) {
        if (!row.currency->empty()) currency = *row.currency;
      } else if (*row.currency != *currency) {
        mixed = true;
      }
    }
    if (row.rate_unstable) ++unstable;
    auto& day = days[local_ymd(row.at, tz_offset_min)];
    day.first += amount;
    day.second = day.second + rvn;
    total += amount;
    total_rvn = total_rvn + rvn;
    for (const RowItem& item : row.items) {
      const std::string_view name = item.name ? std::string_view(*item.name) : std::string_view("(이름 없음)");
      auto [it, fresh] = item_index.try_emplace(name, items.size());
      if (fresh) items.push_back({std::string(name), 0, 0});
      items[it->second].qty += item.qty;
      items[it->second].amount += item.amount;
    }
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const LedgerItemTotal& a, const LedgerItemTotal& b) { return a.amount > b.amount; });
  for (const auto& [date, sums] : days) out.by_day.push_back({date, sums.first, sums.second});
  out.by_item = std::move(items);
  out.sales = sales;
  out.refunds = refunds;
  out.total = total;
  out.total_rvn = total_rvn;
  out.currency = currency.value_or("");
  out.mixed_currency = mixed;
  out.unstable_rows = unstable;
  out.unreadable_rows = unreadable;
  out.note = std::string(kTaxNote);
  return out;
}

}  // namespace

Json sales_by_address(std::vector<Json> entries) {
  // Found through a hashed index (the object's own insert looks keys up one
  // by one), then moved into members reserved once: a growing member list
  // copies every entry it holds, the const key making its move a copy.
  std::unordered_map<std::string_view, size_t> index;
  std::vector<size_t> latest;  // per address, in first-sale order: its entry
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!member_text_is(entries[i], "kind", "sale")) continue;
    const std::string* address = member_str(entries[i], "address");
    if (address == nullptr) continue;
    const auto [slot, fresh] = index.try_emplace(*address, latest.size());
    if (fresh)
      latest.push_back(i);
    else
      latest[slot->second] = i;
  }
  index.clear();
  Json out = Json::object();
  auto& members = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
  members.reserve(latest.size());
  for (const size_t i : latest) {
    std::string address = *member_str(entries[i], "address");
    members.emplace_back(std::move(address), std::move(entries[i]));
  }
  return out;
}

BOOST_DESCRIBE_STRUCT(LedgerItemTotal, (), (name, qty, amount))
const RecordForm<LedgerItemTotal>& record_form(Tag<LedgerItemTotal>) {
  using T = LedgerItemTotal;
  static const RecordForm<T> form = described_form<T>("LedgerItemTotal");
  return form;
}

BOOST_DESCRIBE_STRUCT(LedgerDayTotal, (), (date, amount, rvn))
const RecordForm<LedgerDayTotal>& record_form(Tag<LedgerDayTotal>) {
  using T = LedgerDayTotal;
  static const RecordForm<T> form = described_form<T>("LedgerDayTotal");
  return form;
}

BOOST_DESCRIBE_STRUCT(LedgerRange, (),
                      (from, to, shop, rows, sales, refunds, total, total_rvn, currency, by_item, by_day,
                       mixed_currency, unstable_rows, unreadable_rows, note))
const RecordForm<LedgerRange>& record_form(Tag<LedgerRange>) {
  using R = LedgerRange;
  static const RecordForm<R> form = described_form<R>("LedgerRange");
  return form;
}

LedgerRange ledger_range(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min,
                         const std::optional<std::string>& shop) {
  const std::vector<LedgerRow> rows = ledger_rows(from_ymd, to_ymd, tz_offset_min, shop);
  LedgerRange out = summarize(from_ymd, to_ymd, tz_offset_min, shop, rows.size(),
                              [&rows](size_t i) -> const LedgerRow& { return rows[i]; });
  out.rows.reserve(rows.size());
  for (const LedgerRow& row : rows) out.rows.push_back(row_value(row));
  return out;
}

std::string ledger_range_text(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min,
                              const std::optional<std::string>& shop) {
  const LedgerRowsInFileOrder read = ledger_rows_in_file_order(from_ymd, to_ymd, tz_offset_min, shop, true);
  const std::vector<LedgerRow>& rows = read.rows;
  const std::vector<size_t>& by_time = read.by_time;
  const std::vector<std::string_view>& texts = read.texts;
  // The record as the record writer gives it, member by member, with the
  // rows' texts standing for the empty list the record holds.
  const Json summary = record_json(summarize(from_ymd, to_ymd, tz_offset_min, shop, rows.size(),
                                             [&](size_t i) -> const LedgerRow& { return rows[by_time[i]]; }));
  size_t size = 1024;
  for (const std::string_view text : texts) size += text.size() + 1;
  std::string out;
  out.reserve(size);
  out.push_back('{');
  bool first = true;
  for (auto it = summary.begin(); it != summary.end(); ++it) {
    if (!first) out.push_back(',');
    first = false;
    json_write_to(out, Json(it.key()));
    out.push_back(':');
    if (it.key() != "rows") {
      json_write_to(out, it.value());
      continue;
    }
    out.push_back('[');
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i > 0) out.push_back(',');
      out += texts[by_time[i]];
    }
    out.push_back(']');
  }
  out.push_back('}');
  return out;
}

class RecentSalesBuilder {
 public:
  // Address -> its latest sale, addresses in the order they first sold:
  // found on the rows, so that only the lines kept are copied.
  static std::shared_ptr<const RecentSales> read(int64_t from_ymd, int64_t to_ymd) {
    std::vector<LedgerRow> rows = ledger_rows(from_ymd, to_ymd, 0, std::nullopt);
    std::unordered_map<std::string_view, size_t> index;
    std::vector<size_t> latest;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].kind != RowKind::sale || !rows[i].address) continue;
      const auto [slot, fresh] = index.try_emplace(*rows[i].address, latest.size());
      if (fresh)
        latest.push_back(i);
      else
        latest[slot->second] = i;
    }
    index.clear();
    auto out = std::make_shared<RecentSales>();
    size_t size = 0;
    for (const size_t i : latest) size += rows[i].address->size() + rows[i].text.size();
    out->text_.reserve(size);
    out->latest_.reserve(latest.size());
    for (const size_t i : latest) {
      out->latest_.push_back({out->text_.size(), rows[i].address->size(), rows[i].text.size()});
      out->text_ += *rows[i].address;
      out->text_ += rows[i].text;
    }
    rows.clear();
    rows.shrink_to_fit();
    out->sorted_.resize(out->latest_.size());
    for (size_t i = 0; i < out->sorted_.size(); ++i) out->sorted_[i] = i;
    const RecentSales& sales = *out;
    std::sort(out->sorted_.begin(), out->sorted_.end(), [&sales](size_t a, size_t b) {
      return sales.address(sales.latest_[a]) < sales.address(sales.latest_[b]);
    });
    return out;
  }
};

namespace {

// The last reading of the recent sales and what it was read from.
struct KeptRecentSales {
  int64_t from_ymd = 0;
  int64_t to_ymd = 0;
  std::vector<std::pair<std::filesystem::path, std::optional<CachedFile::Stamp>>> files;
  std::shared_ptr<const RecentSales> sales;
};

std::mutex& kept_recent_sales_lock() {
  static std::mutex lock;
  return lock;
}
KeptRecentSales& kept_recent_sales() {
  static auto* kept = new KeptRecentSales();
  return *kept;
}

}  // namespace

std::optional<Json> RecentSales::sale_of(std::string_view address) const {
  const auto it = std::lower_bound(sorted_.begin(), sorted_.end(), address,
                                   [this](size_t i, std::string_view a) { return this->address(latest_[i]) < a; });
  if (it == sorted_.end() || this->address(latest_[*it]) != address) return std::nullopt;
  return json_parse(line(latest_[*it])).value();
}

Json RecentSales::by_address() const {
  std::vector<Json> sales;
  sales.reserve(latest_.size());
  for (const Sale& sale : latest_) sales.push_back(json_parse(line(sale)).value());
  return sales_by_address(std::move(sales));
}

std::shared_ptr<const RecentSales> recent_sales(int64_t now) {
  const int64_t from = local_ymd(add_saturating(now, -1'209'600), 0);
  const int64_t to = local_ymd(now, 0);
  // The files are looked at before they are read: a write after the look
  // shows at the next one as a changed stamp.
  bool settled = true;
  std::vector<std::pair<std::filesystem::path, std::optional<CachedFile::Stamp>>> files;
  for (std::filesystem::path& path : ledger_month_paths(from, to)) {
    const CachedFile::Look look = CachedFile::look_at(path);
    settled = CachedFile::settled(look) && settled;
    files.emplace_back(std::move(path), look.stamp);
  }
  // One reader at a time: pollers arriving during a read wait for its
  // result rather than read the ledger again.
  std::lock_guard lock(kept_recent_sales_lock());
  KeptRecentSales& kept = kept_recent_sales();
  if (kept.sales && kept.from_ymd == from && kept.to_ymd == to && kept.files == files) return kept.sales;
  std::shared_ptr<const RecentSales> sales = RecentSalesBuilder::read(from, to);
  // A reading taken while a file was that close to its last write is used
  // once and not kept.
  if (settled)
    kept = KeptRecentSales{from, to, std::move(files), sales};
  else
    kept = KeptRecentSales{};
  return sales;
}

std::optional<Json> find_sale(const std::string& address, int64_t from, int64_t to) {
  for (const LedgerRow& row : ledger_rows(local_ymd(from, 0), local_ymd(to, 0), 0, std::nullopt))
    if (row.kind == RowKind::sale && row.address == address) return row_value(row);
  return std::nullopt;
}

bool ledger_has_sale(const std::string& address, int64_t at) {
  return find_sale(address, add_saturating(at, -172'800), add_saturating(at, 172'800)).has_value();
}

}  // namespace qs::ledger
