/*
 * Builds the map's Nostr events from a listing and the map keys. The card and the presence note
 * are checked first, then signed twice: the map signing key signs a compact JSON array whose
 * signature goes into the content, and the Nostr key signs the event around it. The withdrawal
 * carries only the Nostr signature. All three name the listing by the same id, which ties a
 * withdrawal to what it withdraws.
 */
#include "map/map_events.h"

#include "base/json.h"
#include "nostr/events.h"

namespace qs::map {

namespace {

// For address A and slug "cafe" the id is "A/cafe". A changed format would no longer match events
// already published.
std::string map_listing_id(const MapKeys& keys, std::string_view slug) {
  return keys.signing.address + "/" + std::string(slug);
}

// Relays keep the newest event per author, kind and `d` tag in this kind range, so a new card or
// note replaces the one before it.
Json map_tags(const std::string& id, const char* topic, std::string_view area) {
  return Json::array({Json::array({"d", id}), Json::array({"t", topic}), Json::array({"g", std::string(area)})});
}

}  // namespace

Result<Json> build_merchant_card_event(const MapCard& listing, const MapKeys& keys) {
  // Normalized before the check, so the values checked, signed and sent are the same.
  const MapCard card = normalize_map_card(listing);
  const auto problems = map_card_problems(card);
  if (!problems.empty()) return fail(problems.front());
  const std::string& issuer = keys.signing.address;
  // The order of this array is part of what is signed. A missing contact or shop_url is signed as
  // "" but left out of the content, so whoever verifies the signature must put the "" back.
  const Json signed_text = Json::array({"qs.merchant/1", issuer, card.slug, card.name, card.category, card.area,
                                        card.contact.value_or(""), card.shop_url.value_or(""), card.created_at});
  const std::string signature = sign_message_compact(keys.signing, json_write(signed_text));
  Json content = Json::object();
  content["kind"] = "qs.merchant/1";
  content["slug"] = card.slug;
  content["name"] = card.name;
  content["category"] = card.category;
  content["area"] = card.area;
  content["createdAt"] = card.created_at;
  if (card.contact) content["contact"] = *card.contact;
  if (card.shop_url) content["shopUrl"] = *card.shop_url;
  content["issuer"] = issuer;
  content["signature"] = signature;
  content["pubkey"] = keys.signing.pubkey_hex;
  return nostr::sign_nostr_event(keys.nostr_secret, kMerchantCardKind,
                                 map_tags(map_listing_id(keys, card.slug), "quillstone-merchant", card.area),
                                 json_write(content), card.created_at);
}

Result<Json> build_presence_event(const MapKeys& keys, std::string_view slug, std::string_view area, int64_t at,
                                  std::optional<uint32_t> open_items) {
  if (!slug_ok(slug)) return fail(std::string(kSlugRuleText));
  if (!area_code_ok(area)) return fail(std::string(kAreaRuleText));
  if (at <= 0) return fail(std::string(kTimeRuleText));
  if (open_items && *open_items > kMaxOpenItems) return fail(std::string(kOpenItemsText));
  const std::string& issuer = keys.signing.address;
  // No count is signed as null and left out of the content, while a count of 0 is signed and sent
  // as 0.
  const Json count = open_items ? Json(*open_items) : Json(nullptr);
  const Json signed_text = Json::array({"qs.shop-presence/1", issuer, std::string(slug), at, count});
  Json content = Json::object();
  content["kind"] = "qs.shop-presence/1";
  content["issuer"] = issuer;
  content["slug"] = std::string(slug);
  content["at"] = at;
  if (open_items) content["openItems"] = *open_items;
  content["signature"] = sign_message_compact(keys.signing, json_write(signed_text));
  content["pubkey"] = keys.signing.pubkey_hex;
  return nostr::sign_nostr_event(keys.nostr_secret, kPresenceNoteKind,
                                 map_tags(map_listing_id(keys, slug), "quillstone-presence", area), json_write(content),
                                 at);
}

Result<Json> build_map_withdrawal_event(const MapKeys& keys, std::string_view slug, bool also_card,
                                        int64_t created_at) {
  const std::string id = map_listing_id(keys, slug);
  // Gives "31403:<Nostr public key>:<listing id>" for the presence note, the form in which a
  // deletion names a replaceable event.
  auto coordinate = [&](int64_t kind) { return std::to_string(kind) + ":" + keys.nostr_pubkey + ":" + id; };
  Json tags = Json::array({Json::array({"a", coordinate(kPresenceNoteKind)}), Json::array({"k", "31403"})});
  if (also_card) {
    tags.push_back(Json::array({"a", coordinate(kMerchantCardKind)}));
    tags.push_back(Json::array({"k", "31402"}));
  }
  // Kind 5 is the Nostr deletion request. The "k" tags above spell the kinds as text and must
  // change together with the constants.
  return nostr::sign_nostr_event(keys.nostr_secret, 5, std::move(tags), "", created_at);
}

}  // namespace qs::map
