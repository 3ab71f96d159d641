/*
 * Decides whether a listing may go on the map, and derives slugs and tunnel matches from text.
 * Text checks step through UTF-8 by code point and share one decoder, while length limits count
 * UTF-16 units. map_card_problems combines the single checks into a list of messages, and
 * slug_from_text tests its own result with the same slug rule.
 */
#include "map/map_rules.h"

#include <algorithm>

#include "base/text.h"
#include "shop_server/tunnel.h"

namespace qs::map {

namespace {

// The code point at i (advancing i); a stray byte reads as itself.
char32_t map_code_point(std::string_view s, size_t& i) {
  // The lead byte gives the length and the top bits; each following byte adds six more. "가" is EA
  // B0 80: 0xA, then 0x2B0, then 0xAC00.
  const auto c = static_cast<unsigned char>(s[i]);
  size_t len = 1;
  char32_t cp = c;
  if (c >= 0xF0 && c < 0xF8) {
    len = 4;
    cp = c & 0x07;
  } else if (c >= 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xC0) {
    len = 2;
    cp = c & 0x1F;
  }
  // A sequence cut off by the end of the text is read byte by byte. The index moves on in every
  // case, so the callers' loops end and do not read past the end.
  if (len == 1 || i + len > s.size()) {
    ++i;
    return c;
  }
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

bool forbidden_map_char(char32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

bool unicode_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

bool slug_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::optional<std::string> trimmed_or_absent(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t(trim_unicode_ws(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

size_t utf16_length(std::string_view text) {
  size_t n = 0;
  // "a😀" counts 1 + 2 = 3.
  for (size_t i = 0; i < text.size();) n += map_code_point(text, i) > 0xFFFF ? 2 : 1;
  return n;
}

bool has_forbidden_map_char(std::string_view text) {
  for (size_t i = 0; i < text.size();)
    if (forbidden_map_char(map_code_point(text, i))) return true;
  return false;
}

bool slug_ok(std::string_view slug) {
  // The first character must be a letter or digit: "a-1" holds, "-a1" does not.
  if (slug.size() < 2 || slug.size() > 40 || !slug_byte(slug[0])) return false;
  return std::all_of(slug.begin(), slug.end(), [](char c) { return slug_byte(c) || c == '-'; });
}

// The limit applies to the untrimmed text, so surrounding spaces count towards it.
bool plain_text_ok(std::string_view text, size_t limit) {
  if (trim_unicode_ws(text).empty()) return false;
  if (utf16_length(text) > limit) return false;
  return !has_forbidden_map_char(text);
}

// The geohash alphabet has no a, i, l or o, and capitals are refused.
bool area_code_ok(std::string_view area) {
  constexpr std::string_view kGeohash = "0123456789bcdefghjkmnpqrstuvwxyz";
  return area.size() == 5 &&
         std::all_of(area.begin(), area.end(), [&](char c) { return kGeohash.find(c) != std::string_view::npos; });
}

// Drops one known prefix, lowers ASCII letters and turns each run of other characters into a
// single dash. "QS.S.My Shop!" becomes "My Shop!", then "my-shop-", then "my-shop".
std::string slug_from_text(std::string_view text) {
  std::string_view rest = trim_unicode_ws(text);
  for (std::string_view prefix : {"QS.S.", "qs.s.", "SHOP.", "shop."})
    if (rest.starts_with(prefix)) {
      rest.remove_prefix(5);
      break;
    }
  std::string out;
  for (size_t i = 0; i < rest.size() && out.size() < 40;) {
    char32_t cp = map_code_point(rest, i);
    if (cp >= 'A' && cp <= 'Z') cp = cp - 'A' + 'a';
    if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9')) {
      out.push_back(static_cast<char>(cp));
    } else if (!out.empty() && out.back() != '-') {
      out.push_back('-');
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  // Text with fewer than two usable characters falls back: "가게" leaves nothing and gives "shop".
  return slug_ok(out) ? out : "shop";
}

bool shop_link_ok(std::string_view link) {
  if (!link.empty() && utf16_length(link) > 200) return false;
  if (has_forbidden_map_char(link)) return false;
  if (link.size() < 9 || !iequals_ascii(link.substr(0, 8), "https://")) return false;
  const std::string_view rest = link.substr(8);
  for (size_t i = 0; i < rest.size();)
    if (unicode_white_space(map_code_point(rest, i))) return false;
  const std::string_view host = rest.substr(0, rest.find('/'));
  for (size_t p = 1; p < host.size(); ++p)
    if (host[p] == '.' && p + 1 < rest.size()) return true;
  return false;
}

bool is_quick_tunnel_link(std::string_view link) {
  if (link.empty()) return false;
  const std::string suffix = "." + to_lower_ascii(shop_server::tunnel_settings().quick_domain);
  return to_lower_ascii(link).find(suffix) != std::string::npos;
}

MapCard normalize_map_card(MapCard card) {
  card.name = std::string(trim_unicode_ws(card.name));
  card.contact = trimmed_or_absent(card.contact);
  card.shop_url = trimmed_or_absent(card.shop_url);
  return card;
}

// Runs every rule without stopping at the first failure. A contact or link is checked only when
// present, so an absent one passes.
std::vector<std::string> map_card_problems(const MapCard& card) {
  std::vector<std::string> out;
  auto rule = [&](bool holds, std::string_view text) {
    if (!holds) out.emplace_back(text);
  };
  rule(slug_ok(card.slug), kSlugRuleText);
  rule(plain_text_ok(card.name, 40), kNameRuleText);
  rule(std::find(std::begin(kMapCategoryKeys), std::end(kMapCategoryKeys), card.category) != std::end(kMapCategoryKeys),
       kCategoryRuleText);
  rule(area_code_ok(card.area), kAreaRuleText);
  rule(!card.contact || plain_text_ok(*card.contact, 80), kContactRuleText);
  rule(!card.shop_url || shop_link_ok(*card.shop_url), kShopLinkRuleText);
  // Zero, the default of an unset card, is refused. The upper bound is 2^53 - 1, up to which a
  // double holds each integer exactly.
  rule(card.created_at >= 1 && card.created_at <= 9007199254740991, kTimeRuleText);
  return out;
}

}  // namespace qs::map
