#include "ledger/ledger_summary.h"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>
#include <vector>

#include "ledger/book_files.h"
#include "ledger/ledger_book.h"
#include "records/json_members.h"
#include "records/list_filters.h"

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

struct ItemSum {
  std::string name;
  double qty = 0;
  double amount = 0;
};

}  // namespace

Json ledger_range(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min, const std::optional<std::string>& shop) {
  std::vector<Json> rows = ledger_read(from_ymd, to_ymd, tz_offset_min, shop);
  int64_t sales = 0, refunds = 0, unstable = 0, unreadable = 0;
  double total = 0, total_rvn = 0;
  std::optional<std::string> currency;
  bool mixed = false;
  std::vector<ItemSum> items;
  std::unordered_map<std::string, size_t> item_index;
  std::map<int64_t, std::pair<double, double>> days;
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
    const double amount = json_f64(m.amount).value_or(0.0), rvn = json_f64(m.rvn).value_or(0.0);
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
    day.second += rvn;
    total += amount;
    total_rvn += rvn;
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
  std::stable_sort(items.begin(), items.end(), [](const ItemSum& a, const ItemSum& b) { return a.amount > b.amount; });
  Json by_item = Json::array();
  for (const ItemSum& i : items) by_item.push_back(Json{{"name", i.name}, {"qty", i.qty}, {"amount", i.amount}});
  Json by_day = Json::array();
  for (const auto& [date, sums] : days) by_day.push_back(Json{{"date", date}, {"amount", sums.first}, {"rvn", sums.second}});

  Json out = Json::object();
  out["from"] = from_ymd;
  out["to"] = to_ymd;
  out["shop"] = shop ? Json(*shop) : Json(nullptr);
  // Placed now, filled last: a growing object copies its members, and the
  // rows are most of the answer.
  out["rows"] = nullptr;
  out["sales"] = sales;
  out["refunds"] = refunds;
  out["total"] = total;
  out["total_rvn"] = total_rvn;
  out["currency"] = currency.value_or("");
  out["by_item"] = std::move(by_item);
  out["by_day"] = std::move(by_day);
  out["mixed_currency"] = mixed;
  out["unstable_rows"] = unstable;
  out["unreadable_rows"] = unreadable;
  out["note"] = kTaxNote;
  out["rows"] = std::move(rows);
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
