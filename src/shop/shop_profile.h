#pragma once
// The shop profile, "shop.json" in the data home, as its readers and its
// writers see it. One process-wide lock serialises every read-modify-write
// of the file (saves, theme save, stock write-back, the owner's publish),
// so none of them loses another's change.
#include <mutex>
#include <string>
#include <string_view>

#include "base/files.h"
#include "base/json.h"
#include "base/result.h"

namespace qs::shop {

inline constexpr std::string_view kShopFileName = "shop.json";
// "저장하지 못했습니다: " followed by the system's error text.
inline constexpr std::string_view kShopSaveFailedPrefix = "저장하지 못했습니다: ";

// The profile as stored: as a rule an object, but a file holding another
// JSON value gives that value. A missing, unreadable, non-UTF-8 or
// malformed file reads as {}. Read anew on every call.
Json load_shop_json();

// The stored profile told apart from a file that exists but could not be
// read or parsed (`unreadable`): writers that start from it must not
// replace such a file.
struct ShopFile {
  Json value = Json::object();
  bool unreadable = false;
};
ShopFile read_shop_file();
// Where the profile is stored, and the same reading of its content once read.
std::filesystem::path shop_file_path();
ShopFile shop_file_of(const FileRead& read);

// The lock of the file; hold it around a read-modify-write and call the
// `_held` writers inside.
std::unique_lock<std::mutex> lock_shop_file();

// Saves the whole new profile: the menu's stock carry-over against the
// saved menu, "menu_cid", "photos_cid" and "icon" kept from the saved file
// when the new profile gives none, the previous file kept as
// "shop.json.bak", written through "shop.json.tmp". Fails with
// kShopSaveFailedPrefix + the system's error text.
Status save_shop_json(Json shop);
Status save_shop_json_held(Json shop);

// Writes `profile` as it is (indented) with the ".bak" copy and the
// temporary name of the saves; the caller holds the lock.
Status write_shop_file_held(const Json& profile);

// The price currency: "currency" upper-cased (full case mapping) when that
// is exactly 3 bytes, else "KRW".
std::string currency_of(const Json& profile);
std::string shop_currency();

}  // namespace qs::shop
