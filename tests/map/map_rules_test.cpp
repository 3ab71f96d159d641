// The listing rules, the slug derived from a text and the shop link checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "map/map_rules.h"
#include "shop_server/tunnel.h"

namespace qs::map {
namespace {

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(MapRules, EachRuleOnItsOwn) {
  struct Case {
    const char* what;
    bool (*rule)(std::string_view);
    std::string text;
    bool ok;
  };
  auto name = [](std::string_view t) { return plain_text_ok(t, 40); };
  const std::vector<Case> cases = {
      {"slug", slug_ok, "ab", true},        {"slug", slug_ok, "a", false},
      {"slug", slug_ok, repeat("a", 40), true}, {"slug", slug_ok, repeat("a", 41), false},
      {"slug", slug_ok, "-ab", false},      {"slug", slug_ok, "Ab", false},
      {"slug", slug_ok, "ab_c", false},     {"slug", slug_ok, "ab-", true},
      {"slug", slug_ok, "a--b", true},      {"slug", slug_ok, "9x", true},
      {"name", name, "   ", false},         {"name", name, repeat("가", 40), true},
      {"name", name, repeat("가", 39) + "😀", false}, {"name", name, repeat("가", 38) + "😀", true},
      {"name", name, "a\u200Bb", false},    {"name", name, "a\u2067b", false},
      {"name", name, "tab\tin", false},     {"name", name, " 가게 ", true},
      {"area", area_code_ok, "wydm9", true}, {"area", area_code_ok, "WYDM9", false},
      {"area", area_code_ok, "wydma", false}, {"area", area_code_ok, "wydmi", false},
      {"area", area_code_ok, "wydm", false}, {"area", area_code_ok, "wydm9x", false},
      {"area", area_code_ok, "wyd가", false},
      {"link", shop_link_ok, "https://shop.example/menu", true},
      {"link", shop_link_ok, "https://shop.example", true},
      {"link", shop_link_ok, "HTTPS://SHOP.EXAMPLE/MENU", true},
      {"link", shop_link_ok, "http://shop.example/menu", false},
      {"link", shop_link_ok, "https://", false},
      {"link", shop_link_ok, "", false},
      {"link", shop_link_ok, "https://shop .example", false},
      {"link", shop_link_ok, "https://shop.example/\u00A0", false},
      {"link", shop_link_ok, "ht\u200Btps://shop.example", false},
      {"link", shop_link_ok, "https://a.b", true},
      {"link", shop_link_ok, "https://ab.", false},
      {"link", shop_link_ok, "https://ab./x", true},
      {"link", shop_link_ok, "https://.ab", false},
      {"link", shop_link_ok, "https://localhost/x.y", false},
      {"link", shop_link_ok, "https://a.b/" + repeat("x", 188), true},
      {"link", shop_link_ok, "https://a.b/" + repeat("x", 189), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rule(c.text), c.ok) << c.what << ": " << c.text;
}

TEST(MapRules, EveryBrokenRuleInOrder) {
  MapCard bad{"A", " ", "Food", "WYDM9", std::string(81, 'x'), "http://x.y", 0};
  EXPECT_EQ(map_card_problems(normalize_map_card(bad)),
            (std::vector<std::string>{std::string(kSlugRuleText), std::string(kNameRuleText),
                                      std::string(kCategoryRuleText), std::string(kAreaRuleText),
                                      std::string(kContactRuleText), std::string(kShopLinkRuleText),
                                      std::string(kTimeRuleText)}));
  MapCard good{"my-shop", "  골목 카페 ", "cafe", "wydm9", " \t", "\u3000", 9007199254740991};
  const MapCard n = normalize_map_card(good);
  EXPECT_EQ(n.name, "골목 카페");
  EXPECT_FALSE(n.contact);
  EXPECT_FALSE(n.shop_url);
  EXPECT_TRUE(map_card_problems(n).empty());
  good.created_at = 9007199254740992;
  EXPECT_EQ(map_card_problems(normalize_map_card(good)), std::vector<std::string>{std::string(kTimeRuleText)});
  good.created_at = -5;
  EXPECT_EQ(map_card_problems(normalize_map_card(good)).size(), 1u);
}

TEST(MapRules, SlugFromText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"QS.S.MY_SHOP", "my-shop"},   {"Hello  World!!", "hello-world"}, {"shop.카페", "shop"},
      {"Qs.S.AB", "qs-s-ab"},        {"  SHOP.Bean-2 ", "bean-2"},       {"", "shop"},
      {"x", "shop"},                 {repeat("Ab", 25), repeat("ab", 20)}, {"카페 Bean", "bean"},
      {repeat("a", 39) + "-b", repeat("a", 39)},
  };
  for (const auto& [text, slug] : cases) EXPECT_EQ(slug_from_text(text), slug) << text;
}

TEST(MapRules, QuickTunnelLinks) {
  const std::string domain = shop_server::tunnel_settings().quick_domain;
  struct Case {
    std::string link;
    bool quick;
  };
  const std::vector<Case> cases = {
      {"https://abc-def." + domain, true},
      {"https://ABC.TRYCLOUDFLARE.COM/x", domain == "trycloudflare.com"},
      {"https://shop.example/?next=x." + domain, true},
      {"https://abc-" + domain, false},
      {"https://abcx" + domain, false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_quick_tunnel_link(c.link), c.quick) << c.link;
}

}  // namespace
}  // namespace qs::map
