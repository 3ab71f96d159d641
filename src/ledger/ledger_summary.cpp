#include "ledger/ledger_summary.h"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>
#include <vector>

#include "ledger/book_files.h"
#include "ledger/ledger_book.h"
#include "records/json_members.h"

namespace qs::ledger {

namespace {

constexpr std::string_view kTaxNote =
    "가게가 받은 총액입니다. 부가세 구분·과세 여부는 가게 사업자 유형에 따라 다르므로 세무 담당자와 확인하세요.";

struct RowMembers {
  const Json *kind = nullptr, *amount = nullptr, *rvn = nullptr, *currency = nullptr, *unstable = nullptr,
             *at = nullptr, *items = nullptr;
  void take(const std::string& key, const Json& value) {
    if (key == "kind") kind = &value;
    else if (key == "amount") amount = &value;
    else if (key == "rvn") rvn = &value;
    else if (key == "currency") currency = &value;
    else if (key == "rate_unstable") unstable = &value;
    else if (key == "at") at = &value;
    else if (key == "items") items = &value;
  }
};

Amount row_rvn(const Json* rvn) {
  const auto number = json_f64(rvn);
  if (!number) return Amount();
  return amount_from_rvn(*number).value_or(Amount());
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

const RecordForm<LedgerItemTotal>& record_form(Tag<LedgerItemTotal>) {
  using T = LedgerItemTotal;
  static const RecordForm<T> form{"LedgerItemTotal", {{"name", &T::name}, {"qty", &T::qty}, {"amount", &T::amount}}};
  return form;
}

const RecordForm<LedgerDayTotal>& record_form(Tag<LedgerDayTotal>) {
  using T = LedgerDayTotal;
  static const RecordForm<T> form{"LedgerDayTotal", {{"date", &T::date}, {"amount", &T::amount}, {"rvn", &T::rvn}}};
  return form;
}

const RecordForm<LedgerRange>& record_form(Tag<LedgerRange>) {
  using R = LedgerRange;
  static const RecordForm<R> form{"LedgerRange",
                                  {{"from", &R::from},
                                   {"to", &R::to},
                                   {"shop", &R::shop},
                                   {"rows", &R::rows},
                                   {"sales", &R::sales},
                                   {"refunds", &R::refunds},
                                   {"total", &R::total},
                                   {"total_rvn", &R::total_rvn},
                                   {"currency", &R::currency},
                                   {"by_item", &R::by_item},
                                   {"by_day", &R::by_day},
                                   {"mixed_currency", &R::mixed_currency},
                                   {"unstable_rows", &R::unstable_rows},
                                   {"unreadable_rows", &R::unreadable_rows},
                                   {"note", &R::note}}};
  return form;
}

LedgerRange ledger_range(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min,
                         const std::optional<std::string>& shop) {
  LedgerRange out;
  out.from = from_ymd;
  out.to = to_ymd;
  out.shop = shop;
  out.rows = ledger_read(from_ymd, to_ymd, tz_offset_min, shop);
  int64_t sales = 0, refunds = 0, unstable = 0, unreadable = 0;
  double total = 0;
  Amount total_rvn;
  std::optional<std::string> currency;
  bool mixed = false;
  std::vector<LedgerItemTotal> items;
  std::unordered_map<std::string, size_t> item_index;
  std::map<int64_t, std::pair<double, Amount>> days;
  const std::vector<Json>& rows = out.rows;
  for (const Json& row : rows) {
    // The members a summary reads, found in one walk over the row.
    RowMembers m;
    if (row.is_object())
      for (auto it = row.begin(); it != row.end(); ++it) m.take(it.key(), it.value());
    const std::string* kind = json_text(m.kind);
    if (kind && *kind == "unreadable") {
      ++unreadable;
      continue;
    }
    if (kind && *kind == "sale") ++sales;
    if (kind && *kind == "refund") ++refunds;
    const double amount = json_f64(m.amount).value_or(0.0);
    const Amount rvn = row_rvn(m.rvn);
    if (const std::string* c = json_text(m.currency)) {
      if (!currency) {
        if (!c->empty()) currency = *c;
      } else if (*c != *currency) {
        mixed = true;
      }
    }
    if (m.unstable && m.unstable->is_boolean() && m.unstable->get<bool>()) ++unstable;
    auto& day = days[local_ymd(json_i64(m.at).value_or(0), tz_offset_min)];
    day.first += amount;
    day.second = day.second + rvn;
    total += amount;
    total_rvn = total_rvn + rvn;
    if (m.items && m.items->is_array()) {
      for (const Json& item : *m.items) {
        const std::string* n = member_str(item, "name");
        const std::string name = n ? *n : std::string("(이름 없음)");
        const double qty = member_f64(item, "qty").value_or(1.0);
        const double price = member_float(item, "price");
        auto [it, fresh] = item_index.try_emplace(name, items.size());
        if (fresh) items.push_back({name, 0, 0});
        items[it->second].qty += qty;
        items[it->second].amount += price * qty;
      }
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

Json ledger_last_14_days(int64_t now) {
  const int64_t from = local_ymd(add_saturating(now, -1'209'600), 0);
  // Address -> its latest sale, addresses in the order they first sold.
  return sales_by_address(ledger_read(from, local_ymd(now, 0), 0, std::nullopt));
}

std::optional<Json> find_sale(const std::string& address, int64_t from, int64_t to) {
  for (Json& row : ledger_read(local_ymd(from, 0), local_ymd(to, 0), 0, std::nullopt))
    if (member_text_is(row, "kind", "sale") && member_text_is(row, "address", address)) return std::move(row);
  return std::nullopt;
}

bool ledger_has_sale(const std::string& address, int64_t at) {
  return find_sale(address, add_saturating(at, -172'800), add_saturating(at, 172'800)).has_value();
}

}  // namespace qs::ledger
