#include "shop/shop_theme.h"

#include <cmath>
#include <string>

#include "base/files.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "node_rpc/file_cache.h"
#include "shop/shop_profile.h"

namespace qs::shop {

namespace {

double linear_channel(int byte) {
  const double c = byte / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

bool accent_usable(std::string_view color) {
  auto l = color_luminance(color);
  return l && *l < 0.3;
}

bool tint_usable(std::string_view color) {
  auto l = color_luminance(color);
  return l && *l > 0.8;
}

}  // namespace

std::optional<double> color_luminance(std::string_view color) {
  std::string_view s = trim_unicode_ws(color);
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.size() != 6) return std::nullopt;
  const auto rgb = hex_decode(s);
  if (!rgb) return std::nullopt;
  return 0.2126 * linear_channel((*rgb)[0]) + 0.7152 * linear_channel((*rgb)[1]) + 0.0722 * linear_channel((*rgb)[2]);
}

BOOST_DESCRIBE_STRUCT(ShopTheme, (), (accent, tint))
const RecordForm<ShopTheme>& record_form(Tag<ShopTheme>) {
  static const RecordForm<ShopTheme> form = described_form<ShopTheme>("ShopTheme");
  return form;
}

ShopTheme theme_of(const Json& profile) {
  std::string accent(kDefaultAccent), tint(kDefaultTint);
  if (profile.is_object())
    if (auto theme = profile.find("theme"); theme != profile.end() && theme->is_object()) {
      if (auto a = theme->find("accent"); a != theme->end() && a->is_string() && accent_usable(a->get<std::string>()))
        accent = a->get<std::string>();
      if (auto t = theme->find("tint"); t != theme->end() && t->is_string() && tint_usable(t->get<std::string>()))
        tint = t->get<std::string>();
    }
  return ShopTheme{.accent = std::move(accent), .tint = std::move(tint)};
}

std::shared_ptr<const ShopTheme> load_shop_theme_kept() {
  // Asked by every public shop answer: kept while the file stays as it was.
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<CachedValue<ShopTheme>> kept;
  return kept->get(shop_file_path(), kBookMost, [](const FileRead& r) { return theme_of(shop_file_of(r).value); });
}

ShopTheme load_shop_theme() { return *load_shop_theme_kept(); }

Result<ShopTheme> theme_save(std::string_view accent, std::string_view tint) {
  if (!accent_usable(accent)) return fail(std::string(kAccentTooBrightText));
  if (!tint_usable(tint)) return fail(std::string(kTintTooDarkText));
  {
    auto lock = lock_shop_file();
    ShopFile file = read_shop_file();
    if (file.unreadable || !file.value.is_object()) return unreadable_not_saved();
    Json theme = Json::object();
    theme["accent"] = std::string(accent);
    theme["tint"] = std::string(tint);
    file.value["theme"] = std::move(theme);
    if (Status written = write_shop_file_held(file.value); !written) return std::move(written).take_error();
  }
  return load_shop_theme();
}

}  // namespace qs::shop
