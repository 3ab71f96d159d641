/*
 * Turns wallet history entries of the node into WalletTxSummary values and takes out the pairs
 * that cancel each other. wallet_activity_entries walks the named arrays and lets
 * read_wallet_tx_entry accept or skip an entry. drop_asset_round_trips runs on the finished
 * vector, because a send and its return arrive as two separate entries.
 */
#include "records/wallet_tx_entry.h"

#include <cmath>

#include "records/json_members.h"

namespace qs {

std::optional<WalletTxSummary> read_wallet_tx_entry(const Json& entry) {
  const std::string* category = member_str(entry, "category");
  if (category == nullptr || (*category != "send" && *category != "receive")) return std::nullopt;
  const std::string* txid = member_str(entry, "txid");
  if (txid == nullptr || txid->empty() || txid->size() > 128) return std::nullopt;

  WalletTxSummary s;
  s.txid = *txid;
  s.is_receive = *category == "receive";
  if (const std::string* a = member_str(entry, "asset_name"); a != nullptr && !a->empty() && *a != "RVN")
    s.asset = *a;
  // A missing vout becomes -1, so the key keeps its four parts: a receive of the coin at output 1
  // of "ab" gives "ab:1:RVN:in".
  const int64_t vout = member_i64(entry, "vout").value_or(-1);
  s.key = *txid + ":" + std::to_string(vout) + ":" + (s.asset ? *s.asset : std::string("RVN")) + ":" +
          (s.is_receive ? "in" : "out");
  s.amount = std::fabs(member_f64(entry, "amount").value_or(0.0));
  s.confirmations = member_int(entry, "confirmations");
  auto t = member_i64(entry, "time");
  if (!t) t = member_i64(entry, "timereceived");
  s.time = t.value_or(0);
  if (s.is_receive) {
    const std::string_view label = member_text(entry, "label");
    s.is_sale = label == "order" || label.starts_with("sell:");
  }
  return s;
}

std::vector<WalletTxSummary> wallet_activity_entries(const Json& reply, const std::vector<std::string>& names,
                                                     size_t limit) {
  std::vector<WalletTxSummary> out;
  size_t examined = 0;
  for (const std::string& name : names) {
    const Json* arr = json_member(reply, name);
    if (arr == nullptr || !arr->is_array()) continue;
    for (const Json& e : *arr) {
      // The limit counts examined entries, skipped ones too: with limit 3 and one entry skipped,
      // at most 2 summaries come out.
      if (examined == limit) return out;
      ++examined;
      if (auto s = read_wallet_tx_entry(e)) out.push_back(std::move(*s));
    }
  }
  return out;
}

void drop_asset_round_trips(std::vector<WalletTxSummary>& entries) {
  std::vector<bool> paired(entries.size(), false);
  for (size_t i = 0; i < entries.size(); ++i) {
    const WalletTxSummary& out = entries[i];
    if (paired[i] || out.is_receive || !out.asset) continue;
    for (size_t j = 0; j < entries.size(); ++j) {
      const WalletTxSummary& back = entries[j];
      if (paired[j] || !back.is_receive || back.txid != out.txid || back.asset != out.asset ||
          back.amount != out.amount)
        continue;
      // Marking both sides keeps one receive from cancelling two sends: two equal sends against
      // one receive leave one send in the list.
      paired[i] = paired[j] = true;
      break;
    }
  }
  std::vector<WalletTxSummary> kept;
  for (size_t i = 0; i < entries.size(); ++i)
    if (!paired[i]) kept.push_back(std::move(entries[i]));
  entries = std::move(kept);
}

}  // namespace qs
