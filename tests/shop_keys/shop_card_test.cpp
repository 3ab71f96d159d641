// The shop card: its content from shop.json fixtures, its tags and
// refusals, and its way to the relays through the commands and the tunnel.
#include <gtest/gtest.h>

#include <array>

#include "base/clock.h"
#include "base/text.h"
#include "home/public_relays.h"
#include "nostr/events.h"
#include "nostr/relay_socket.h"
#include "platform/process.h"
#include "shop_keys/shop_card.h"
#include "shop_keys/shop_keys_commands.h"
#include "shop_server/server_start.h"
#include "shop_server/tunnel.h"
#include "shop_server/tunnel_status.h"
#include "support/data_home_test.h"
#include "support/nostr_tools.h"
#include "support/relay_sim.h"
#include "support/waiting.h"

namespace qs::shop_keys {
namespace {

// Fixed build time, so expected texts can spell out the time fields. The expiration tag is derived
// from it: 1700000000 + 10800 seconds (three hours) gives 1700010800. Changing this value means
// changing each expected "at" and that tag.
constexpr std::int64_t kAt = 1'700'000'000;

// nostr-tools, a second implementation, accepts every event.
void expect_nostr_tools_accept(const std::vector<Json>& events) {
  // One call takes the whole batch, and verdict i is read as the answer for event i.
  const Json verdicts = test::nostr_tools_verify(events);
  // A short answer would make the loop index past its end. ASSERT returns from this helper only;
  // the calling test goes on, marked as failed.
  ASSERT_EQ(verdicts.size(), events.size()) << verdicts;
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(verdicts[i]["verified"], true) << json_write(events[i]);
    EXPECT_EQ(verdicts[i]["hash"], true) << json_write(events[i]);
  }
}

// The public half of the fixture's key file.
std::string fixture_pubkey() {
  std::array<uint8_t, 32> sk;
  // Must stay the same secret that SetUp writes as hex, or the expected public key no longer
  // matches the stored one.
  sk.fill(1);
  auto pair = nostr::keypair_from_secret(sk);
  return hex_encode(std::string_view(reinterpret_cast<const char*>(pair->xonly.data()), 32));
}
// Base fixture for the card and profile tests: each test begins with a readable key file and no
// shop.json written by this class, so a test that needs a profile puts one there itself.
class ShopCard : public test::DataHomeTest {
 protected:
  // 32 bytes of 0x01 as the stored signboard key.
  void SetUp() override {
    std::string sk;
    // Each pass adds one byte as two hex digits, 64 digits in the end.
    for (int i = 0; i < 32; ++i) sk += "01";
    put("shopkey.json", R"({"sk":")" + sk + R"(","from":"random"})");
  }
  // An empty shop_json writes nothing, so a shop.json from an earlier call stays in force; it does
  // not mean "no file". A failed build is recorded and gives an empty Json, so the test runs on.
  Json card(const std::string& shop_json, std::string_view asset = "CAFE", std::string_view url = "") {
    if (!shop_json.empty()) put("shop.json", shop_json);
    auto e = build_shop_card(asset, url, kAt);
    EXPECT_TRUE(e) << e.message();
    return e ? *e : Json();
  }
};

TEST_F(ShopCard, ContentFollowsTheProfile) {
  // Contents are compared as text, which pins member order and number format as well as values.
  // Coordinates round to two decimals: 37.5665 gives 37.57, -126.125 gives -126.13, the integer 37
  // gives 37.0, and 1e308 ends as null. Wrongly typed members drop out (closed_now "yes", delivery
  // 1, lat "37.5"), while a false closed_now and null hours stay. Texts are trimmed, and blank
  // ones are left out. The "data:" icon is dropped by a case-sensitive match, so "Data:x"
  // survives.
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
  std::vector<Json> events;
  for (const Case& c : cases) {
    // card() leaves the old file alone when given an empty text, so the file has to go for this
    // case to mean "no profile" wherever it stands in the table. Removing a file that is not there
    // is no error.
    if (c.shop.empty()) std::filesystem::remove(path("shop.json"));
    const Json e = card(c.shop);
    EXPECT_EQ(e["content"], c.content) << c.shop;
    EXPECT_TRUE(nostr::event_from_json(e)) << c.shop;
    events.push_back(e);
  }
  // Built on the last case's shop.json, which is still in place. It adds an asset with a slash and
  // a card with an order address to the six events above, so seven are verified together.
  events.push_back(card("", "  CAFE/TEA \t", " https://shop.example "));
  expect_nostr_tools_accept(events);
}

TEST_F(ShopCard, AddressableTagsTrimmedArgumentsAndRefusals) {
  const Json e = card("", "  CAFE/TEA \t", " https://shop.example ");
  EXPECT_EQ(json_write(e["tags"]), R"([["d","CAFE/TEA"],["expiration","1700010800"]])");
  // Nostr kinds 30000 to 39999 are addressable: relays identify the event by kind, author and "d"
  // tag, and a newer one replaces the older. The "d" tag therefore has to be the trimmed asset
  // name, or one shop would hold two cards.
  EXPECT_EQ(e["kind"], 30078);
  EXPECT_EQ(e["created_at"], kAt);
  // "online" follows from the address: true here, false wherever the address is empty.
  EXPECT_EQ(e["content"], R"({"asset":"CAFE/TEA","url":"https://shop.example","online":true,"at":1700000000})");
  // All 32 ones are written out because a shorter list would leave the remaining bytes zero, which
  // is a different key.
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
    EXPECT_EQ(refused.message(), r.want);
  }
  // A damaged key file ends the card.
  put("shopkey.json", "{}");
  // The arguments are ones accepted above, so the refusal can come from the key file alone. "{}"
  // is valid JSON, yet without "sk" it counts as damaged.
  auto broken = build_shop_card("CAFE", "", kAt);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.message(), "가게 열쇠 파일이 깨졌습니다. 백업에서 shopkey.json 을 되살려 주세요.");
}

// The card on its way out: all four relays of the list are the double.
class ShopCardRelays : public ShopCard {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(sim().start()); }
  static void TearDownTestSuite() { sim().stop(); }
  static test::RelaySim& sim() {
    // Created on first use and shared by the whole suite, so anything left in it passes from test
    // to test until reset() in SetUp.
    static test::RelaySim s;
    return s;
  }
  void SetUp() override {
    ShopCard::SetUp();
    // The tests count cards from zero and read them by position, so they depend on this reset.
    ASSERT_TRUE(sim().reset());
    // The simulator's port is read out of its own address; the name "x" plays no part. From a tail
    // such as "4567/x" after the last colon, stoi takes the digits and stops at the slash, giving
    // 4567.
    const std::string local = sim().ws("x");
    // Points the shop's own relay at the simulator, where it shows up under the name "api/relay".
    shop_server::set_server_start_options_for_tests(
        {.address = "127.0.0.1", .port = static_cast<uint16_t>(std::stoi(local.substr(local.rfind(':') + 1)))});
    set_public_relays({sim().ws("b")});
    // Each relay waits for one frame and then answers with the protocol's OK message, with "$id"
    // in the place of the event id and true for accepted.
    const Json accept = {{"steps", Json::array({Json{{"recv", 1}}, Json{{"send", Json::array({"OK", "$id", true, ""})}}})}};
    for (const char* n : {"api/relay", "b"}) ASSERT_TRUE(sim().script(n, accept));
  }
  void TearDown() override {
    // These settings outlive the fixture object; without clearing them a later test would start
    // with this one's relays, port and announcer.
    set_public_relays({});
    shop_server::set_server_start_options_for_tests({});
    shop_server::set_tunnel_announcer({});
  }
  // The cards the relay "b" received.
  static std::vector<Json> cards() {
    std::vector<Json> out;
    for (const std::string& f : sim().frames("b")) {
      auto frame = json_parse(f);
      // A client publishes as ["EVENT", event]; other frames are passed over. The type and size
      // checks come first because they guard the indexing. Order of arrival is kept, so the newest
      // card is last.
      if (frame && frame->is_array() && frame->size() == 2 && (*frame)[0] == "EVENT") out.push_back((*frame)[1]);
    }
    return out;
  }
  std::string run(std::string_view command, const Json& payload) {
    // Errors and values both become text, so one comparison covers either outcome.
    const InvokeAnswer a = shell_.run_json(command, payload);
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  test::SubsystemShell shell_{shop_keys_subsystem()};
};

TEST_F(ShopCardRelays, CommandsAndTheTunnelPublishTheCard) {
  // The shop's own relay is expected first, then the public list, with no failures.
  const std::string both = R"({"ok":[")" + sim().ws("api/relay") + R"(",")" + sim().ws("b") + R"("],"failed":[]})";
  EXPECT_EQ(run("shop_announce", {{"asset", " CAFE "}, {"url", ""}}), both);
  // No wait is needed here: the command answers after the relays have, so the card has already
  // arrived.
  ASSERT_EQ(cards().size(), 1u);
  EXPECT_TRUE(nostr::check_event_json(cards()[0]).ok());
  EXPECT_EQ(json_parse(cards()[0]["content"].get<std::string>())->at("online"), false);
  // "url" may be empty but not absent.
  EXPECT_EQ(run("shop_announce", {{"asset", "CAFE"}}), "error: invalid args `url` for command `shop_announce`: command shop_announce missing required key url");

  // Not registered: nothing leaves.
  EXPECT_EQ(run("shop_refresh", Json::object()),
            "error: 아직 공개 장부에 등록하지 않으셨습니다. 등록하시면 손님이 장터에서 찾을 수 있습니다.");
  // The refresh takes its asset from chain_asset, whose presence is what makes the shop count as
  // registered.
  put("shop.json", R"({"chain_asset":" CAFE ","name":"가게"})");
  EXPECT_EQ(run("shop_refresh", Json::object()), both);
  // One card from the announcement plus this one: the two refused commands in between sent
  // nothing.
  ASSERT_EQ(cards().size(), 2u);
  EXPECT_EQ(json_parse(cards()[1]["content"].get<std::string>())->at("url"), "");

  // The tunnel's new address and its stop each reach the relays.
  shop_keys_subsystem().install();
  shop_server::announce_tunnel_address(std::string("https://a-b.trycloudflare.com"));
  // The announcement gives no result to check, so the test waits for the card itself. Waiting
  // before the stop is announced also keeps the two cards in order, since they are read below as
  // entries 2 and 3.
  test::wait_until([] { return cards().size() == 3; });
  shop_server::announce_tunnel_address(std::nullopt);
  test::wait_until([] { return cards().size() == 4; });
  // Guards the indexing below in case the fourth card did not come.
  ASSERT_EQ(cards().size(), 4u);
  const Json started = *json_parse(cards()[2]["content"].get<std::string>());
  EXPECT_EQ(started["url"], "https://a-b.trycloudflare.com");
  EXPECT_EQ(started["online"], true);
  EXPECT_EQ(json_parse(cards()[3]["content"].get<std::string>())->at("online"), false);
  expect_nostr_tools_accept(cards());
}

// A refresh names the running tunnel's address, and none once its client ended.
TEST_F(ShopCardRelays, ARefreshCarriesTheRunningTunnelsAddress) {
  put("shop.json", R"({"chain_asset":"CAFE"})");
  // Any process that outlives the test can play the tunnel client; what matters is whether it is
  // still running.
  auto client = spawn_process("/bin/sleep", {"600"}, {});
  ASSERT_TRUE(client) << client.message();
  // The original handle is moved away on the next line, so this copy is what lets the test end the
  // process later.
  Child held = client.value();  // a copy shares the one process
  shop_server::set_tunnel_process(std::move(client.value()));
  shop_server::set_tunnel_url("https://a-b.trycloudflare.com");
  const auto refreshed = [this] {
    EXPECT_FALSE(run("shop_refresh", Json::object()).starts_with("error")) << "refresh";
    // back() on an empty list is undefined, hence the check; an empty Json then makes the
    // comparisons fail instead.
    return cards().empty() ? Json() : *json_parse(cards().back()["content"].get<std::string>());
  };
  const Json running = refreshed();
  EXPECT_EQ(running["url"], "https://a-b.trycloudflare.com");
  EXPECT_EQ(running["online"], true);
  held.kill();
  // kill() only asks for the end; waiting makes sure the process is gone before the next refresh
  // looks at it.
  held.wait();
  const Json ended = refreshed();
  EXPECT_EQ(ended["url"], "");
  EXPECT_EQ(ended["online"], false);
  // The test never cleared the address itself; it stops being reported because the client has
  // ended.
  EXPECT_FALSE(shop_server::tunnel_url());
  (void)shop_server::take_tunnel_process();
}

// The shop asset's metadata document from the profile's fields, with the
// signboard key's public half.
class ShopProfileDocument : public ShopCard {
 protected:
  std::string run(const Json& payload) {
    const InvokeAnswer a = shell_.run_json("build_shop_profile", payload);
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  test::SubsystemShell shell_{shop_keys_subsystem()};
};

TEST_F(ShopProfileDocument, FieldsInTheirPlacesAndDecoderRefusals) {
  // The smallest payload used here that is accepted. A null displayNames passes, while leaving the
  // key out is refused below.
  const Json base = {{"displayNames", nullptr}, {"descriptions", nullptr}, {"paymentAddress", ""},
                     {"delivery", false},       {"pickup", false}};
  // Works on a copy, so cases do not affect each other. An extra with a key already in the base
  // replaces it, which is how the wrongly typed refusals are made.
  auto with = [&](const Json& extra) {
    Json p = base;
    for (auto it = extra.begin(); it != extra.end(); ++it) p[it.key()] = *it;
    return p;
  };
  // Carries its own trailing comma, because it is spliced between payment_address and delivery.
  const std::string key = R"("nostr_pubkey":")" + fixture_pubkey() + R"(",)";
  struct Case {
    Json payload;
    std::string want;
  } cases[] = {
      {base, R"({"rip0014":{"metadata":{"asset_data":{"name":"","description":"","type":"shop"},)"
             R"("other_data":{"quorn_shop":true,"payment_address":"",)" + key + R"("delivery":false,"pickup":false}}}})"},
      // Every field: "en" wins the primary name with its spaces; blanks and
      // non-texts give no language member; unknown codes are kept.
      {with({{"displayNames", {{"ko", "달 카페"}, {"en", " Moon "}, {"ja", "  "}, {"xx", "기타"}, {"zh", 7}}},
             {"descriptions", {{"ko", "좋은 커피"}}},
             {"paymentAddress", "RPay"},
             {"location", "Seoul  "},
             {"lat", 37},
             {"lon", 127.5},
             {"phone", " 02 "},
             {"delivery", true},
             {"pickup", true},
             {"menuCid", "QmMenu"},
             {"icon", "QmIcon"},
             {"photosCid", " QmPhotos "},
             {"orderUrl", " https://order.example "}}),
       R"({"rip0014":{"metadata":{"asset_data":{"name":" Moon ","description":"좋은 커피","type":"shop","icon":"QmIcon",)"
       R"("photos_cid":"QmPhotos"},"other_data":{"name_ko":"달 카페","name_en":" Moon ","name_xx":"기타",)"
       R"("description_ko":"좋은 커피","quorn_shop":true,"payment_address":"RPay",)" + key +
           R"("delivery":true,"pickup":true,"location":"Seoul  ","lat":37.0,"lon":127.5,"phone":" 02 ",)"
           R"("menu_cid":"QmMenu","order_url":"https://order.example"}}}})"},
      // A non-text "en" hides "ko"; one coordinate alone, blanks, null and a
      // non-web order address are left out.
      {with({{"displayNames", {{"en", 5}, {"ko", "가게"}}},
             {"descriptions", "text"},
             {"lat", 37.5},
             {"lon", nullptr},
             {"location", "   "},
             {"phone", nullptr},
             {"icon", " "},
             {"photosCid", ""},
             {"orderUrl", "ftp://x"}}),
       R"({"rip0014":{"metadata":{"asset_data":{"name":"","description":"","type":"shop"},)"
       R"("other_data":{"name_ko":"가게","quorn_shop":true,"payment_address":"",)" + key +
           R"("delivery":false,"pickup":false}}}})"},
      {with({{"orderUrl", "http://"}}),
       R"({"rip0014":{"metadata":{"asset_data":{"name":"","description":"","type":"shop"},)"
       R"("other_data":{"quorn_shop":true,"payment_address":"",)" + key +
           R"("delivery":false,"pickup":false,"order_url":"http://"}}}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.payload), c.want) << json_write(c.payload);

  // Wrong types are refused here, where the card just drops them: a text "lat" is an error, though
  // a null one is accepted and left out.
  struct Refusal {
    Json payload;
    std::string argument;
  } refusals[] = {
      {Json{{"descriptions", nullptr}, {"paymentAddress", ""}, {"delivery", false}, {"pickup", false}}, "displayNames"},
      {with({{"paymentAddress", 5}}), "paymentAddress"},
      {with({{"lat", "37.5"}}), "lat"},
      {with({{"phone", 10}}), "phone"},
      {Json{{"displayNames", nullptr}, {"descriptions", nullptr}, {"paymentAddress", ""}, {"pickup", false}}, "delivery"},
      {with({{"pickup", "yes"}}), "pickup"},
  };
  // Only the start of the message is compared, enough to show which argument was blamed.
  for (const Refusal& r : refusals)
    EXPECT_TRUE(run(r.payload).starts_with("error: invalid args `" + r.argument + "`")) << run(r.payload);

  // A damaged key file leaves the key out; the document is still built.
  put("shopkey.json", "{}");
  // The same damaged file makes build_shop_card refuse. This check comes last because the cases
  // above need the readable key.
  EXPECT_EQ(run(base), R"({"rip0014":{"metadata":{"asset_data":{"name":"","description":"","type":"shop"},)"
                       R"("other_data":{"quorn_shop":true,"payment_address":"","delivery":false,"pickup":false}}}})");
}

}  // namespace
}  // namespace qs::shop_keys
