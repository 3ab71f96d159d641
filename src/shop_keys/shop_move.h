#pragma once
// Moving the shop asset's announced signboard key from a random key to the
// one derived from the recovery words: new metadata in IPFS, a reissue of
// the shop asset (100 RVN) with its new IPFS hash, then the local key file
// switched. Nothing local is written before the reissue was sent.
#include <optional>
#include <string>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "sending/wallet_sends.h"

namespace qs::shop_keys {

struct ShopAssetInfo {
  Json metadata;
  std::string cid;
  Amount amount;  // the supply, in the asset's own units
  bool reissuable = false;
};
// getassetdata, then the metadata from the local, the product's and a
// public gateway in turn (12 s each).
Result<ShopAssetInfo> read_shop_asset_info(const std::string& asset);

struct KeyMovePlan {
  std::string asset;
  std::string cid;
  Amount amount;
  bool reissuable = false;
  Amount max_add;
  std::string now_pubkey;
  std::optional<std::string> new_pubkey;
  std::optional<std::string> blocked;
  Amount burn = Amount::from_sats(100 * Amount::kPerRvn);  // what the reissue burns
  std::string note;
};
const RecordForm<KeyMovePlan>& record_form(Tag<KeyMovePlan>);
Result<KeyMovePlan> build_key_move_plan();

struct KeyMoved {
  std::string txid;
  std::string asset;
  Amount qty;
  std::string cid;
  std::string pubkey;
  Json owner_pinned;
  std::string note;
};
const RecordForm<KeyMoved>& record_form(Tag<KeyMoved>);
// One move at a time in this process; a second is refused. A quantity the
// node would refuse is refused in its words before anything is pinned.
Result<KeyMoved> shop_key_move(const sending::TypedAmount& qty, std::optional<std::string> passphrase);

// The two gateway settings ("<base>/ipfs/"); the product's is empty by
// default and then skipped.
void set_key_move_gateways(std::string product, std::string public_base);

}  // namespace qs::shop_keys
