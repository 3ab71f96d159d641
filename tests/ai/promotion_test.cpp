#include <gtest/gtest.h>

#include "ai/promotion.h"
#include "base/json.h"
#include "ai/ai_services.h"

namespace qs::ai {
namespace {

TEST(PromotionTarget, ProgramWordsFirstThenShopWords) {
  const struct {
    std::string request, target;
  } cases[] = {
      {"이 앱을 소개해줘", "app"},   {"가게 지갑 홍보", "app"},       {"QuillStone launch", "app"},
      {"My WALLET and menu", "app"}, {"오늘 특가 알려줘", "shop"},    {"  \n", "shop"},
      {"", "shop"},                  {"Today's Special!", "shop"},   {"봄 인사", "custom"},
      {"メニューの紹介", "shop"},     {"这个应用怎么样", "app"},       {"shopping street", "shop"},
  };
  for (const auto& c : cases) EXPECT_EQ(guess_promo_target(c.request), c.target) << c.request;
}

TEST(PromotionTarget, OrderAddressesInNormalForm) {
  const struct {
    std::string text;
    std::optional<std::string> normal;
  } cases[] = {
      {"https://Shop.Example.COM", "https://shop.example.com/"},
      {"HTTP://a.kr:80/order?x=1", "http://a.kr/order?x=1"},
      {"https://a.kr:8443", "https://a.kr:8443/"},
      {"https://user@a.kr/", std::nullopt},
      {"https://u:p@a.kr/", std::nullopt},
      {"ftp://a.kr/", std::nullopt},
      {"a.kr/order", std::nullopt},
      {"https:///path", std::nullopt},
      {"https://a.kr/" + std::string(500 - 13, 'p'), "https://a.kr/" + std::string(500 - 13, 'p')},
      {"https://a.kr/" + std::string(501 - 13, 'p'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normal_order_url(c.text), c.normal) << c.text;
}

TEST(PromotionInput, ShopFactsAreThePublicOnes) {
  Json menu = Json::array({
      {{"name", "샘플 라떼"}, {"price", 4000}},
      {{"name", "아메리카노"}, {"price", 4500}, {"secret", "원가 900"}},
      {{"name", "공짜"}, {"price", 0}},
      {{"name", "음수"}, {"price", -1}},
      {{"name", "글자값"}, {"price", "4500"}},
      {{"name", "예시 메뉴"}, {"price", 1}},
      {{"name", "Sample tea"}, {"price", 1}},
      {{"name", "쿠키"}, {"price", 2.5}, {"sample", true}},
      {{"name", "빵"}, {"price", 3000}, {"image", "QmbibWRDaWKyJKQPKjAr7N83ckz3eAyU34vKdWss1eUQF6"}},
      {{"name", "  "}, {"price", 3000}},
      {{"name", "케이크"}, {"price", 6000.5}},
  });
  const Json profile{{"name", "Bakery"},         {"name_ko", "빵집"},        {"name_en", "  "},
                     {"description", "직접 굽습니다"}, {"business_type", "cafe"}, {"currency", "krw"},
                     {"menu", menu},             {"owner_phone", "010"},    {"order_url", "https://Order.Example"},
                     {"hours", {{"0", {{"open", "9:00"}, {"close", "18:00"}}},
                                {"6", {{"open", "10:00"}, {"close", "99:99"}}},
                                {"7", {{"open", "10:00"}, {"close", "11:00"}}}}}};
  auto input = build_promo_input("shop", "en", "오늘 특가", profile);
  ASSERT_TRUE(input) << input.message();
  EXPECT_EQ(json_write(*input),
            R"({"target":"shop","language":"en","request":"오늘 특가","public_url":"https://order.example/",)"
            R"("shop":{"name":"빵집","description":"직접 굽습니다","category":"cafe","location":"","currency":"",)"
            R"("menu":[{"name":"아메리카노","price":4500.0},{"name":"케이크","price":6000.5}],)"
            R"("hours":[{"day":6,"open":"10:00","close":"99:99"}],"order_url":"https://order.example/"}})");

  Json samples = profile;
  samples["sample"] = true;
  EXPECT_EQ(build_promo_input("shop", "ko", "", samples).message(), "Register your menu first");
  EXPECT_EQ(build_promo_input("shop", "ko", "", Json::object()).message(), "Register your menu first");
  Json many = Json{{"menu", Json::array()}};
  for (int i = 0; i < 150; ++i) many["menu"].push_back({{"name", "m" + std::to_string(i)}, {"price", i < 100 ? 0 : 1}});
  EXPECT_EQ(build_promo_input("shop", "ko", "", many).message(),
            "Register your menu first");  // after the 100th: unseen
  many["order_url"] = "https://me@order.example/";
  many["menu"][0]["price"] = 1;
  EXPECT_EQ((*build_promo_input("shop", "ko", "", many))["public_url"], "");
}

TEST(PromotionInput, AppAndCustomCarryTheSiteOnly) {
  const std::string site = product_site();
  auto app = build_promo_input("app", "ja", "このアプリ", Json{{"menu", 1}});
  ASSERT_TRUE(app);
  EXPECT_EQ((*app)["public_url"], site + "/ja/");
  ASSERT_EQ((*app)["app_facts"].size(), 9u);
  EXPECT_EQ((*app)["app_facts"][7], "");
  EXPECT_NE((*app)["app_facts"][0].get<std::string>().find("タビク"), std::string::npos);
  EXPECT_FALSE(app->contains("shop"));
  auto english = build_promo_input("app", "en", "", Json());
  EXPECT_EQ((*english)["app_facts"][6],
            "Ordinary transfers have no developer fee. Payments, sales, swaps, auctions and used goods have a 1% "
            "developer fee with no setting to disable it.");
  auto custom = build_promo_input("custom", "ko", "봄 인사", Json());
  EXPECT_EQ(json_write(*custom), R"({"target":"custom","language":"ko","request":"봄 인사","public_url":")" + site + R"("})");
}

}  // namespace
}  // namespace qs::ai
