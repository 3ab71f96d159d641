#include "shop/shop_profile.h"

#include <filesystem>
#include <system_error>

#include "base/files.h"
#include "base/text.h"
#include "home/paths.h"
#include "shop/menu_stock.h"

namespace qs::shop {

fs::path shop_file_path() { return app_home_path(kShopFileName); }

namespace {

std::mutex& shop_file_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

ShopFile read_shop_file() { return shop_file_of(read_file(shop_file_path(), kBookMost)); }

ShopFile shop_file_of(const FileRead& r) {
  return r.match(
      [](const std::string& bytes) {
        auto parsed = utf8_valid(bytes) ? json_parse(bytes) : Result<Json>(fail(""));
        if (!parsed) return ShopFile{.unreadable = true};
        return ShopFile{.value = std::move(*parsed)};
      },
      [] { return ShopFile{}; }, [](const std::string&) { return ShopFile{.unreadable = true}; });
}

Json load_shop_json() { return read_shop_file().value; }

std::unique_lock<std::mutex> lock_shop_file() { return std::unique_lock<std::mutex>(shop_file_mutex()); }

Status write_shop_file_held(const Json& profile) {
  const fs::path path = shop_file_path();
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);  // a failure shows in the write below
  // The copy of the previous content never stops the save.
  read_file(path, kBookMost)
      .match(
          [&](std::string_view old) {
            fs::path bak = path;
            bak += ".bak";
            (void)write_file_atomic(bak, old);
          },
          [] {}, [](std::string) {});
  Status written = write_file_atomic(path, json_write_pretty(profile), {.temp_name = "shop.json.tmp"});
  if (!written) return fail(std::string(kShopSaveFailedPrefix) + written.message());
  return {};
}

Status save_shop_json_held(Json shop) {
  const ShopFile saved = read_shop_file();
  const Json* saved_menu = nullptr;
  if (saved.value.is_object())
    if (auto it = saved.value.find("menu"); it != saved.value.end()) saved_menu = &*it;
  if (shop.is_object())
    if (auto it = shop.find("menu"); it != shop.end() && it->is_array())
      merge_menu_stock(*it, saved_menu ? *saved_menu : Json());
  if (shop.is_object() && saved.value.is_object()) {
    for (const char* key : {"menu_cid", "photos_cid", "icon"}) {
      auto old = saved.value.find(key);
      if (old == saved.value.end() || old->is_null()) continue;
      auto mine = shop.find(key);
      if (mine == shop.end() || mine->is_null()) shop[key] = *old;
    }
  }
  return write_shop_file_held(shop);
}

Status save_shop_json(Json shop) {
  auto lock = lock_shop_file();
  return save_shop_json_held(std::move(shop));
}

std::string currency_of(const Json& profile) {
  if (profile.is_object())
    if (auto it = profile.find("currency"); it != profile.end() && it->is_string()) {
      std::string up = to_upper_unicode(it->get_ref<const std::string&>());
      if (up.size() == 3) return up;
    }
  return "KRW";
}

std::string shop_currency() { return currency_of(load_shop_json()); }

}  // namespace qs::shop
