#pragma once
// The shops on the chain, asked of the local node: whether a name is free,
// the list of shops, one shop's history, the wallet's own shop asset, and
// messages on a channel. Every call asks afresh; nothing is stored.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/name_verdict.h"
#include "base/json.h"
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

// Shop rows {asset, ipfs_hash, units, reissuable, block} from `listassets`
// answers: shop names only, first of a name wins, sorted, at most `limit`
// (all for a negative limit).
Result<Json> shop_list_merge(const std::vector<Json>& answers, std::int64_t limit);
// {count, shops}: "QS.S.*" then "SHOP.*"; a failure of the first listing is
// dropped, of the second is the answer.
Result<Json> list_shops(std::int64_t count, std::int64_t start);
// {asset, block, since, pending: false} or {asset, pending: true}.
Result<Json> shop_history(std::string_view asset);

// {asset} when the wallet owns exactly one shop asset, else {asset: null,
// candidates}.
Result<Json> list_shop_assets();

// The first transaction id of `sendmessage [channel, ipfsHash]`, or "".
Result<std::string> broadcast_message(const std::string& channel, const std::string& ipfs_hash);

}  // namespace qs::shop
