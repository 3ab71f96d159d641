/*
 * Builds, signs and publishes the shop's public card. shop_refresh takes the asset name from the
 * profile and the order address from the tunnel's status, announce_shop_card adds the current
 * time, and build_shop_card checks the arguments, merges in the profile's fields and signs.
 * Nothing is kept between calls here, and a failure at one step ends the chain before anything is
 * published.
 */
#include "shop_keys/shop_card.h"

#include <array>
#include <cmath>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "nostr/events.h"
#include "nostr/relay_publish.h"
#include "shop/shop_profile.h"
#include "shop_keys/shop_key.h"
#include "shop_server/tunnel_status.h"

namespace qs::shop_keys {

namespace {

constexpr std::string_view kNoAssetText = "가게 이름이 없습니다.";
constexpr std::string_view kHttpsOnlyText = "주문 주소는 https:// 여야 합니다.";
constexpr std::string_view kNotRegisteredText =
    "아직 공개 장부에 등록하지 않으셨습니다. 등록하시면 손님이 장터에서 찾을 수 있습니다.";

// Together with lat, lon and hours these tables form an allow-list: another member of the profile
// stays out of the public card until its name is added here.
constexpr std::array<std::string_view, 11> kCardTexts = {"name",     "name_en", "name_ja", "name_zh",
                                                         "description", "location", "phone", "icon",
                                                         "menu_cid", "photos_cid", "closed_note"};
constexpr std::array<std::string_view, 3> kCardFlags = {"pickup", "delivery", "closed_now"};

// Rounds to hundredths: 37.56654 becomes 37.57, a step of roughly a kilometre in latitude. A
// result that is not finite becomes null, since JSON has no such number.
Json two_places(double v) {
  const double r = std::round(v * 100.0) / 100.0;
  return std::isfinite(r) ? Json(r) : Json();
}

}  // namespace

std::vector<std::pair<std::string, Json>> collect_card_fields() {
  const Json shop = shop::load_shop_json();
  std::vector<std::pair<std::string, Json>> out;
  if (!shop.is_object()) return out;
  for (const std::string_view name : kCardTexts) {
    const auto it = shop.find(name);
    if (it == shop.end() || !it->is_string()) continue;
    const std::string_view text = trim_unicode_ws(it->get_ref<const std::string&>());
    // A "data:" value carries its content inline, which for an icon would put the whole picture
    // into the event.
    if (text.empty() || text.starts_with("data:")) continue;
    out.emplace_back(std::string(name), Json(std::string(text)));
  }
  for (const std::string_view name : {std::string_view("lat"), std::string_view("lon")}) {
    const auto it = shop.find(name);
    if (it != shop.end() && it->is_number()) out.emplace_back(std::string(name), two_places(it->get<double>()));
  }
  for (const std::string_view name : kCardFlags) {
    const auto it = shop.find(name);
    // A false flag is sent too; only a missing or non-boolean one is left out.
    if (it != shop.end() && it->is_boolean()) out.emplace_back(std::string(name), *it);
  }
  if (const auto it = shop.find("hours"); it != shop.end()) out.emplace_back("hours", *it);
  return out;
}

Result<Json> build_shop_card(std::string_view asset_arg, std::string_view url_arg, std::int64_t at) {
  const std::string asset(trim_unicode_ws(asset_arg));
  const std::string url(trim_unicode_ws(url_arg));
  if (asset.empty()) return fail(std::string(kNoAssetText));
  if (!url.empty() && !url.starts_with("https://")) return fail(std::string(kHttpsOnlyText));
  // For an addressable event the "d" tag names the slot, so a newer card of the same key and asset
  // replaces the older one. Tag values are strings: with `at` 1,000,000 the expiration is
  // "1010800".
  Json tags = Json::array({Json::array({"d", asset}), Json::array({"expiration", std::to_string(at + kShopCardLifetime)})});
  Json card = Json::object();
  card["asset"] = asset;
  card["url"] = url;
  card["online"] = !url.empty();
  card["at"] = at;
  // None of the collected names equals asset, url, online or at, so the profile cannot overwrite
  // them; a name added to the tables must keep this true.
  for (auto& [name, value] : collect_card_fields()) card[name] = std::move(value);
  std::string content = json_write(card);
  // Fetched after the arguments have passed, because asking for the key can create its file.
  auto key = load_or_create_shopkey();
  if (!key) return std::move(key).take_error();
  return nostr::sign_nostr_event(*key, kShopCardKind, std::move(tags), std::move(content), at);
}

Result<nostr::PublishOutcome> announce_shop_card(std::string_view asset, std::string_view url) {
  auto event = build_shop_card(asset, url, std::max<std::int64_t>(now_unix(), 0));
  if (!event) return std::move(event).take_error();
  return nostr::publish_event(*event);
}

Result<nostr::PublishOutcome> shop_refresh() {
  const Json shop = shop::load_shop_json();
  std::string asset;
  if (shop.is_object())
    if (const auto it = shop.find("chain_asset"); it != shop.end() && it->is_string())
      asset = std::string(trim_unicode_ws(it->get_ref<const std::string&>()));
  if (asset.empty()) return fail(std::string(kNotRegisteredText));
  // The status forgets a tunnel that has ended, and its address with it.
  const shop_server::TunnelStatus tunnel = shop_server::tunnel_state();
  // Without a tunnel address the card still goes out, with an empty url and `online` false.
  return announce_shop_card(asset, tunnel.url.value_or(std::string()));
}

}  // namespace qs::shop_keys
