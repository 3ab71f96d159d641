#include "shop_server/desk_publish.h"

#include <mutex>

#include "base/json.h"
#include "shop/menu_stock.h"

namespace qs::shop_server {

void publish_shop(const ServerState& state, Json shop, const std::string& ai_provider) {
  state.shop_profile->with([&](Json& current) {
    if (shop.is_object()) {
      if (auto menu = shop.find("menu"); menu != shop.end()) {
        Json old_menu = nullptr;
        if (current.is_object())
          if (auto it = current.find("menu"); it != current.end()) old_menu = *it;
        shop::merge_menu_stock(*menu, old_menu);
      }
    }
    current = std::move(shop);
  });
  state.ai_provider->set(ai_provider);
}

void publish_offer(const ServerState& state, const std::string& id, Json offer) {
  state.offers->with([&](std::map<std::string, Json>& offers) { offers[id] = std::move(offer); });
}

void withdraw_offer(const ServerState& state, const std::string& id) {
  state.offers->with([&](std::map<std::string, Json>& offers) { offers.erase(id); });
}

namespace {
std::mutex g_remember_mu;
std::function<void(const std::string&)> g_remember;
}  // namespace

void set_remember_filled_address(std::function<void(const std::string&)> remember) {
  std::lock_guard lock(g_remember_mu);
  g_remember = std::move(remember);
}

void mark_sent(const ServerState& state, const std::vector<std::string>& addresses) {
  state.sent->with([&](std::set<std::string>& sent) { sent.insert(addresses.begin(), addresses.end()); });
  std::function<void(const std::string&)> remember;
  {
    std::lock_guard lock(g_remember_mu);
    remember = g_remember;
  }
  if (remember)
    for (const std::string& a : addresses) remember(a);
}

}  // namespace qs::shop_server
