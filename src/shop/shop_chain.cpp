/*
 * Turns the node's answers about assets into shop records. Name checks go through shop_name_free
 * to asset_name_availability, which puts two node answers to one verdict; listings go through
 * list_shops, which collects one answer per name pattern and hands them to shop_list_merge. Node
 * errors mostly travel back as failed Results, except that a failed first pattern is tolerated in
 * both listings and an unconfirmed name becomes a fixed text.
 */
#include "shop/shop_chain.h"

#include <algorithm>
#include <set>

#include "base/record_describe.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"
#include "shop/shop_names.h"

namespace qs::shop {

namespace {

// Keeps the node's value in whatever JSON type it came, so a missing member and an explicit null
// look the same to the reader.
Json copy_or_null(const Json& details, const char* key) {
  const Json* v = json_member(details, key);
  return v ? *v : Json(nullptr);
}

}  // namespace

BOOST_DESCRIBE_STRUCT(ShopRow, (), (asset, ipfs_hash, units, reissuable, block))
const RecordForm<ShopRow>& record_form(Tag<ShopRow>) {
  static const RecordForm<ShopRow> form = described_form<ShopRow>("ShopRow");
  return form;
}

BOOST_DESCRIBE_STRUCT(ShopList, (), (count, shops))
const RecordForm<ShopList>& record_form(Tag<ShopList>) {
  static const RecordForm<ShopList> form = described_form<ShopList>("ShopList");
  return form;
}

BOOST_DESCRIBE_STRUCT(ShopMined, (), (asset, block, since, pending))
const RecordForm<ShopMined>& record_form(Tag<ShopMined>) {
  static const RecordForm<ShopMined> form = described_form<ShopMined>("ShopMined");
  return form;
}

BOOST_DESCRIBE_STRUCT(ShopPending, (), (asset, pending))
const RecordForm<ShopPending>& record_form(Tag<ShopPending>) {
  static const RecordForm<ShopPending> form = described_form<ShopPending>("ShopPending");
  return form;
}

// Not a plain described form, because candidates has to vanish when absent, while asset is written
// in either case.
const RecordForm<ShopAssetFound>& record_form(Tag<ShopAssetFound>) {
  static const RecordForm<ShopAssetFound> form{
      "ShopAssetFound",
      {{"asset", &ShopAssetFound::asset}, {"candidates", &ShopAssetFound::candidates, omit_absent}}};
  return form;
}

// The length test comes first, so a name that cannot be judged costs no node call. Both answers
// are passed on unopened, failures included: the verdict needs the chain's state beside the asset
// lookup to tell a free name from a node that cannot say.
assets::NameStatus asset_name_availability(std::string_view name) {
  if (name.empty() || name.size() > 64) return assets::NameStatus::Unconfirmed;
  const Result<Json> chain = node_rpc("getblockchaininfo", Json::array());
  const Result<Json> asset = node_rpc("getassetdata", Json::array({std::string(name)}));
  return assets::asset_name_verdict(name, chain, asset);
}

// Checks the full asset name, not the typed one, and stops at the first naming problem before
// asking the node. Unconfirmed must stay a failure: returning true would offer a name that may be
// taken, and false would refuse one that may be free.
Result<bool> shop_name_free(std::string_view name) {
  const std::string full = shop_asset_name(name);
  if (auto problems = shop_name_problems(full); !problems.empty()) return fail(problems.front());
  switch (asset_name_availability(full)) {
    case assets::NameStatus::Taken: return false;
    case assets::NameStatus::Free: return true;
    case assets::NameStatus::Unconfirmed: break;
  }
  return fail(std::string(kNameCannotTellText));
}

Result<std::vector<ShopRow>> shop_list_merge(const std::vector<Json>& answers, std::int64_t limit) {
  std::vector<ShopRow> rows;
  std::set<std::string> taken;
  for (const Json& answer : answers) {
    if (!answer.is_object()) return fail(std::string(kListingNotObjectText));
    for (auto it = answer.begin(); it != answer.end(); ++it) {
      const std::string& name = it.key();
      // The set spans all the answers, so a name already seen in an earlier answer is skipped in a
      // later one. The shop test runs first, so other assets never enter the set.
      if (!is_shop_asset_name(name) || !taken.insert(name).second) continue;
      const Json& details = it.value();
      const std::string* ipfs = member_str(details, "ipfs_hash");
      rows.push_back(ShopRow{.asset = name,
                             .ipfs_hash = ipfs && !ipfs->empty() ? std::optional<std::string>(*ipfs) : std::nullopt,
                             .units = copy_or_null(details, "units"),
                             .reissuable = copy_or_null(details, "reissuable"),
                             .block = copy_or_null(details, "block_height")});
    }
  }
  // Sorted before cutting, so the limit keeps the lowest names and not the first to arrive: C, A,
  // B with limit 2 gives A, B. The comparison is by bytes.
  std::stable_sort(rows.begin(), rows.end(), [](const ShopRow& a, const ShopRow& b) { return a.asset < b.asset; });
  if (limit >= 0 && rows.size() > static_cast<std::uint64_t>(limit)) rows.resize(static_cast<std::size_t>(limit));
  return rows;
}

Result<ShopList> list_shops(std::int64_t count, std::int64_t start) {
  std::vector<Json> answers;
  for (std::string_view pattern : {"QS.S.*", "SHOP.*"}) {
    // count goes to each pattern, so two full answers can hold twice as many rows; shop_list_merge
    // cuts the merged list back to count.
    auto r = node_rpc("listassets", Json::array({std::string(pattern), true, count, start}));
    if (r) {
      answers.push_back(std::move(*r));
    } else if (pattern.starts_with(kOldShopPrefix)) {
      return std::move(r).take_error();
    }
  }
  auto rows = shop_list_merge(answers, count);
  if (!rows) return std::move(rows).take_error();
  // The size is read before the rows are moved out: braced initialisers run in order, and count is
  // declared ahead of shops. It counts the rows returned, not the shops on the chain.
  return ShopList{.count = rows->size(), .shops = std::move(*rows)};
}

Result<ShopHistory> shop_history(std::string_view asset) {
  const std::string name = shop_history_name(asset);
  auto listed = node_rpc("listassets", Json::array({name, true, 1, 0}));
  if (!listed) return std::move(listed).take_error();
  // details and hash point into listed, which therefore has to outlive the getblock call below.
  const Json* details = json_member(*listed, name);
  if (!details) return fail(std::string(kShopNotFoundText));
  const std::optional<std::int64_t> block = member_i64(*details, "block_height");
  const std::string* hash = member_str(*details, "blockhash");
  // Without a block hash there is no block to ask about, so the answer is pending and no second
  // call is made.
  if (!hash || hash->empty()) return ShopHistory{ShopPending{.asset = name, .pending = true}};
  auto header = node_rpc("getblock", Json::array({*hash, 1}));
  if (!header) return std::move(header).take_error();
  // since comes from the block's "time" and is 0 when the block gives none; block stays empty when
  // the listing has no height.
  return ShopHistory{
      ShopMined{.asset = name, .block = block, .since = member_i64(*header, "time").value_or(0), .pending = false}};
}

Result<ShopAssetFound> list_shop_assets() {
  std::vector<Json> answers;
  for (std::string_view pattern : {"QS.S.*", "SHOP*"}) {
    auto r = node_rpc("listmyassets", Json::array({std::string(pattern), false, 200, 0}));
    if (r) {
      answers.push_back(std::move(*r));
    } else if (pattern.starts_with("SHOP")) {
      return std::move(r).take_error();
    }
  }
  const std::vector<std::string> names = owned_shop_asset_names(answers);
  if (names.size() == 1) return ShopAssetFound{.asset = names.front(), .candidates = std::nullopt};
  // Reached with no names as well as with several: none gives an empty candidates list, not an
  // absent one.
  return ShopAssetFound{.asset = std::nullopt, .candidates = names};
}

Result<std::string> broadcast_message(const std::string& channel, const std::string& ipfs_hash) {
  auto r = node_post_message(channel, ipfs_hash).take();
  if (!r) return std::move(r).take_error();
  // An answer of another shape is no failure, since the call itself succeeded; the caller then
  // gets "" and must not take it for an id.
  if (r->is_array() && !r->empty() && (*r)[0].is_string()) return (*r)[0].get<std::string>();
  return std::string();
}

}  // namespace qs::shop
