/*
 * Derives the map's keys from the shop key, holds the publishing status in memory and answers the
 * owner's map form. Status, load and check each read the stored listing afresh; status adds the
 * in-memory health, load fills gaps from shop.json and the tunnel, and check turns a draft into a
 * card and reports what is wrong with it without storing it. The health is shared between threads
 * and is reached only through the functions that take its mutex.
 */
#include "map/map_listing.h"

#include <iostream>
#include <mutex>

#include "base/clock.h"
#include "base/json.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "home/paths.h"
#include "nostr/events.h"
#include "shop/shop_profile.h"
#include "shop_keys/shop_key.h"
#include "shop_server/tunnel_status.h"

namespace qs::map {

namespace {

// Guards the one MapHealth below; map_health_slot itself takes no lock, so its callers must hold
// this.
std::mutex g_health_mu;
// Never destroyed: the map publisher may still read it as the process ends.
MapHealth& map_health_slot() {
  static NeverDestroyed<MapHealth> value;
  return *value;
}

// SHA-256 of the label's bytes and then the 32-byte secret.
SecretKey labelled_map_secret(std::string_view label, FixedView<32> secret) {
  // The label goes in first so that one shop secret yields a different key for each purpose.
  Sha256Stream hash;
  hash.update(ByteView(reinterpret_cast<const uint8_t*>(label.data()), label.size()));
  hash.update(ByteView(secret));
  Hash256 digest = hash.finish();
  SecretKey out{FixedView<32>(digest)};
  // The digest is the secret itself, so this copy is wiped once SecretKey holds its own.
  secure_wipe(digest.data(), digest.size());
  return out;
}

// Not an object, no such key and not a string all give an empty text, so callers test only for
// empty.
std::string shop_text_member(const Json& shop, const char* key) {
  if (!shop.is_object()) return {};
  auto it = shop.find(key);
  if (it == shop.end() || !it->is_string()) return {};
  return std::string(trim_unicode_ws(it->get_ref<const std::string&>()));
}

}  // namespace

// The same shop key gives the same map keys on each call, which is why they need no storage.
// Changing either label would change the issuer address or the Nostr key, and a withdrawal could
// then no longer name events published under the old ones.
Result<MapKeys> derive_map_keys() {
  auto shop_secret = shop_keys::load_or_create_shopkey();
  if (!shop_secret) return std::move(shop_secret).take_error();
  const SecretKey map_secret = labelled_map_secret("QUORN-DOROD-MAPKEY-v1", *shop_secret);
  SecretKey nostr_secret = labelled_map_secret("QUORN-DOROD-MAPNOSTR-v1", *shop_secret);
  auto signing = map_signing_pubkey(map_secret);
  if (!signing) return std::move(signing).take_error();
  auto pair = nostr::keypair_from_secret(nostr_secret);
  if (!pair) return std::move(pair).take_error();
  return MapKeys{std::move(*signing), std::move(nostr_secret),
                 hex_encode(std::string_view(reinterpret_cast<const char*>(pair->xonly.data()), pair->xonly.size()))};
}

// Returns a copy, so the caller reads it without holding the lock.
MapHealth map_health() {
  std::lock_guard lock(g_health_mu);
  return map_health_slot();
}

// `change` runs with the mutex held. It must not call map_health, update_map_health or
// record_map_error, which lock the same non-recursive mutex.
void update_map_health(const std::function<void(MapHealth&)>& change) {
  std::lock_guard lock(g_health_mu);
  change(map_health_slot());
}

// The error stream gets the whole message; only the kept copy, shown by map_status, is shortened.
void record_map_error(std::string_view message) {
  std::cerr << "[map] " << message << '\n';
  std::lock_guard lock(g_health_mu);
  map_health_slot().last_error = std::string(utf8_prefix(message, 200));
}

std::optional<std::string> current_tunnel_url() { return shop_server::tunnel_state().url; }

int64_t now_unix_secs() { return std::max<int64_t>(0, now_unix()); }

// The fallback reads `chain_asset` from shop.json, so until a valid slug is stored the result
// follows that member.
std::string map_slug(const MapConfig& listing) {
  if (slug_ok(listing.slug)) return listing.slug;
  return slug_from_text(shop_text_member(shop::load_shop_json(), "chain_asset"));
}

// The contact is not filled from the draft. created_at is at least 1, so a clock at or before 1970
// does not give a zero time.
MapCard card_from_draft(const MapDraft& draft, const std::string& slug) {
  MapCard card;
  card.slug = slug;
  card.name = draft.name;
  card.category = draft.category;
  card.area = std::string(trim_unicode_ws(draft.area));
  card.shop_url = draft.shop_url;
  card.created_at = std::max<int64_t>(1, now_unix_secs());
  return normalize_map_card(std::move(card));
}

// Boost.Describe sees only the members listed here, so a member added to the struct must be added
// to the list as well. The same holds for the other described records below.
BOOST_DESCRIBE_STRUCT(MapStatus, (),
                      (registered, card_pending, card_ok_at, beat_ok_at, closed, last_error, area, temporary_url))
const RecordForm<MapStatus>& record_form(Tag<MapStatus>) {
  using S = MapStatus;
  static const RecordForm<S> form = described_form<S>("MapStatus");
  return form;
}

BOOST_DESCRIBE_STRUCT(MapArea, (), (name, group, area))
const RecordForm<MapArea>& record_form(Tag<MapArea>) {
  static const RecordForm<MapArea> form = described_form<MapArea>("MapArea");
  return form;
}

BOOST_DESCRIBE_STRUCT(MapCategory, (), (key, name))
const RecordForm<MapCategory>& record_form(Tag<MapCategory>) {
  static const RecordForm<MapCategory> form = described_form<MapCategory>("MapCategory");
  return form;
}

BOOST_DESCRIBE_STRUCT(MapForm, (),
                      (registered, name, category, area, shop_url, tunnel_url, order_url, issuer, areas, categories))
const RecordForm<MapForm>& record_form(Tag<MapForm>) {
  using F = MapForm;
  static const RecordForm<F> form = described_form<F>("MapForm");
  return form;
}

// This form names its keys by hand, "shopUrl" among them, so a new member needs its own pair here.
const RecordForm<MapPreview>& record_form(Tag<MapPreview>) {
  using P = MapPreview;
  static const RecordForm<P> form{
      "MapPreview",
      {{"name", &P::name}, {"category", &P::category}, {"area", &P::area}, {"shopUrl", &P::shop_url}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(MapCheck, (), (problems, preview, temporary_url, no_url))
const RecordForm<MapCheck>& record_form(Tag<MapCheck>) {
  using C = MapCheck;
  static const RecordForm<C> form = described_form<C>("MapCheck");
  return form;
}

// Several districts share one code, such as "wydk8" for three of them, so a stored code does not
// lead back to a single name.
std::vector<MapArea> map_area_list() {
  return {{"의왕시", "의왕", "wydk3"},
          {"의왕 내손동", "의왕", "wydk9"},
          {"의왕 부곡동", "의왕", "wydk2"},
          {"안양 만안구", "안양·군포·과천", "wydk8"},
          {"안양 동안구", "안양·군포·과천", "wydk8"},
          {"군포시", "안양·군포·과천", "wydk8"},
          {"과천시", "안양·군포·과천", "wydkc"},
          {"수원 장안구", "수원", "wydk4"},
          {"수원 권선구", "수원", "wyd7c"},
          {"수원 팔달구", "수원", "wydk4"},
          {"수원 영통구", "수원", "wyd7g"},
          {"성남 수정구", "성남", "wydmj"},
          {"성남 중원구", "성남", "wydkv"},
          {"성남 분당구", "성남", "wydks"},
          {"서울 강남구", "서울", "wydm7"},
          {"서울 서초구", "서울", "wydm4"},
          {"서울 송파구", "서울", "wydmk"},
          {"서울 관악구", "서울", "wydm0"},
          {"서울 동작구", "서울", "wydm2"},
          {"서울 영등포구", "서울", "wydjr"},
          {"서울 마포구", "서울", "wydjx"},
          {"서울 종로구", "서울", "wydmc"},
          {"서울 용산구", "서울", "wydm9"},
          {"서울 강서구", "서울", "wydjw"},
          {"서울 노원구", "서울", "wydq5"}};
}

std::vector<MapCategory> map_category_list() {
  // Matched to kMapCategoryKeys by position. The loop runs over the keys, so a key added there
  // needs a name at the same place here, or the read goes past the end of this array.
  const char* names[] = {"음식", "과일·채소", "카페", "운동·체육관", "생활", "수리", "배움", "기타"};
  std::vector<MapCategory> out;
  for (size_t i = 0; i < std::size(kMapCategoryKeys); ++i) out.push_back({std::string(kMapCategoryKeys[i]), names[i]});
  return out;
}

// The stored listing outlives a restart but the health does not: both times start at 0 and the
// last error starts empty in a new process.
MapStatus map_status() {
  const MapConfig listing = load_map_json(app_home_dir());
  const MapHealth health = map_health();
  MapStatus s;
  s.registered = listing.registered;
  s.card_pending = listing.card_pending;
  s.card_ok_at = health.card_ok_at;
  s.beat_ok_at = health.beat_ok_at;
  // An unregistered listing reports closed as false without reading shop.json, and so does a
  // `closed_now` that is missing or not a boolean.
  if (listing.registered) {
    const Json shop = shop::load_shop_json();
    if (shop.is_object())
      if (auto closed = shop.find("closed_now"); closed != shop.end() && closed->is_boolean()) s.closed = *closed;
  }
  s.last_error = health.last_error;
  s.area = listing.area;
  s.temporary_url = is_quick_tunnel_link(listing.shop_url);
  return s;
}

MapForm map_load() {
  const MapConfig listing = load_map_json(app_home_dir());
  const Json shop = shop::load_shop_json();
  MapForm f;
  f.registered = listing.registered;
  f.name = listing.name.empty() ? shop_text_member(shop, "name") : listing.name;
  f.category = listing.category;
  f.area = listing.area;
  f.tunnel_url = current_tunnel_url();
  f.order_url = shop_text_member(shop, "order_url");
  // The stored link wins, then the shop's order_url if it passes shop_link_ok, then the tunnel's
  // address. With none of them the field stays empty.
  if (!listing.shop_url.empty()) {
    f.shop_url = listing.shop_url;
  } else if (shop_link_ok(f.order_url)) {
    f.shop_url = f.order_url;
  } else if (f.tunnel_url) {
    f.shop_url = *f.tunnel_url;
  }
  // A key failure only leaves the issuer unset; the rest of the form still loads.
  if (auto keys = derive_map_keys()) f.issuer = keys->signing.address;
  f.areas = map_area_list();
  f.categories = map_category_list();
  return f;
}

// The preview comes from the normalized card, so the owner sees the values that were checked. All
// problems are returned here, while build_merchant_card_event stops at the first. Without a link
// no_url is true and temporary_url false.
MapCheck map_check(const MapDraft& draft) {
  const MapCard card = card_from_draft(draft, map_slug(load_map_json(app_home_dir())));
  MapCheck c;
  c.problems = map_card_problems(card);
  c.preview = {card.name, card.category, card.area, card.shop_url};
  c.temporary_url = card.shop_url && is_quick_tunnel_link(*card.shop_url);
  c.no_url = !card.shop_url;
  return c;
}

}  // namespace qs::map
