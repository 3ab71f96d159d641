#pragma once
// The two colours of the shop pages: an accent that carries white letters
// and a light tint behind text, each kept only while it stays readable.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::shop {

inline constexpr std::string_view kDefaultAccent = "#3b3f8f";
inline constexpr std::string_view kDefaultTint = "#fdf1e7";
inline constexpr std::string_view kAccentTooBrightText =
    "강조색이 너무 밝습니다. 흰 글자를 얹으면 매장 조명 아래서 안 보입니다.";
inline constexpr std::string_view kTintTooDarkText = "옅은 바탕이 너무 진합니다. 그 위의 글자가 죽습니다.";

// Relative luminance (WCAG 2.0) of "#rrggbb" (spaces around and any number
// of leading "#" allowed); none for anything else.
std::optional<double> color_luminance(std::string_view color);

struct ShopTheme {
  std::string accent;
  std::string tint;
  bool operator==(const ShopTheme&) const = default;
};
const RecordForm<ShopTheme>& record_form(Tag<ShopTheme>);

// The profile's colours, with the defaults in place of unusable ones.
ShopTheme theme_of(const Json& profile);
ShopTheme load_shop_theme();
// The same, shared while the file stays as it was: a new one is a new file.
std::shared_ptr<const ShopTheme> load_shop_theme_kept();

// Checks both colours, then sets "theme" in "shop.json" (every other member
// kept) and answers the theme read back. A file that exists but cannot be
// read, or holds no object, is left alone.
Result<ShopTheme> theme_save(std::string_view accent, std::string_view tint);

}  // namespace qs::shop
