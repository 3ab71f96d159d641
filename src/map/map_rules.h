#pragma once
// The rules a map listing is held to before it is previewed, published or
// signed, the slug derived from a free text, and the shop link checks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs::map {

// The listing as the rules check it and as the merchant card carries it.
struct MapCard {
  std::string slug;
  std::string name;
  std::string category;
  std::string area;
  std::optional<std::string> contact;
  std::optional<std::string> shop_url;
  int64_t created_at = 0;
};

inline constexpr std::string_view kSlugRuleText = "가게 주소 이름은 영문 소문자·숫자·- 로 2~40자여야 해요.";
inline constexpr std::string_view kNameRuleText = "가게 이름은 1~40자여야 해요.";
inline constexpr std::string_view kCategoryRuleText = "업종을 골라 주세요.";
inline constexpr std::string_view kAreaRuleText = "동네는 5자리 지역 코드만 쓸 수 있어요. 정확한 위치는 받지 않아요.";
inline constexpr std::string_view kContactRuleText = "연락처는 80자 이하로 적어 주세요.";
inline constexpr std::string_view kShopLinkRuleText = "가게 링크는 https:// 로 시작해야 해요.";
inline constexpr std::string_view kTimeRuleText = "시각이 올바르지 않아요.";

// The eight category keys, in the order the form lists them.
inline constexpr std::string_view kMapCategoryKeys[] = {"food",   "grocery", "cafe",      "fitness",
                                                        "living", "repair",  "education", "other"};

// Length in UTF-16 code units (a code point above U+FFFF counts two).
size_t utf16_length(std::string_view text);
// Control characters, zero-width marks, bidirectional controls and the
// byte order mark: never on the public map.
bool has_forbidden_map_char(std::string_view text);

bool slug_ok(std::string_view slug);
bool plain_text_ok(std::string_view text, size_t limit);
bool area_code_ok(std::string_view area);
std::string slug_from_text(std::string_view text);

bool shop_link_ok(std::string_view link);
// The link holds the tunnel's quick-tunnel domain with its leading dot,
// anywhere, ASCII letters in any case.
bool is_quick_tunnel_link(std::string_view link);

// Name, contact and link trimmed; a blank contact or link becomes absent.
MapCard normalize_map_card(MapCard card);
// Every failing rule's text, in rule order; empty when the card holds.
std::vector<std::string> map_card_problems(const MapCard& card);

}  // namespace qs::map
