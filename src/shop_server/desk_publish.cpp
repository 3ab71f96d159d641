#include "shop_server/desk_publish.h"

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

}  // namespace qs::shop_server
