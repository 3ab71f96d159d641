// The shop card: its content from shop.json fixtures, its tags and
// refusals, and its way to the relays through the commands and the tunnel.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "home/public_relays.h"
#include "nostr/events.h"
#include "nostr/relay_socket.h"
#include "shop_keys/shop_card.h"
#include "shop_keys/shop_keys_commands.h"
#include "shop_server/server_start.h"
#include "shop_server/tunnel.h"
#include "support/data_home_test.h"
#include "support/relay_sim.h"
#include "support/waiting.h"

namespace qs::shop_keys {
namespace {

constexpr std::int64_t kAt = 1'700'000'000;
class ShopCard : public test::DataHomeTest {
 protected:
  // 32 bytes of 0x01 as the stored signboard key.
  void SetUp() override {
    std::string sk;
    for (int i = 0; i < 32; ++i) sk += "01";
    put("shopkey.json", R"({"sk":")" + sk + R"(","from":"random"})");
  }
  Json card(const std::string& shop_json, std::string_view asset = "CAFE", std::string_view url = "") {
    if (!shop_json.empty()) put("shop.json", shop_json);
    auto e = build_shop_card(asset, url, kAt);
    EXPECT_TRUE(e) << e.error();
    return e ? *e : Json();
  }
};

TEST_F(ShopCard, ContentFollowsTheProfile) {
  struct Case {
    std::string shop, content;
  } cases[] = {
      {"", R"({"asset":"CAFE","url":"","online":false,"at":1700000000})"},
      {"not json", R"({"asset":"CAFE","url":"","online":false,"at":1700000000})"},
      {R"(["name"])", R"({"asset":"CAFE","url":"","online":false,"at":1700000000})"},
      {R"({"hours":{"mon":"9-18"},"closed_now":"yes","icon":"data:image/png;base64,AA","phone":"  010  ",
          "lat":37.5665,"lon":126.978,"name":" 가게 ","description":"","location":"   ","pickup":true,
          "photos_cid":"DATA:x","delivery":1,"menu_cid":5,"chain_asset":"CAFE"})",
       R"({"asset":"CAFE","url":"","online":false,"at":1700000000,"name":"가게","phone":"010","photos_cid":"DATA:x",)"
       R"("lat":37.57,"lon":126.98,"pickup":true,"hours":{"mon":"9-18"}})"},
      {R"({"lat":37,"lon":-126.125,"closed_now":false,"hours":null})",
       R"({"asset":"CAFE","url":"","online":false,"at":1700000000,"lat":37.0,"lon":-126.13,"closed_now":false,"hours":null})"},
      {R"({"lat":"37.5","lon":1e308,"name_en":"Cafe","name_ja":"カフェ","name_zh":"咖啡","closed_note":"쉼","icon":"Data:x"})",
       R"({"asset":"CAFE","url":"","online":false,"at":1700000000,"name_en":"Cafe","name_ja":"カフェ","name_zh":"咖啡","icon":"Data:x","closed_note":"쉼","lon":null})"},
  };
  for (const Case& c : cases) {
    if (c.shop.empty()) std::filesystem::remove(path("shop.json"));
    const Json e = card(c.shop);
    EXPECT_EQ(e["content"], c.content) << c.shop;
    EXPECT_TRUE(nostr::event_from_json(e)) << c.shop;
  }
}

TEST_F(ShopCard, AddressableTagsTrimmedArgumentsAndRefusals) {
  const Json e = card("", "  CAFE/TEA \t", " https://shop.example ");
  EXPECT_EQ(json_write(e["tags"]), R"([["d","CAFE/TEA"],["expiration","1700010800"]])");
  EXPECT_EQ(e["kind"], 30078);
  EXPECT_EQ(e["created_at"], kAt);
  EXPECT_EQ(e["content"], R"({"asset":"CAFE/TEA","url":"https://shop.example","online":true,"at":1700000000})");
  auto pair = nostr::keypair_from_secret(std::array<uint8_t, 32>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                                   1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  EXPECT_EQ(e["pubkey"], hex_encode(std::string_view(reinterpret_cast<const char*>(pair->xonly.data()), 32)));
  EXPECT_TRUE(nostr::event_from_json(e));
  // The same card twice is the same event.
  EXPECT_EQ(json_write(card("", "  CAFE/TEA \t", " https://shop.example ")), json_write(e));
  struct Refusal {
    std::string asset, url, want;
  } refusals[] = {
      {"  \t", "", "가게 이름이 없습니다."},
      {"CAFE", "http://shop.example", "주문 주소는 https:// 여야 합니다."},
      {"CAFE", "HTTPS://shop.example", "주문 주소는 https:// 여야 합니다."},
      {"CAFE", "ftp://x", "주문 주소는 https:// 여야 합니다."},
  };
  for (const Refusal& r : refusals) {
    auto refused = build_shop_card(r.asset, r.url, kAt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), r.want);
  }
  // A damaged key file ends the card.
  put("shopkey.json", "{}");
  auto broken = build_shop_card("CAFE", "", kAt);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "가게 열쇠 파일이 깨졌습니다. 백업에서 shopkey.json 을 되살려 주세요.");
}

// The card on its way out: all four relays of the list are the double.
class ShopCardRelays : public ShopCard {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(sim().start()); }
  static void TearDownTestSuite() { sim().stop(); }
  static test::RelaySim& sim() {
    static test::RelaySim s;
    return s;
  }
  void SetUp() override {
    ShopCard::SetUp();
    ASSERT_TRUE(sim().reset());
    const std::string local = sim().ws("x");
    shop_server::set_server_start_options_for_tests(
        {.address = "127.0.0.1", .port = static_cast<uint16_t>(std::stoi(local.substr(local.rfind(':') + 1)))});
    set_public_relays({sim().ws("b")});
    const Json accept = {{"steps", Json::array({Json{{"recv", 1}}, Json{{"send", Json::array({"OK", "$id", true, ""})}}})}};
    for (const char* n : {"api/relay", "b"}) ASSERT_TRUE(sim().script(n, accept));
  }
  void TearDown() override {
    set_public_relays({});
    shop_server::set_server_start_options_for_tests({});
    shop_server::set_tunnel_announcer({});
  }
  // The cards the relay "b" received.
  static std::vector<Json> cards() {
    std::vector<Json> out;
    for (const std::string& f : sim().frames("b")) {
      auto frame = json_parse(f);
      if (frame && frame->is_array() && frame->size() == 2 && (*frame)[0] == "EVENT") out.push_back((*frame)[1]);
    }
    return out;
  }
  std::string run(std::string_view command, const Json& payload) {
    const InvokeAnswer a = shell_.run_json(command, payload);
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  test::SubsystemShell shell_{shop_keys_subsystem()};
};

TEST_F(ShopCardRelays, CommandsAndTheTunnelPublishTheCard) {
  const std::string both = R"({"ok":[")" + sim().ws("api/relay") + R"(",")" + sim().ws("b") + R"("],"failed":[]})";
  EXPECT_EQ(run("shop_announce", {{"asset", " CAFE "}, {"url", ""}}), both);
  ASSERT_EQ(cards().size(), 1u);
  EXPECT_TRUE(nostr::check_event_json(cards()[0]).ok());
  EXPECT_EQ(json_parse(cards()[0]["content"].get<std::string>())->at("online"), false);
  EXPECT_EQ(run("shop_announce", {{"asset", "CAFE"}}), "error: invalid args `url` for command `shop_announce`: command shop_announce missing required key url");

  // Not registered: nothing leaves.
  EXPECT_EQ(run("shop_refresh", Json::object()),
            "error: 아직 공개 장부에 등록하지 않으셨습니다. 등록하시면 손님이 장터에서 찾을 수 있습니다.");
  put("shop.json", R"({"chain_asset":" CAFE ","name":"가게"})");
  EXPECT_EQ(run("shop_refresh", Json::object()), both);
  ASSERT_EQ(cards().size(), 2u);
  EXPECT_EQ(json_parse(cards()[1]["content"].get<std::string>())->at("url"), "");

  // The tunnel's new address and its stop each reach the relays.
  shop_keys_subsystem().install();
  shop_server::announce_tunnel_address(std::string("https://a-b.trycloudflare.com"));
  test::wait_until([] { return cards().size() == 3; });
  shop_server::announce_tunnel_address(std::nullopt);
  test::wait_until([] { return cards().size() == 4; });
  ASSERT_EQ(cards().size(), 4u);
  const Json started = *json_parse(cards()[2]["content"].get<std::string>());
  EXPECT_EQ(started["url"], "https://a-b.trycloudflare.com");
  EXPECT_EQ(started["online"], true);
  EXPECT_EQ(json_parse(cards()[3]["content"].get<std::string>())->at("online"), false);
}

}  // namespace
}  // namespace qs::shop_keys
