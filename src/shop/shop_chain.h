#pragma once
// The shops on the chain, asked of the local node: whether a name is free,
// the list of shops, one shop's history, the wallet's own shop asset, and
// messages on a channel. Every call asks afresh; nothing is stored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assets/name_verdict.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::shop {

inline constexpr std::string_view kNameCannotTellText =
    "확인 불가: 이 이름이 체인에 이미 있는지 노드에 묻지 못했어요. 노드가 다 따라잡았는지 확인한 뒤 「다시 조회」를 "
    "눌러 주세요.";
inline constexpr std::string_view kListingNotObjectText = "listassets did not return an object";
inline constexpr std::string_view kShopNotFoundText = "공개 장부에서 이 가게를 찾지 못했습니다.";

// Taken, free or cannot tell, from `getblockchaininfo` and `getassetdata`;
// an empty name or one over 64 bytes cannot tell without asking.
assets::NameStatus asset_name_availability(std::string_view name);

// True when the typed name's shop asset name is free, false when taken;
// fails with the name's first problem or the cannot-tell text.
Result<bool> shop_name_free(std::string_view name);

// A shop on the chain; units, reissuable and block are the node's values
// as it gave them (null when missing).
struct ShopRow {
  std::string asset;
  std::optional<std::string> ipfs_hash;  // null when missing or empty
  Json units;
  Json reissuable;
  Json block;
};
const RecordForm<ShopRow>& record_form(Tag<ShopRow>);
struct ShopList {
  std::uint64_t count = 0;
  std::vector<ShopRow> shops;
};
const RecordForm<ShopList>& record_form(Tag<ShopList>);

// Shop rows from `listassets` answers: shop names only, first of a name
// wins, sorted, at most `limit` (all for a negative limit).
Result<std::vector<ShopRow>> shop_list_merge(const std::vector<Json>& answers, std::int64_t limit);
// "QS.S.*" then "SHOP.*"; a failure of the first listing is dropped, of the
// second is the answer.
Result<ShopList> list_shops(std::int64_t count, std::int64_t start);

struct ShopMined {
  std::string asset;
  std::optional<std::int64_t> block;
  std::int64_t since = 0;  // the block's time
  bool pending = false;
};
const RecordForm<ShopMined>& record_form(Tag<ShopMined>);
struct ShopPending {
  std::string asset;
  bool pending = true;
};
const RecordForm<ShopPending>& record_form(Tag<ShopPending>);
using ShopHistory = std::variant<ShopMined, ShopPending>;
Result<ShopHistory> shop_history(std::string_view asset);

// The one shop asset the wallet owns, else null and the candidates.
struct ShopAssetFound {
  std::optional<std::string> asset;
  std::optional<std::vector<std::string>> candidates;  // only without one asset
};
const RecordForm<ShopAssetFound>& record_form(Tag<ShopAssetFound>);
Result<ShopAssetFound> list_shop_assets();

// The first transaction id of `sendmessage [channel, ipfsHash]`, or "".
Result<std::string> broadcast_message(const std::string& channel, const std::string& ipfs_hash);

}  // namespace qs::shop
