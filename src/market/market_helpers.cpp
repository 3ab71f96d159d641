/*
 * Turns node answers into rows and a chain summary for the market screens, checks the shape of a
 * purchase's memo, and holds the one prepared purchase. The shaping functions work on JSON handed
 * to them and test a member's type before reading it, so an odd answer gives an empty field or an
 * error and not an exception. The held purchase lives in a process-wide slot, filled by the
 * preparation and emptied by sending or cancelling.
 */
#include "market/market_helpers.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/slot.h"
#include "node_rpc/chain_state.h"

namespace qs::market {

namespace {

// Written out because std::isalnum depends on the locale and is undefined for negative char
// values, which UTF-8 bytes can be.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Tests the shape alone; the text is not decoded, so passing does not prove that the hash exists.
bool is_listed_ipfs_hash(const Json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  return s.size() == 46 && s.starts_with("Qm") && std::all_of(s.begin(), s.end(), is_ascii_alnum);
}

// A JSON whole number that is not negative.
std::optional<std::uint64_t> whole_count(const Json& info, const char* key) {
  auto it = info.find(key);
  if (it == info.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // Parsed counts usually arrive as unsigned, but a value built from a signed integer is stored as
  // signed, so both are accepted. A fraction such as 5.0 gives nothing.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Valid just for characters that passed is_lower_hex; is_memo_script runs that test first.
int hex_value(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// The second byte is the push length and must account for the whole rest: "6a02abcd" has n = 2 and
// 4 + 2 * 2 = 8 characters. The longest push, 75 bytes, gives 4 + 150 = 154, the upper limit.
bool is_memo_script(std::string_view s) {
  if (s.size() < 8 || s.size() > 154) return false;
  if (!std::all_of(s.begin(), s.end(), is_lower_hex)) return false;
  if (!s.starts_with("6a")) return false;
  const std::size_t n = static_cast<std::size_t>(hex_value(s[2]) * 16 + hex_value(s[3]));
  return s.size() == 4 + 2 * n;
}

Slot<PendingPurchase>& pending_slot() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<Slot<PendingPurchase>> slot;
  return *slot;
}

}  // namespace

Result<std::vector<ListedAsset>> asset_rows_from_listassets(const std::vector<Json>& answers) {
  std::set<std::string, std::less<>> seen;
  std::vector<ListedAsset> rows;
  for (const auto& answer : answers) {
    if (!answer.is_object()) return fail(std::string(kListAssetsNotObjectText));
    for (const auto& [name, details] : answer.items()) {
      if (name.ends_with('!')) continue;
      // Pages may overlap; insert reports false for a name already met, which keeps the first row
      // and the order of the answers.
      if (!seen.insert(name).second) continue;
      ListedAsset row{name, std::nullopt};
      if (details.is_object()) {
        if (auto h = details.find("ipfs_hash"); h != details.end() && is_listed_ipfs_hash(*h))
          row.ipfs_hash = h->get<std::string>();
      }
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

BOOST_DESCRIBE_STRUCT(ListedAsset, (), (name, ipfs_hash))
const RecordForm<ListedAsset>& record_form(Tag<ListedAsset>) {
  static const RecordForm<ListedAsset> form = described_form<ListedAsset>("ListedAsset");
  return form;
}

BOOST_DESCRIBE_STRUCT(ChainTip, (), (chain, height, synced))
const RecordForm<ChainTip>& record_form(Tag<ChainTip>) {
  static const RecordForm<ChainTip> form = described_form<ChainTip>("ChainTip");
  return form;
}

ChainTip chain_tip_summary(const Json& info) {
  ChainTip out;
  bool synced = false;
  std::optional<std::uint64_t> blocks;
  if (info.is_object()) {
    if (auto c = info.find("chain"); c != info.end() && c->is_string()) out.chain = c->get<std::string>();
    blocks = whole_count(info, "blocks");
    // Blocks 100 with headers 101 counts as synced, headers 102 does not. A missing or malformed
    // count leaves synced false.
    const auto headers = whole_count(info, "headers");
    // blocks + 1 >= headers, written so that it cannot overflow.
    if (blocks && headers && *blocks != 0) synced = *headers <= *blocks || *headers - *blocks <= 1;
    synced = synced && past_initial_download(info);
  }
  if (synced) out.height = blocks;
  out.synced = synced;
  return out;
}

Status check_purchase_memo(std::string_view seller_address, const std::optional<std::string>& fee_address,
                           std::string_view memo_script) {
  if (!is_memo_script(memo_script)) return fail(std::string(kMemoShapeText));
  // Compared even when the fee is zero, since the amount is not known here. Outputs are later
  // keyed by address, where two equal ones would fall together.
  if (fee_address && *fee_address == seller_address) return fail(std::string(kFeeIsSellerText));
  return {};
}

void store_pending_purchase(PendingPurchase purchase) { pending_slot().put(std::move(purchase)); }

// Taking empties the slot, so two sends cannot both get the same purchase. A sender that wants to
// allow another try has to store it again.
std::optional<PendingPurchase> take_pending_purchase() { return pending_slot().take(); }

void clear_pending_purchase() { pending_slot().clear(); }

}  // namespace qs::market
