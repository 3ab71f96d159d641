/*
 * Lists the wallet's outgoing entries that the app's own set of sends does not know.
 * foreign_spends asks the node for entries from a block safely before the wanted time, fetches the
 * mempool only when an unconfirmed send needs it, and reads the app's own txids.
 * foreign_spend_entries then filters using nothing but its arguments, so the exact time limit and
 * the acceptance rules are applied there.
 */
#include "refunds/foreign_spends.h"

#include <algorithm>

#include "base/record_describe.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "records/json_members.h"

namespace qs::refunds {

namespace {

// About 75 blocks an hour, and a margin for blocks found late.
constexpr std::int64_t kBlocksPerHour = 75;
constexpr std::int64_t kLookBackMargin = 30;

ForeignSpend foreign_spend_entry(const Json& e, std::string_view txid, const char* address_key) {
  // Fields that are missing or cannot be read keep their defaults: an unreadable amount stays
  // empty and does not become 0, so it can be told from a real zero.
  ForeignSpend out;
  out.txid = std::string(txid);
  out.time = member_i64(e, "time").value_or(0);
  if (const Json* address = json_member(e, address_key)) out.address = *address;
  if (auto rvn = member_f64(e, "amount"))
    if (auto amount = amount_from_rvn(*rvn)) out.amount = amount->is_negative() ? -*amount : *amount;
  const std::string* asset = member_str(e, "asset_name");
  if (asset) out.asset = *asset;
  // On this chain a name ending in "!" is the owner token of an asset: "SHOP!" gives control over
  // SHOP.
  out.is_owner_token = asset != nullptr && !asset->empty() && asset->back() == '!';
  return out;
}

// Whether the node took the transaction of a wallet entry: in a block, or
// unconfirmed and in its mempool. A missing count is not held against it.
bool node_accepted(const Json& e, const std::unordered_set<std::string>& mempool) {
  // Tested first, because an abandoned entry may carry a count of 0 like one still waiting.
  if (const Json* abandoned = json_member(e, "abandoned"); abandoned && abandoned->is_boolean() && abandoned->get<bool>())
    return false;
  const auto confirmations = member_i64(e, "confirmations");
  if (!confirmations || *confirmations > 0) return true;
  // A negative count means that a conflicting transaction is in a block. What is left is exactly 0
  // and needs its txid in `mempool`; an empty set therefore drops all waiting sends.
  if (*confirmations < 0) return false;
  const std::string* txid = member_str(e, "txid");
  return txid != nullptr && mempool.count(*txid) != 0;
}

// Whether any outgoing entry waits unconfirmed: only then is the mempool asked.
bool lists_unconfirmed_sends(const Json& since_block) {
  for (const char* list : {"transactions", "asset_transactions"}) {
    const Json* entries = json_member(since_block, list);
    if (entries == nullptr || !entries->is_array()) continue;
    // A missing count does not equal 0 and does not trigger the mempool call; node_accepted takes
    // such an entry without it.
    for (const Json& e : *entries)
      if (member_text_is(e, "category", "send") && member_i64(e, "confirmations") == 0) return true;
  }
  return false;
}

}  // namespace

// Boost.Describe knows only the members named here, so a new field must be added to this list to
// reach the record form.
BOOST_DESCRIBE_STRUCT(ForeignSpend, (), (txid, time, address, amount, asset, is_owner_token))
const RecordForm<ForeignSpend>& record_form(Tag<ForeignSpend>) {
  using F = ForeignSpend;
  static const RecordForm<F> form = described_form<F>("ForeignSpend");
  return form;
}

BOOST_DESCRIBE_STRUCT(ForeignSpends, (), (spends, trustworthy, note))
const RecordForm<ForeignSpends>& record_form(Tag<ForeignSpends>) {
  using F = ForeignSpends;
  static const RecordForm<F> form = described_form<F>("ForeignSpends");
  return form;
}

std::int64_t foreign_spend_hours(std::int64_t since_hours) { return std::clamp<std::int64_t>(since_hours, 0, 744); }

Result<std::vector<ForeignSpend>> foreign_spend_entries(const Json& since_block, const std::unordered_set<std::string>& own,
                                   std::int64_t cutoff, const std::unordered_set<std::string>& mempool) {
  // Both lists must be there. Without either one the call fails, since half a list would look like
  // a complete one.
  const Json* rvn = json_member(since_block, "transactions");
  if (rvn == nullptr || !rvn->is_array()) return fail(std::string(kWalletRecordsUnreadableText));
  const Json* assets = json_member(since_block, "asset_transactions");
  if (assets == nullptr || !assets->is_array()) return fail(std::string(kWalletAssetRecordsUnreadableText));
  std::vector<ForeignSpend> spends;
  auto walk = [&](const Json& list, const char* address_key) {
    for (const Json& e : list) {
      if (!member_text_is(e, "category", "send")) continue;
      // An entry without a time counts as 0 and so falls before an ordinary cutoff.
      if (member_i64(e, "time").value_or(0) < cutoff) continue;
      const std::string* txid = member_str(e, "txid");
      const std::string id = txid ? *txid : std::string();
      // Matching is by transaction, so one known txid removes its entries for every recipient.
      if (own.count(id) != 0) continue;
      if (!node_accepted(e, mempool)) continue;
      spends.push_back(foreign_spend_entry(e, id, address_key));
    }
  };
  // The two lists name the recipient differently, hence the key passed along.
  walk(*rvn, "address");
  walk(*assets, "destination");
  return spends;
}

Result<ForeignSpends> foreign_spends(std::int64_t since_hours, std::int64_t now) {
  const std::int64_t hours = foreign_spend_hours(since_hours);
  const std::int64_t cutoff = now - hours * 3600;
  auto count = node_rpc("getblockcount", Json::array());
  if (!count) return std::move(count).take_error();
  // An unreadable or negative height becomes 0, which leads to the full listing below.
  const std::int64_t height = std::max<std::int64_t>(json_i64(&*count).value_or(0), 0);
  // A coarse bound in blocks; the cutoff trims by time. 24 hours give 24 * 75 + 30 = 1830 blocks,
  // and the clamp keeps it at 55,830 or less.
  const std::int64_t look_back = hours * kBlocksPerHour + kLookBackMargin;
  Result<Json> since = fail(std::string());
  if (height >= look_back) {
    auto hash = node_rpc("getblockhash", Json::array({height - look_back}));
    if (!hash) return std::move(hash).take_error();
    since = node_rpc("listsinceblock", Json::array({*hash, 1, true}));
  } else {
    // The chain is shorter than the look-back, so there is no starting block to name and the node
    // lists from the beginning.
    since = node_rpc("listsinceblock", Json::array());
  }
  if (!since) return std::move(since).take_error();
  std::unordered_set<std::string> mempool;
  if (lists_unconfirmed_sends(*since)) {
    auto pool = payout::node_mempool_txids();
    // Going on without the mempool would silently drop the unconfirmed sends, so the whole call
    // fails.
    if (!pool) return std::move(pool).take_error();
    mempool = std::move(*pool);
  }
  // Read after the node has answered, so a send the app recorded in the meantime is not listed as
  // foreign.
  const std::unordered_set<std::string> own = payout::own_spend_txids();
  auto spends = foreign_spend_entries(*since, own, cutoff, mempool);
  if (!spends) return std::move(spends).take_error();
  // An empty own set does not fail the call: the list is returned with a note, as the app's own
  // sends may be among it.
  return ForeignSpends{.spends = std::move(*spends),
                       .trustworthy = !own.empty(),
                       .note = own.empty() ? std::string(kOwnSpendsEmptyNote) : std::string()};
}

}  // namespace qs::refunds
