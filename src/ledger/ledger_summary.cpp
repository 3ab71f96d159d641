#include "ledger/ledger_summary.h"

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "ledger/book_files.h"
#include "ledger/ledger_book.h"
#include "node_rpc/file_cache.h"
#include "records/json_members.h"

namespace qs::ledger {

namespace {

// A reading of the ledger that misses a month file it could not read.

constexpr std::string_view kTaxNote =
    "가게가 받은 총액입니다. 부가세 구분·과세 여부는 가게 사업자 유형에 따라 다르므로 세무 담당자와 확인하세요.";

// The summary's figures over the period's rows, added in time order; the
// rows themselves are left to the caller, which answers them in its own
// form.
class Summary {
 public:
  void add(const LedgerRow& row) {
    if (!add_row(row.kind, row.at, row.amount.value_or(0.0), row.rvn, row.rate_unstable,
                 row.currency ? &*row.currency : nullptr))
      return;
    for (const RowItem& item : row.items) add_item(item.name ? &*item.name : nullptr, item.qty, item.amount);
  }

  // A row's own figures; false for an unreadable row, which has no items.
  bool add_row(RowKind kind, int64_t at, double amount, Amount rvn, bool rate_unstable, const std::string* currency) {
    if (kind == RowKind::unreadable) {
      ++unreadable_;
      return false;
    }
    if (kind == RowKind::sale) ++sales_;
    if (kind == RowKind::refund) ++refunds_;
    if (currency) {
      if (!currency_) {
        if (!currency->empty()) currency_ = *currency;
      } else if (*currency != *currency_) {
        mixed_ = true;
      }
    }
    if (rate_unstable) ++unstable_;
    auto& day = days_[local_ymd(at, tz_offset_min_)];
    day.first += amount;
    day.second = day.second + rvn;
    total_ += amount;
    total_rvn_ = total_rvn_ + rvn;
    return true;
  }

  // One of its items, after it.
  void add_item(const std::string* name_given, double qty, double amount) {
    const std::string_view name = name_given ? std::string_view(*name_given) : std::string_view("(이름 없음)");
    auto found = item_index_.find(name);
    if (found == item_index_.end()) {
      items_.push_back({std::string(name), 0, 0});
      // The key points into the list's own text, which stays where it is.
      found = item_index_.emplace(std::string_view(items_names_.emplace_back(name)), items_.size() - 1).first;
    }
    items_[found->second].qty += qty;
    items_[found->second].amount += amount;
  }

  LedgerRange finish(int64_t from_ymd, int64_t to_ymd, const std::optional<std::string>& shop) && {
    LedgerRange out;
    out.from = from_ymd;
    out.to = to_ymd;
    out.shop = shop;
    std::stable_sort(items_.begin(), items_.end(),
                     [](const LedgerItemTotal& a, const LedgerItemTotal& b) { return a.amount > b.amount; });
    for (const auto& [date, sums] : days_) out.by_day.push_back({date, sums.first, sums.second});
    out.by_item = std::move(items_);
    out.sales = sales_;
    out.refunds = refunds_;
    out.total = total_;
    out.total_rvn = total_rvn_;
    out.currency = currency_.value_or("");
    out.mixed_currency = mixed_;
    out.unstable_rows = unstable_;
    out.unreadable_rows = unreadable_;
    out.note = std::string(kTaxNote);
    return out;
  }

  explicit Summary(int64_t tz_offset_min) : tz_offset_min_(tz_offset_min) {}

 private:
  int64_t tz_offset_min_ = 0;
  int64_t sales_ = 0, refunds_ = 0, unstable_ = 0, unreadable_ = 0;
  double total_ = 0;
  Amount total_rvn_;
  std::optional<std::string> currency_;
  bool mixed_ = false;
  std::vector<LedgerItemTotal> items_;
  std::deque<std::string> items_names_;
  std::unordered_map<std::string_view, size_t> item_index_;
  std::map<int64_t, std::pair<double, Amount>> days_;
};

// The summary over rows taken in the order row_at(i) gives for i below count.
template <class RowAt>
LedgerRange summarize(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min, const std::optional<std::string>& shop,
                      size_t count, RowAt&& row_at) {
  Summary summary(tz_offset_min);
  for (size_t i = 0; i < count; ++i) summary.add(row_at(i));
  return std::move(summary).finish(from_ymd, to_ymd, shop);
}

// Rows a gather asks of memory before it takes them.
constexpr size_t kRowsAhead = 8;

// Sorts `rows` by their `at`, ties kept in the order they come: a radix
// sort on each time's distance from the earliest, eleven bits a pass, whose
// cost follows the rows' count (a month out of order answered 6 % sooner
// at 10k and 100k rows than with a comparison sort). Few rows, or times too
// far apart for three passes, go to the comparison sort.
template <class Row>
void sort_by_time_keeping_ties(std::vector<Row>& rows) {
  constexpr int kBits = 11;
  constexpr int kPasses = 3;
  const auto by_time = [](const Row& a, const Row& b) { return a.at < b.at; };
  if (rows.size() < 1024) {
    std::stable_sort(rows.begin(), rows.end(), by_time);
    return;
  }
  const auto [lo, hi] = std::minmax_element(rows.begin(), rows.end(), by_time);
  const uint64_t earliest = static_cast<uint64_t>(lo->at);
  const uint64_t span = static_cast<uint64_t>(hi->at) - earliest;
  if (span >> (kBits * kPasses)) {
    std::stable_sort(rows.begin(), rows.end(), by_time);
    return;
  }
  std::vector<Row> moved(rows.size());
  for (int shift = 0; shift < kBits * kPasses && (span >> shift) != 0; shift += kBits) {
    std::array<size_t, (1u << kBits)> start{};
    const auto digit = [&](const Row& r) {
      return ((static_cast<uint64_t>(r.at) - earliest) >> shift) & ((1u << kBits) - 1);
    };
    for (const Row& r : rows) ++start[digit(r)];
    size_t at = 0;
    for (size_t& n : start) at += std::exchange(n, at);
    for (const Row& r : rows) moved[start[digit(r)]++] = r;
    rows.swap(moved);
  }
}

// The period's rows as the summary reads them, in little room: each text
// (a currency, an item's name) is held once for all the rows.
class ShortRows {
 public:
  void add(const LedgerRow& row) {
    rows_.push_back({row.at, row.amount.value_or(0.0), row.rvn, row.kind, row.rate_unstable,
                     row.currency ? text_id(*row.currency) : kNone, static_cast<uint32_t>(items_.size()),
                     static_cast<uint32_t>(row.items.size())});
    for (const RowItem& item : row.items)
      items_.push_back({item.name ? text_id(*item.name) : kNone, item.qty, item.amount});
  }
  size_t size() const { return rows_.size(); }
  void prefetch_row(size_t i) const { __builtin_prefetch(&rows_[i]); }
  void prefetch_items(size_t i) const {
    if (rows_[i].items_count > 0) __builtin_prefetch(&items_[rows_[i].items_at]);
  }
  void add_to(Summary& summary, size_t i) const {
    const Row& r = rows_[i];
    if (!summary.add_row(r.kind, r.at, r.amount, r.rvn, r.rate_unstable, text(r.currency))) return;
    for (uint32_t k = r.items_at; k < r.items_at + r.items_count; ++k)
      summary.add_item(text(items_[k].name), items_[k].qty, items_[k].amount);
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Row {
    int64_t at = 0;
    double amount = 0;
    Amount rvn;
    RowKind kind = RowKind::other;
    bool rate_unstable = false;
    uint32_t currency = kNone;
    uint32_t items_at = 0;
    uint32_t items_count = 0;
  };
  struct Item {
    uint32_t name = kNone;
    double qty = 0;
    double amount = 0;
  };
  uint32_t text_id(const std::string& text) {
    const auto [it, fresh] = ids_.try_emplace(text, static_cast<uint32_t>(texts_.size()));
    if (fresh) texts_.push_back(&it->first);
    return it->second;
  }
  const std::string* text(uint32_t id) const { return id == kNone ? nullptr : texts_[id]; }

  std::vector<Row> rows_;
  std::vector<Item> items_;
  std::unordered_map<std::string, uint32_t> ids_;
  std::vector<const std::string*> texts_;  // by id, the keys of ids_
};

// The answer text: the summary's record as the record writer gives it,
// member by member, with the rows' texts standing for the empty list the
// record holds.
template <class TextAt>
std::string range_text(const LedgerRange& range, size_t count, TextAt&& text_at) {
  const Json summary = record_json(range);
  // The members before the rows and those after them are written apart
  // first, so the answer is made at its full size at once: written into
  // it, the members after the rows asked the writer for room beyond what
  // was left, and the whole answer was copied into a buffer twice its size.
  std::string head = "{", tail;
  bool first = true, rows = false;
  for (auto it = summary.begin(); it != summary.end(); ++it) {
    std::string& part = rows ? tail : head;
    if (!first) part.push_back(',');
    first = false;
    json_write_to(part, Json(it.key()));
    part.push_back(':');
    if (it.key() == "rows")
      rows = true;
    else
      json_write_to(part, it.value());
  }
  tail.push_back('}');
  size_t size = head.size() + tail.size() + 2;
  for (size_t i = 0; i < count; ++i) size += text_at(i).size() + 1;
  std::string out;
  out.reserve(size);
  out += head;
  if (rows) {
    out.push_back('[');
    for (size_t i = 0; i < count; ++i) {
      // Rows taken in time order from a file in another order are far
      // apart: the next few are asked of memory while this one is copied.
      if (i + kRowsAhead < count) {
        const std::string_view ahead = text_at(i + kRowsAhead);
        for (size_t at = 0; at < ahead.size(); at += 64) __builtin_prefetch(ahead.data() + at);
      }
      if (i > 0) out.push_back(',');
      out += text_at(i);
    }
    out.push_back(']');
  }
  out += tail;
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

Result<std::string> ledger_range_text(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min,
                                      const std::optional<std::string>& shop) {
  // The rows in little room and their texts in place, each row's time and
  // text kept beside its place for the sort; a ledger already in time
  // order, as the till writes it, is not sorted.
  struct Placed {
    int64_t at;
    uint32_t row;
    std::string_view text;
  };
  ShortRows rows;
  std::vector<Placed> by_time;
  bool in_order = true;
  int64_t last = std::numeric_limits<int64_t>::min();
  const LedgerTexts read =
      ledger_each_row(from_ymd, to_ymd, tz_offset_min, shop, [&](const LedgerRow& row, std::string_view text) {
        in_order = in_order && row.at >= last;
        last = row.at;
        by_time.push_back({row.at, static_cast<uint32_t>(rows.size()), text});
        rows.add(row);
        return true;
      });
  if (!read.unreadable.empty()) return fail("장부를 읽지 못했습니다: " + read.unreadable);
  // Stable by `at` (markers and odd values as 0): ties keep file order.
  if (!in_order) sort_by_time_keeping_ties(by_time);
  Summary summary(tz_offset_min);
  for (size_t k = 0; k < by_time.size(); ++k) {
    // In time order the rows are far apart: the next ones are asked of
    // memory, a row first and its items once the row is near.
    if (k + 2 * kRowsAhead < by_time.size()) rows.prefetch_row(by_time[k + 2 * kRowsAhead].row);
    if (k + kRowsAhead < by_time.size()) rows.prefetch_items(by_time[k + kRowsAhead].row);
    rows.add_to(summary, by_time[k].row);
  }
  return range_text(std::move(summary).finish(from_ymd, to_ymd, shop), by_time.size(),
                    [&](size_t i) { return by_time[i].text; });
}

class RecentSalesBuilder {
 public:
  using Place = RecentSales::Place;
  using Sale = RecentSales::Sale;

  // The sales found in pieces of the month files, their texts gathered in
  // one block.
  struct Found {
    std::string text;  // per sale: the address, then the line
    struct At {
      size_t at = 0;
      size_t address_size = 0;
      size_t line_size = 0;
      Place place;
    };
    std::vector<At> sales;
  };

  // The sales among the lines of `text`, which starts `offset` bytes into
  // the month file of `month`: rows of the days [from, to].
  static void find(std::string_view text, uint64_t offset, int64_t month, int64_t from_ymd, int64_t to_ymd,
                   Found& out) {
    LedgerRow row;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(pos, end - pos);
      const size_t start = pos;
      pos = end + 1;
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line.empty() || (line.front() != '{' && trim_unicode_ws(line).empty())) continue;
      row = LedgerRow{};
      if (!read_ledger_line(line, row, false) || row.kind != RowKind::sale || !row.address) continue;
      const int64_t day = local_ymd(row.at, 0);
      if (day < from_ymd || day > to_ymd) continue;
      const std::string_view kept = row.text.empty() ? line : std::string_view(row.text);
      out.sales.push_back({out.text.size(), row.address->size(), kept.size(), Place{row.at, month, offset + start}});
      out.text += *row.address;
      out.text += kept;
    }
  }

  static std::shared_ptr<const RecentSales> none() {
    auto out = std::make_shared<RecentSales>();
    out->texts_ = std::make_shared<const std::vector<std::shared_ptr<const std::string>>>();
    out->sales_ = std::make_shared<const std::vector<Sale>>();
    return out;
  }

  // The sales before and those found since: each address's earliest place
  // and its latest sale.
  static std::shared_ptr<const RecentSales> with(const std::shared_ptr<const RecentSales>& before, Found found) {
    if (found.sales.empty()) return before;
    auto text = std::make_shared<const std::string>(std::move(found.text));
    std::vector<Sale> fresh;
    fresh.reserve(found.sales.size());
    for (const Found::At& f : found.sales) {
      const std::string_view both = std::string_view(*text).substr(f.at, f.address_size + f.line_size);
      fresh.push_back({both.substr(0, f.address_size), both.substr(f.address_size), f.place, f.place});
    }
    // By address, each address's sales in time order, then one per address.
    std::sort(fresh.begin(), fresh.end(), [](const Sale& a, const Sale& b) {
      return a.address != b.address ? a.address < b.address : a.latest < b.latest;
    });
    std::vector<Sale> merged;  // one per address
    merged.reserve(fresh.size());
    for (Sale& s : fresh) {
      if (!merged.empty() && merged.back().address == s.address) {
        merged.back().line = s.line;
        merged.back().latest = s.latest;
      } else {
        merged.push_back(s);
      }
    }
    fresh.clear();
    for (Sale& s : merged)
      if (const Sale* old = before->find(s.address)) {
        s.first = std::min(s.first, old->first);
        if (old->latest > s.latest) {
          s.line = old->line;
          s.latest = old->latest;
        }
      }

    auto out = std::make_shared<RecentSales>(*before);
    out->new_texts_.push_back(std::move(text));
    std::vector<Sale> changed;
    changed.reserve(out->changed_.size() + merged.size());
    merge_by_address(out->changed_, merged, changed);
    out->changed_ = std::move(changed);
    // Folded in once the changes are many, so a step copies few of them.
    if (out->changed_.size() > 256 + out->sales_->size() / 16) {
      auto sales = std::make_shared<std::vector<Sale>>();
      sales->reserve(out->sales_->size() + out->changed_.size());
      merge_by_address(*out->sales_, out->changed_, *sales);
      out->sales_ = std::move(sales);
      out->changed_.clear();
      auto texts = std::make_shared<std::vector<std::shared_ptr<const std::string>>>(*out->texts_);
      texts->insert(texts->end(), out->new_texts_.begin(), out->new_texts_.end());
      out->texts_ = std::move(texts);
      out->new_texts_.clear();
    }
    return out;
  }

  // A reading of its own, kept nowhere: for a ledger the steps cannot
  // follow (a last line not yet whole that is not UTF-8).
  // A month file that could not be read fails it.
  static Result<std::shared_ptr<const RecentSales>> read_whole(int64_t from_ymd, int64_t to_ymd) {
    const LedgerRowsInFileOrder read = ledger_rows_in_file_order(from_ymd, to_ymd, 0, std::nullopt);
    if (!read.unreadable.empty()) return fail(std::string(kSalesUnreadText) + read.unreadable);
    Found found;
    for (size_t i = 0; i < read.by_time.size(); ++i) {
      const LedgerRow& row = read.rows[read.by_time[i]];
      if (row.kind != RowKind::sale || !row.address) continue;
      found.sales.push_back({found.text.size(), row.address->size(), row.text.size(), Place{row.at, 0, i}});
      found.text += *row.address;
      found.text += row.text;
    }
    return with(none(), std::move(found));
  }

 private:
  // The union of two lists by address, `later`'s sale in place of one of
  // `earlier`'s for the same address.
  static void merge_by_address(const std::vector<Sale>& earlier, const std::vector<Sale>& later,
                               std::vector<Sale>& out) {
    size_t i = 0, j = 0;
    while (i < earlier.size() || j < later.size()) {
      if (j == later.size() || (i < earlier.size() && earlier[i].address < later[j].address)) {
        out.push_back(earlier[i++]);
      } else {
        if (i < earlier.size() && earlier[i].address == later[j].address) ++i;
        out.push_back(later[j++]);
      }
    }
  }
};

namespace {

// A month file as the kept reading followed it.
struct KeptMonth {
  std::filesystem::path path;
  int64_t month = 0;
  GrowingFile file;
  bool unreadable = false;  // not all UTF-8: it holds no sales
  bool counted = false;     // some of its sales are in the reading
};

// The last reading of the recent sales and what it was read from.
struct KeptRecentSales {
  bool have = false;
  int64_t from_ymd = 0;
  int64_t to_ymd = 0;
  std::vector<KeptMonth> months;
  std::shared_ptr<const RecentSales> whole;  // of the files' whole lines
  std::shared_ptr<const RecentSales> seen;   // and of their last lines not yet ended
};

std::mutex& kept_recent_sales_lock() {
  static std::mutex lock;
  return lock;
}
KeptRecentSales& kept_recent_sales() {
  static NeverDestroyed<KeptRecentSales> kept;
  return *kept;
}

// One step of the kept reading over the month files (looked at in `looks`):
// false when some file changed other than by lines added at its end, which
// only a reading anew follows. A file that could not be read leaves the
// answer a failure.
bool step_recent_sales(KeptRecentSales& kept, const std::vector<std::filesystem::path>& paths,
                       const std::vector<CachedFile::Look>& looks, Result<std::shared_ptr<const RecentSales>>& answer) {
  std::vector<KeptMonth> months;
  months.reserve(paths.size());
  for (const std::filesystem::path& path : paths) {
    auto same =
        std::find_if(kept.months.begin(), kept.months.end(), [&](const KeptMonth& m) { return m.path == path; });
    if (same != kept.months.end()) {
      months.push_back(std::move(*same));
      kept.months.erase(same);
    } else {
      months.push_back(KeptMonth{.path = path, .month = ledger_file_month(path).value_or(0)});
    }
  }
  // A month file gone takes its sales with it.
  for (const KeptMonth& gone : kept.months)
    if (gone.counted || gone.unreadable) return false;

  bool changed = !kept.seen;
  RecentSalesBuilder::Found found;
  for (size_t i = 0; i < months.size(); ++i) {
    KeptMonth& m = months[i];
    const std::string rest_before = m.file.rest();
    const GrowingFile::Step step = m.file.next(m.path, looks[i], kBookMost);
    if (step.failed) {
      answer = fail(std::string(kSalesUnreadText) + m.path.string() + ": " + step.error);
      return true;
    }
    changed = changed || step.kind != GrowingFile::Step::Kind::same || m.file.rest() != rest_before;
    if (step.kind == GrowingFile::Step::Kind::anew && (m.counted || m.unreadable)) return false;
    if (m.unreadable || step.lines.empty()) continue;
    if (!utf8_valid(step.lines)) {
      if (m.counted) return false;
      m.unreadable = true;
      continue;
    }
    const size_t before = found.sales.size();
    RecentSalesBuilder::find(step.lines, step.lines_at, m.month, kept.from_ymd, kept.to_ymd, found);
    m.counted = m.counted || found.sales.size() > before;
  }
  kept.months = std::move(months);
  if (!changed) {
    answer = kept.seen;
    return true;
  }
  kept.whole = RecentSalesBuilder::with(kept.whole, std::move(found));
  // The last lines not yet ended count for this answer only: the next step
  // reads them again.
  RecentSalesBuilder::Found unended;
  bool followed = true;
  for (const KeptMonth& m : kept.months) {
    if (m.unreadable || m.file.rest().empty()) continue;
    if (!utf8_valid(m.file.rest())) followed = false;
    RecentSalesBuilder::find(m.file.rest(), m.file.rest_at(), m.month, kept.from_ymd, kept.to_ymd, unended);
  }
  kept.seen = RecentSalesBuilder::with(kept.whole, std::move(unended));
  // A file whose last bytes are not UTF-8 holds no sales, as a reading of
  // it whole would have it.
  if (followed)
    answer = kept.seen;
  else
    answer = RecentSalesBuilder::read_whole(kept.from_ymd, kept.to_ymd);
  if (!followed) kept.seen = nullptr;
  return true;
}

}  // namespace

const RecentSales::Sale* RecentSales::find(std::string_view address) const {
  const auto by_address = [](const Sale& s, std::string_view a) { return s.address < a; };
  for (const std::vector<Sale>* list : {&changed_, sales_.get()}) {
    const auto it = std::lower_bound(list->begin(), list->end(), address, by_address);
    if (it != list->end() && it->address == address) return &*it;
  }
  return nullptr;
}

std::optional<Json> RecentSales::sale_of(std::string_view address) const {
  const Sale* sale = find(address);
  if (sale == nullptr) return std::nullopt;
  return json_parse(sale->line).value();
}

Json RecentSales::by_address() const {
  std::vector<const Sale*> all;
  all.reserve(sales_->size() + changed_.size());
  for (const Sale& s : *sales_)
    if (find(s.address) == &s) all.push_back(&s);
  for (const Sale& s : changed_) all.push_back(&s);
  std::sort(all.begin(), all.end(), [](const Sale* a, const Sale* b) { return a->first < b->first; });
  std::vector<Json> sales;
  sales.reserve(all.size());
  for (const Sale* sale : all) sales.push_back(json_parse(sale->line).value());
  return sales_by_address(std::move(sales));
}

Result<std::shared_ptr<const RecentSales>> recent_sales(int64_t now) {
  const int64_t from = local_ymd(add_saturating(now, -1'209'600), 0);
  const int64_t to = local_ymd(now, 0);
  // The files are looked at before they are read: a write after the look
  // shows at the next one as a changed stamp.
  auto listed = ledger_month_paths(from, to);
  if (!listed) return fail(std::string(kSalesUnreadText) + listed.message());
  const std::vector<std::filesystem::path>& paths = *listed;
  std::vector<CachedFile::Look> looks;
  looks.reserve(paths.size());
  for (const std::filesystem::path& path : paths) looks.push_back(CachedFile::look_at(path));
  // One reader at a time: pollers arriving during a read wait for its
  // result rather than read the ledger again.
  std::lock_guard lock(kept_recent_sales_lock());
  KeptRecentSales& kept = kept_recent_sales();
  Result<std::shared_ptr<const RecentSales>> answer = RecentSalesBuilder::none();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!kept.have || kept.from_ymd != from || kept.to_ymd != to || attempt > 0)
      kept = KeptRecentSales{.have = true, .from_ymd = from, .to_ymd = to, .whole = RecentSalesBuilder::none()};
    if (step_recent_sales(kept, paths, looks, answer)) {
      // Read anew at the next ask, the file that failed with the rest.
      if (!answer) kept = KeptRecentSales{};
      return answer;
    }
  }
  // Unreachable: a reading anew follows every file.
  kept = KeptRecentSales{};
  return RecentSalesBuilder::read_whole(from, to);
}

Result<bool> ledger_has_sale(const std::string& address, int64_t at) {
  auto found = find_sale(address, add_saturating(at, -172'800), add_saturating(at, 172'800));
  if (!found) return std::move(found).take_error();
  return found->has_value();
}

}  // namespace qs::ledger
