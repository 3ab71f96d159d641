#pragma once
// Shaping node answers for the market screens and checking a purchase
// before it is built. None of these talks to the node.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::market {

inline constexpr std::string_view kListAssetsNotObjectText = "listassets did not return an object";
inline constexpr std::string_view kMemoShapeText = "기록(메모) 모양이 올바르지 않아요.";
inline constexpr std::string_view kFeeIsSellerText = "판매자 주소와 수수료 주소가 같아서 만들지 않았어요.";

// A row of the market's asset list.
struct ListedAsset {
  std::string name;
  std::optional<std::string> ipfs_hash;
};
const RecordForm<ListedAsset>& record_form(Tag<ListedAsset>);

// The verbose "listassets" answers (name -> details), page by page, as rows
// for the market screen: owner tokens left out, the first occurrence of a
// name wins, an ipfs_hash that is not a 46-character "Qm…" text of ASCII
// letters and digits becomes null.
Result<std::vector<ListedAsset>> asset_rows_from_listassets(const std::vector<Json>& answers);

// The node's chain from a "getblockchaininfo" answer: synced when blocks
// is at least 1 and at most one block behind headers and the node is past
// its initial download (past_initial_download); no height unless synced.
struct ChainTip {
  std::string chain;
  std::optional<std::uint64_t> height;
  bool synced = false;
};
const RecordForm<ChainTip>& record_form(Tag<ChainTip>);
ChainTip chain_tip_summary(const Json& blockchain_info);

// The purchase's memo output must be one direct push of 2 to 75 bytes after
// the data-carrier opcode, in lower-case hex; a fee address may not be the
// seller's own.
Status check_purchase_memo(std::string_view seller_address, const std::optional<std::string>& fee_address,
                           std::string_view memo_script);

// A purchase prepared and funded but not yet signed, kept in memory only.
struct PendingPurchase {
  std::string id;      // 24 lower-case hex digits
  std::string tx_hex;  // the funded, unsigned transaction
  std::string chain;   // the node's chain name at preparation
  Json summary;        // the reply the preparation gave
  std::chrono::steady_clock::time_point created{};
};

// The one process-wide slot for the prepared purchase.
void store_pending_purchase(PendingPurchase purchase);  // replaces any held one
std::optional<PendingPurchase> take_pending_purchase();
// Forgets the prepared purchase, if any.
void clear_pending_purchase();

}  // namespace qs::market
