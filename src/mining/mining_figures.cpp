#include "mining/mining_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <tuple>

#include "base/clock.h"
#include "base/record_describe.h"
#include "node_rpc/node_rpc.h"
#include "prices/rvn_price.h"
#include "records/json_members.h"
#include "shop/shop_profile.h"
#include "wallet/wallet_queries.h"

namespace qs::mining {

namespace {

std::optional<double> finite(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

const Json& member_or_null(const Json& object, const char* key) {
  static const Json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

bool text_is(const Json& object, const char* key, std::string_view value) {
  const Json& v = member_or_null(object, key);
  return v.is_string() && v.get_ref<const std::string&>() == value;
}

std::string entry_text(const Json& object, const char* key) {
  const Json& v = member_or_null(object, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// Entries asked of the node at a time.
constexpr int64_t kIncomePageSize = 500;
// How many of the period's blocks the answer lists, the newest.
constexpr std::size_t kRecentIncomeEntries = 20;

// The wallet's entries back to `cutoff` (Unix seconds), oldest first.
Result<Json> wallet_entries_since(int64_t cutoff);

// The price of one RVN in the shop's currency, when one is had.
std::optional<double> shop_rvn_price() {
  auto price = prices::rvn_price_in(shop::shop_currency());
  if (!price) return std::nullopt;
  return price->rate;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(IncomeEntry, (), (time, amount, confirmations, address))
const RecordForm<IncomeEntry>& record_form(Tag<IncomeEntry>) {
  static const RecordForm<IncomeEntry> form = described_form<IncomeEntry>("IncomeEntry");
  return form;
}

BOOST_DESCRIBE_STRUCT(MiningIncome, (), (days, total_rvn, total_krw, count, last, recent))
const RecordForm<MiningIncome>& record_form(Tag<MiningIncome>) {
  static const RecordForm<MiningIncome> form = described_form<MiningIncome>("MiningIncome");
  return form;
}

BOOST_DESCRIBE_STRUCT(MiningContribution, (), (already, hash_note, solo_vs_pool, solo_days_per_block, solo_block_krw))
const RecordForm<MiningContribution>& record_form(Tag<MiningContribution>) {
  using C = MiningContribution;
  static const RecordForm<C> form = described_form<C>("MiningContribution");
  return form;
}

BOOST_DESCRIBE_STRUCT(MiningReality, (),
                      (height, halvings, block_reward, network_hps, share, share_ppm, rvn_per_day, income_krw,
                       power_krw, net_krw, profitable, contribution))
const RecordForm<MiningReality>& record_form(Tag<MiningReality>) {
  using R = MiningReality;
  static const RecordForm<R> form = described_form<R>("MiningReality");
  return form;
}

BOOST_DESCRIBE_STRUCT(MiningStatus, (), (blocks, difficulty, network_hps, errors))
const RecordForm<MiningStatus>& record_form(Tag<MiningStatus>) {
  static const RecordForm<MiningStatus> form = described_form<MiningStatus>("MiningStatus");
  return form;
}

namespace {

Result<Json> wallet_entries_since(int64_t cutoff) {
  // The node lists the newest entries last and pages back from the newest
  // by `from`; an entry that arrives between two pages shifts the next one,
  // so an entry seen twice is counted once.
  std::vector<Json> pages;
  std::set<std::tuple<std::string, int64_t, std::string>> seen;
  for (int64_t from = 0;; from += kIncomePageSize) {
    auto page = node_rpc("listtransactions", Json::array({"*", kIncomePageSize, from, true}));
    if (!page) return std::move(page).take_error();
    if (!page->is_array()) return *page;
    Json kept = Json::array();
    bool reached = false;
    for (const Json& e : *page) {
      if (member_i64(e, "time").value_or(0) < cutoff) reached = true;
      auto key = std::make_tuple(entry_text(e, "txid"), member_i64(e, "vout").value_or(-1), entry_text(e, "category"));
      if (seen.insert(std::move(key)).second) kept.push_back(e);
    }
    pages.push_back(std::move(kept));
    if (reached || page->size() < static_cast<std::size_t>(kIncomePageSize)) break;
  }
  // Oldest first, as one page of the node's lists them.
  Json all = Json::array();
  for (auto it = pages.rbegin(); it != pages.rend(); ++it)
    for (Json& e : *it) all.push_back(std::move(e));
  return all;
}

}  // namespace

MiningIncome tally_mining_income(const Json& entries, int64_t days, int64_t now) {
  MiningIncome out;
  out.days = days;
  // Periods beyond the clock's range are held at its ends.
  const __int128 wide = static_cast<__int128>(now) - static_cast<__int128>(days) * 86'400;
  const int64_t cutoff = wide < INT64_MIN ? INT64_MIN : wide > INT64_MAX ? INT64_MAX : static_cast<int64_t>(wide);
  Amount total;
  if (entries.is_array()) {
    for (const Json& e : entries) {
      const bool mined = (text_is(e, "category", "receive") && text_is(e, "label", kMiningLabel)) ||
                         text_is(e, "category", "generate") || text_is(e, "category", "immature");
      if (!mined) continue;
      const int64_t time = member_i64(e, "time").value_or(0);
      if (time < cutoff) continue;
      const Json& value = member_or_null(e, "amount");
      const Amount amount = value.is_number() ? amount_from_json(value).value_or(Amount{}) : Amount{};
      total = total + amount;
      ++out.count;
      if (time > out.last.value_or(0)) out.last = time;
      out.recent.push_back({time, amount, member_or_null(e, "confirmations"), member_or_null(e, "address")});
    }
  }
  // The newest first; the listing holds them oldest first.
  std::reverse(out.recent.begin(), out.recent.end());
  std::stable_sort(out.recent.begin(), out.recent.end(),
                   [](const IncomeEntry& a, const IncomeEntry& b) { return a.time > b.time; });
  if (out.recent.size() > kRecentIncomeEntries) out.recent.resize(kRecentIncomeEntries);
  out.total_rvn = total;
  return out;
}

Result<MiningIncome> mining_income(int64_t days) {
  const int64_t now = std::max<int64_t>(0, now_unix());
  auto listing = wallet_entries_since(now - std::clamp<int64_t>(days, 0, now / 86'400 + 1) * 86'400);
  if (!listing) return std::move(listing).take_error();
  MiningIncome out = tally_mining_income(*listing, days, now);
  if (auto price = shop_rvn_price()) out.total_krw = finite(out.total_rvn.rvn() * *price);
  return out;
}

Result<std::string> mining_address() { return wallet::node_new_address(kMiningLabel); }

MiningReality estimate_mining(double hashrate_mh, double watts, double krw_per_kwh, double network_hps,
                              int64_t height, double price) {
  MiningReality r;
  // The card's part of the network with it: never above the whole, also
  // where the network measures below the card (a test chain).
  const double share = std::min(hashrate_mh * 1'000'000 / network_hps, 1.0);
  r.height = height;
  r.halvings = std::clamp<int64_t>(height / 2'100'000, 0, 63);
  const double reward = 5000.0 / std::pow(2.0, static_cast<double>(r.halvings));
  const double per_day = reward * 1440 * share;
  const double income = per_day * price;
  const double power = watts / 1000 * 24 * krw_per_kwh;
  const double ppm = share * 1'000'000;
  r.block_reward = finite(reward);
  r.network_hps = finite(network_hps);
  r.share = finite(share);
  r.share_ppm = finite(ppm);
  r.rvn_per_day = finite(per_day);
  r.income_krw = finite(income);
  r.power_krw = finite(power);
  r.net_krw = finite(income - power);
  r.profitable = income > power;
  char shown[400];
  std::snprintf(shown, sizeof shown, "%.1f", ppm);
  r.contribution.already = "노드를 켜 두신 것만으로 이미 기여하고 계십니다. 거래를 스스로 검증하고 이웃에게 전파합니다.";
  r.contribution.hash_note = std::string("채굴을 켜면 네트워크 해시의 약 ") + shown + " 백만분율을 보탭니다.";
  r.contribution.solo_vs_pool =
      "풀에 붙으면 해시는 보태지만 블록에 어떤 거래를 담을지는 풀이 정합니다. 탈중앙에 온전히 보태려면 자기 노드에 대고 "
      "캐는 솔로여야 합니다.";
  if (share > 0) r.contribution.solo_days_per_block = finite(1 / (share * 1440));
  r.contribution.solo_block_krw = finite(price * reward);
  return r;
}

Result<MiningReality> mining_reality(double hashrate_mh, double watts, double krw_per_kwh) {
  auto info = node_rpc("getmininginfo", Json::array());
  if (!info) return std::move(info).take_error();
  const auto hps = member_f64(*info, "networkhashps");
  if (!hps || !(*hps > 0)) return fail("네트워크 해시레이트를 읽지 못했습니다.");
  int64_t height = 0;
  if (auto chain = node_rpc("getblockchaininfo", Json::array())) height = member_i64(*chain, "blocks").value_or(0);
  return estimate_mining(hashrate_mh, watts, krw_per_kwh, *hps, height, shop_rvn_price().value_or(0.0));
}

Result<MiningStatus> mining_status() {
  auto info = node_rpc("getmininginfo", Json::array());
  if (!info) return std::move(info).take_error();
  return MiningStatus{member_or_null(*info, "blocks"), member_or_null(*info, "difficulty"),
                      member_or_null(*info, "networkhashps"), member_or_null(*info, "errors")};
}

}  // namespace qs::mining
