#pragma once
// The shop's metadata document of its shop asset on the chain, and the
// reading of such documents back into a shop listing row.
#include <optional>
#include <string>

#include "base/json.h"
#include "base/record.h"

namespace qs::shop {

struct ShopProfileFields {
  std::optional<Json> display_names;  // language code -> text
  std::optional<Json> descriptions;
  std::string payment_address;
  std::optional<std::string> location;
  std::optional<double> lat;
  std::optional<double> lon;
  std::optional<std::string> phone;
  bool delivery = false;
  bool pickup = false;
  std::optional<std::string> menu_cid;
  std::optional<std::string> icon;
  std::optional<std::string> photos_cid;
  std::optional<std::string> order_url;
};

// The shop asset's own entry of the document.
struct ShopAssetData {
  std::string name;
  std::string description;
  std::string type = "shop";
  std::optional<std::string> icon;
  std::optional<std::string> photos_cid;
};
const RecordForm<ShopAssetData>& record_form(Tag<ShopAssetData>);

// `other_data` opens with one member per language ("name_ko", ...), so it
// stays a value: the fixed members follow them in the same object.
struct ShopMetadataBody {
  ShopAssetData asset_data;
  Json other_data = Json::object();
};
const RecordForm<ShopMetadataBody>& record_form(Tag<ShopMetadataBody>);

struct ShopMetadataRip {
  ShopMetadataBody metadata;
};
const RecordForm<ShopMetadataRip>& record_form(Tag<ShopMetadataRip>);

// {"rip0014": {"metadata": {asset_data, other_data}}}.
struct ShopMetadataDocument {
  ShopMetadataRip rip0014;
};
const RecordForm<ShopMetadataDocument>& record_form(Tag<ShopMetadataDocument>);

// `nostr_pubkey` is the shop key's x-only public key in hex when it could
// be had.
ShopMetadataDocument shop_metadata_document(const ShopProfileFields& fields,
                                            const std::optional<std::string>& nostr_pubkey);

// The listing row completed from the asset's metadata document (none when
// it could not be fetched); never fails.
Json shop_profile_from_metadata(Json row, const std::optional<Json>& document);

// An outside ordering address: the trimmed text when it begins with
// "https://" or "http://".
std::optional<std::string> order_url_of(std::string_view text);

}  // namespace qs::shop
