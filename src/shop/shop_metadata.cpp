/*
 * Converts between the owner's profile fields and the metadata document published for a shop.
 * shop_metadata_document writes: typed basics go to asset_data, everything else to the free-form
 * other_data. shop_profile_from_metadata reads such a document, which anyone may have written,
 * onto a listing row and gives each field a fallback when its type or content is wrong. Both
 * directions share order_url_of, so one rule decides which ordering addresses count.
 */
#include "shop/shop_metadata.h"

#include "base/record_describe.h"
#include "base/text.h"
#include "records/json_members.h"
#include "shop/shop_names.h"

namespace qs::shop {

namespace {

bool blank(std::string_view s) { return trim_unicode_ws(s).empty(); }

// The "en" text, or without an "en" member the "ko" text; "" otherwise.
std::string primary_text(const std::optional<Json>& by_language) {
  if (!by_language || !by_language->is_object()) return "";
  const Json* v = json_member(*by_language, "en");
  if (!v) v = json_member(*by_language, "ko");
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Each language becomes one flat key: prefix "name_" with "ko" gives "name_ko". Values that are
// blank or not text are skipped; the rest are copied as they stand, without trimming.
void append_languages(Json& other, const std::optional<Json>& by_language, const std::string& prefix) {
  if (!by_language || !by_language->is_object()) return;
  for (auto it = by_language->begin(); it != by_language->end(); ++it)
    if (it->is_string() && !blank(it->get_ref<const std::string&>())) other[prefix + it.key()] = *it;
}

// Trims only to test: " 02-123 " is stored with its spaces, and trimmed_member removes them when
// the document is read.
void put_unless_blank(Json& obj, const char* key, const std::optional<std::string>& v) {
  if (v && !blank(*v)) obj[key] = *v;
}

// Gives nothing for a null object, a missing key, a value that is not text and a blank one alike,
// so callers need a single fallback for all four cases.
std::optional<std::string> trimmed_member(const Json* obj, std::string_view key) {
  if (!obj) return std::nullopt;
  const std::string* s = member_str(*obj, key);
  if (!s) return std::nullopt;
  std::string_view t = trim_unicode_ws(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

Json text_or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// Makes a readable title from the asset name, for shops without a usable one of their own. At most
// one prefix is removed, then "_" turns into a space: what remains as MY_CAFE reads "MY CAFE". A
// row without an asset name gives "".
std::string fallback_title(const Json& row) {
  const std::string* asset = member_str(row, "asset");
  std::string t(asset ? trim_unicode_ws(*asset) : std::string_view());
  if (t.starts_with(kShopPrefix))
    t.erase(0, kShopPrefix.size());
  else if (t.starts_with(kOldShopPrefix))
    t.erase(0, kOldShopPrefix.size());
  for (char& c : t)
    if (c == '_') c = ' ';
  return t;
}

}  // namespace

std::optional<std::string> order_url_of(std::string_view text) {
  std::string_view t = trim_unicode_ws(text);
  if (t.starts_with("https://") || t.starts_with("http://")) return std::string(t);
  return std::nullopt;
}

// icon and photos_cid are left out when absent; name and description are written even when empty.
const RecordForm<ShopAssetData>& record_form(Tag<ShopAssetData>) {
  static const RecordForm<ShopAssetData> form{"ShopAssetData",
                                              {{"name", &ShopAssetData::name},
                                               {"description", &ShopAssetData::description},
                                               {"type", &ShopAssetData::type},
                                               {"icon", &ShopAssetData::icon, omit_absent},
                                               {"photos_cid", &ShopAssetData::photos_cid, omit_absent}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(ShopMetadataBody, (), (asset_data, other_data))
const RecordForm<ShopMetadataBody>& record_form(Tag<ShopMetadataBody>) {
  static const RecordForm<ShopMetadataBody> form = described_form<ShopMetadataBody>("ShopMetadataBody");
  return form;
}

BOOST_DESCRIBE_STRUCT(ShopMetadataRip, (), (metadata))
const RecordForm<ShopMetadataRip>& record_form(Tag<ShopMetadataRip>) {
  static const RecordForm<ShopMetadataRip> form = described_form<ShopMetadataRip>("ShopMetadataRip");
  return form;
}

BOOST_DESCRIBE_STRUCT(ShopMetadataDocument, (), (rip0014))
const RecordForm<ShopMetadataDocument>& record_form(Tag<ShopMetadataDocument>) {
  static const RecordForm<ShopMetadataDocument> form = described_form<ShopMetadataDocument>("ShopMetadataDocument");
  return form;
}

ShopMetadataDocument shop_metadata_document(const ShopProfileFields& f, const std::optional<std::string>& nostr_pubkey) {
  Json other = Json::object();
  append_languages(other, f.display_names, "name_");
  append_languages(other, f.descriptions, "description_");
  // Marks the document as a shop's. The reader takes a missing mark as false.
  other["quorn_shop"] = true;
  other["payment_address"] = f.payment_address;
  if (nostr_pubkey) other["nostr_pubkey"] = *nostr_pubkey;
  other["delivery"] = f.delivery;
  other["pickup"] = f.pickup;
  put_unless_blank(other, "location", f.location);
  // Latitude and longitude are written as a pair or not at all, since one alone gives no place on
  // a map.
  if (f.lat && f.lon) {
    other["lat"] = *f.lat;
    other["lon"] = *f.lon;
  }
  put_unless_blank(other, "phone", f.phone);
  put_unless_blank(other, "menu_cid", f.menu_cid);
  if (f.order_url)
    if (auto url = order_url_of(*f.order_url)) other["order_url"] = *url;

  ShopAssetData asset{.name = primary_text(f.display_names), .description = primary_text(f.descriptions)};
  // A blank icon or photos_cid stays absent, so its key does not appear in the document.
  if (f.icon && !blank(*f.icon)) asset.icon = *f.icon;
  if (f.photos_cid && !blank(*f.photos_cid)) asset.photos_cid = std::string(trim_unicode_ws(*f.photos_cid));
  return {.rip0014 = {.metadata = {.asset_data = std::move(asset), .other_data = std::move(other)}}};
}

Json shop_profile_from_metadata(Json row, const std::optional<Json>& document) {
  // Taken from the asset name before the row is filled, since both the offline and the normal
  // answer may need it.
  const std::string title = fallback_title(row);
  // No document means it could not be had: the row keeps its listing values and gains just enough
  // for a list entry, with profile_ok false to tell it from a shop whose document is merely
  // sparse.
  if (!document) {
    row["profile_ok"] = false;
    row["offline"] = true;
    row["title"] = title;
    row["menu_count"] = 0;
    return row;
  }
  const Json* metadata = nullptr;
  if (const Json* rip = json_member(*document, "rip0014")) metadata = json_member(*rip, "metadata");
  const Json* asset = metadata ? json_member(*metadata, "asset_data") : nullptr;
  const Json* other = metadata ? json_member(*metadata, "other_data") : nullptr;
  // A section that is not an object counts as missing. From here on a null pointer stands for
  // both, and the lookups below answer it with their fallbacks.
  if (asset && !asset->is_object()) asset = nullptr;
  if (other && !other->is_object()) other = nullptr;

  row["profile_ok"] = true;
  row["offline"] = false;
  const auto name = trimmed_member(asset, "name");
  // name stays null when the document gives none, while title falls back to the asset name, so a
  // reader can tell a given name from a derived one.
  row["name"] = text_or_null(name);
  row["title"] = name ? *name : title;
  row["description"] = trimmed_member(asset, "description").value_or("");
  row["icon"] = text_or_null(trimmed_member(asset, "icon"));
  const Json* menu = other ? json_member(*other, "menu") : nullptr;
  // Counts the entries of a menu embedded in the document; a menu given only through menu_cid
  // counts as 0.
  row["menu_count"] = menu && menu->is_array() ? menu->size() : 0;
  for (const char* key : {"payment_address", "location", "phone", "menu_cid", "order_url", "nostr_pubkey"})
    row[key] = text_or_null(trimmed_member(other, key));
  // An outside ordering address keeps the writer's rule: web addresses only.
  if (const Json& url = row["order_url"]; url.is_string() && !order_url_of(url.get<std::string>()))
    row["order_url"] = nullptr;
  // Only a real boolean counts: "true" as text or the number 1 reads as false.
  for (const char* key : {"delivery", "pickup", "quorn_shop"}) {
    const Json* v = other ? json_member(*other, key) : nullptr;
    row[key] = v && v->is_boolean() ? v->get<bool>() : false;
  }
  // Read one by one, so a document from elsewhere may yield one coordinate and null for the other.
  for (const char* key : {"lat", "lon"}) {
    auto v = other ? json_f64(json_member(*other, key)) : std::nullopt;
    row[key] = v ? Json(*v) : Json(nullptr);
  }
  // Only these four languages are copied to the row, though the writer stores whatever languages
  // the profile holds. A missing or blank text adds no key, unlike the fields above, which are set
  // to null.
  for (const char* code : {"ko", "en", "ja", "zh"})
    for (const std::string prefix : {"name_", "description_"})
      if (auto v = trimmed_member(other, prefix + code)) row[prefix + code] = *v;
  return row;
}

}  // namespace qs::shop
