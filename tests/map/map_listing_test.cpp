// The owner's map form through the command entry: status, load and check,
// and the map keys derived from a known shop key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "map/map_commands.h"
#include "map/map_listing.h"
#include "support/data_home_test.h"

namespace qs::map {
namespace {

class MapForms : public test::DataHomeTest {
 protected:
  void SetUp() override { put("shopkey.json", R"({"sk":")" + std::string(64, '1') + R"(","from":"random"})"); }
  void TearDown() override {
    // The health and the test clock outlive the fixture, so both are put back or the next case
    // would start with this one's values.
    update_map_health([](MapHealth& h) { h = {}; });
    clear_test_clock();
  }
  // For commands that must succeed; a case that expects a refusal calls shell_ directly.
  Json run(std::string_view command, Json payload = Json::object()) {
    const InvokeAnswer a = shell_.run_json(command, std::move(payload));
    EXPECT_FALSE(a.is_error()) << command << ": " << a.error;
    return a.value;
  }
  test::SubsystemShell shell_{map_subsystem()};
};

// Worked out with Python's hashlib and the curve by hand.
TEST_F(MapForms, KeysFollowFromTheShopKey) {
  auto keys = derive_map_keys();
  ASSERT_TRUE(keys) << keys.message();
  EXPECT_EQ(keys->signing.pubkey_hex, "032a418f846540b6b06b372a9528f80c4fd0d3559ccdb7ab6a0572bddfdc88d44a");
  EXPECT_EQ(keys->signing.address, "RYNESodD8EfSPxCF1SGhywaW5ZR2WkEjo9");
  EXPECT_EQ(keys->nostr_pubkey, "af330296b1f1fa5b688561a2c6e32eb10547abca75e49a96aae84a520c7115fd");
  // The keys follow the file as it is now: a second shop key gives another address and another
  // Nostr key within the same process.
  put("shopkey.json", R"({"sk":")" + std::string(64, '2') + R"("})");
  auto other = derive_map_keys();
  ASSERT_TRUE(other);
  EXPECT_NE(other->signing.address, keys->signing.address);
  EXPECT_NE(other->nostr_pubkey, keys->nostr_pubkey);
  put("shopkey.json", "{broken");
  EXPECT_FALSE(derive_map_keys());
  // Without a readable shop key the form still loads, with a null issuer.
  EXPECT_EQ(run("map_load")["issuer"], nullptr);
}

TEST_F(MapForms, StatusReadsTheListingAndTheHealth) {
  // With no map.json the status is built from defaults and is not an error.
  EXPECT_EQ(json_write(run("map_status")),
            R"({"registered":false,"card_pending":false,"card_ok_at":0,"beat_ok_at":0,"closed":false,)"
            R"("last_error":"","area":"","temporary_url":false})");
  put("map.json", R"({"registered":true,"area":"wydm9","card_pending":true,"shop_url":"https://a-b.trycloudflare.com"})");
  put("shop.json", R"({"closed_now":true})");
  record_map_error(std::string(300, 'x'));
  // The newer error replaces the older one and is cut to 200 characters: 150 y and the first 50 z.
  record_map_error(std::string(150, 'y') + std::string(150, 'z') + "가");
  update_map_health([](MapHealth& h) { h.card_ok_at = 5; });
  const Json s = run("map_status");
  EXPECT_EQ(s["registered"], true);
  EXPECT_EQ(s["closed"], true);
  EXPECT_EQ(s["card_ok_at"], 5);
  EXPECT_EQ(s["last_error"], std::string(150, 'y') + std::string(50, 'z'));
  EXPECT_EQ(s["temporary_url"], true);
  // The limit counts characters, not bytes: 199 letters and one Korean character are kept,
  // although that character takes three bytes in UTF-8.
  record_map_error(std::string(199, 'a') + "가나");
  EXPECT_EQ(run("map_status")["last_error"], std::string(199, 'a') + "가");
  // Closed counts only for a registered shop.
  put("map.json", R"({"registered":false})");
  // shop.json still says closed_now, so the false comes from registered alone.
  EXPECT_EQ(run("map_status")["closed"], false);
}

TEST_F(MapForms, LoadFillsTheFormFromTheShop) {
  put("shop.json", R"({"name":"  골목 카페 ","order_url":" http://shop.example/order "})");
  Json f = run("map_load");
  EXPECT_EQ(test::json_keys(f), (std::vector<std::string>{"registered", "name", "category", "area", "shop_url",
                                                          "tunnel_url", "order_url", "issuer", "areas",
                                                          "categories"}));
  EXPECT_EQ(f["name"], "골목 카페");
  // The order address is plain http, so it is shown as order_url but not offered as the shop link;
  // the https one below is.
  EXPECT_EQ(f["shop_url"], "");
  EXPECT_EQ(f["tunnel_url"], nullptr);
  EXPECT_EQ(f["order_url"], "http://shop.example/order");
  EXPECT_EQ(f["issuer"], "RYNESodD8EfSPxCF1SGhywaW5ZR2WkEjo9");
  ASSERT_EQ(f["areas"].size(), 25u);
  EXPECT_EQ(json_write(f["areas"][3]), R"({"name":"안양 만안구","group":"안양·군포·과천","area":"wydk8"})");
  EXPECT_EQ(f["areas"][24]["area"], "wydq5");
  ASSERT_EQ(f["categories"].size(), 8u);
  EXPECT_EQ(json_write(f["categories"][1]), R"({"key":"grocery","name":"과일·채소"})");

  put("shop.json", R"({"name":"x","order_url":"https://shop.example/order"})");
  EXPECT_EQ(run("map_load")["shop_url"], "https://shop.example/order");
  // Values stored in the listing win over those taken from the shop.
  put("map.json", R"({"name":"지도 이름","shop_url":"https://mine.example"})");
  f = run("map_load");
  EXPECT_EQ(f["name"], "지도 이름");
  EXPECT_EQ(f["shop_url"], "https://mine.example");
}

TEST_F(MapForms, CheckPreviewsWithoutWriting) {
  // A clock before 1970 must not disturb the check: the answer below lists the name and category
  // problems and none about time.
  set_test_clock_ms(-5000);
  Json c = run("map_check", Json{{"draft", {{"name", ""}, {"category", "Food"}, {"area", " wydm9 "}}}});
  // Unlike building a card, which stops at one broken rule, the check lists the problems together,
  // and the preview shows the area already trimmed.
  EXPECT_EQ(json_write(c), std::string(R"({"problems":[")") + std::string(kNameRuleText) + R"(",")" +
                               std::string(kCategoryRuleText) +
                               R"("],"preview":{"name":"","category":"Food","area":"wydm9","shopUrl":null},)"
                               R"("temporary_url":false,"no_url":true})");
  EXPECT_FALSE(exists("map.json"));
  // The stored slug breaks its rule: the one from the shop's asset name.
  put("map.json", R"({"slug":"My_Shop"})");
  put("shop.json", R"({"chain_asset":" QS.S.BEAN_HOUSE "})");
  // The asset name is trimmed, loses its QS.S. prefix, is lowercased and gets a hyphen for the
  // underscore: QS.S.BEAN_HOUSE gives bean-house.
  EXPECT_EQ(map_slug(load_map_json(home_.path())), "bean-house");
  put("shop.json", R"({})");
  // With neither a valid stored slug nor an asset name, the fixed word shop is used.
  EXPECT_EQ(map_slug(load_map_json(home_.path())), "shop");
  c = run("map_check", Json{{"draft", {{"name", "가게"}, {"category", "cafe"}, {"area", "wydm9"},
                                       {"shop_url", " https://x-y.trycloudflare.com "}}}});
  EXPECT_EQ(c["problems"], Json::array());
  EXPECT_EQ(c["preview"]["shopUrl"], "https://x-y.trycloudflare.com");
  // A temporary tunnel address is flagged for the owner but is not a problem that blocks the
  // draft.
  EXPECT_EQ(c["temporary_url"], true);
  EXPECT_EQ(c["no_url"], false);
  // A draft without a required member is refused before the body runs.
  EXPECT_TRUE(shell_.run_json("map_check", Json{{"draft", {{"name", "a"}, {"area", "wydm9"}}}}).is_error());
  // The test clock still stands at -5 seconds, and the card's time is raised to 1, since a time of
  // 0 or less would break the time rule.
  EXPECT_EQ(card_from_draft({"a", "cafe", "wydm9", ""}, "ab").created_at, 1);
}

}  // namespace
}  // namespace qs::map
