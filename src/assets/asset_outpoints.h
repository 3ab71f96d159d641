#pragma once
// Where the wallet's assets lie: one row per output from the verbose asset
// listing, the holdings of one address, and the address inside a pasted
// payment text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/amounts.h"
#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::assets {

inline constexpr std::string_view kAssetListUnreadableText = "지갑의 자산 목록을 읽지 못했어요.";

struct AssetOutpoint {
  std::string asset;
  std::string txid;
  std::uint64_t vout = 0;
  Amount amount;
};

// What "gettxout" told of one output (absent: failed or spent).
struct OutputLookup {
  std::vector<std::string> addresses;
  std::int64_t confirmations = 0;
};

// Rows of a "listmyassets" ["*", true] answer: owner tokens first, then by
// name, txid and vout.
Result<std::vector<AssetOutpoint>> my_asset_outpoints(const Json& listing);

// {owner, name, amount, unconfirmed} per asset that `address` holds, the
// assets first, then the owner tokens, each by name. Lookups pair with rows
// by position.
Json address_holdings(std::string_view address, const std::vector<AssetOutpoint>& rows,
                      const std::vector<std::optional<OutputLookup>>& lookups);

// The address out of a pasted text ("raven:" links, brackets, quotes).
std::string address_from_payment_text(std::string_view text);

}  // namespace qs::assets
