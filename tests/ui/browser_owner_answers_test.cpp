// What the window says back to the owner, in the browser against the real
// core: a talk post is announced when the relays answered it; the creation
// wizard names what a step lacks before the core is asked; the board says
// what went back of an order and keeps the order's own time; the price
// asked again on a stalled internet says how long it waits and stops.
#include <fstream>
#include <future>
#include <regex>

#include "browser_relay_flows.h"
#include "ipfs/dropped_paths.h"
#include "ledger/ledger_book.h"
#include "nostr/events.h"
#include "orders/order_intake.h"
#include "shop/shop_profile.h"
#include "stalled_net_flows.h"
#include "support/order_views.h"
#include "support/price_sim.h"
#include "talk/talk_rooms.h"

namespace qs::test {
namespace {

class BrowserTalkPosted : public BrowserRelayFlows {
 protected:
  // Each relay answers a read with nothing and a post with `ok`.
  void answer_posts(const std::string& name, bool ok) {
    const Json send =
        ok ? Json::array({"OK", "$id", true, ""}) : Json::array({"OK", "$id", false, "blocked: 손님 글만"});
    ASSERT_TRUE(relays_.script(
        name,
        Json{{"steps", Json::array({Json{{"recv", 1}}, Json{{"serve", Json{{"events", Json::array()}, {"eose", true}}}},
                                    Json{{"send", send}}})}}));
  }
};

TEST_F(BrowserTalkPosted, APostIsSaidWhenTheRelaysAnswered) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const auto names = relay_sim_names();
  for (std::size_t i = 0; i < names.size(); ++i) ASSERT_NO_FATAL_FAILURE(answer_posts(names[i], i < 2));
  const fs::path handoff = dir_ / "posted";
  auto flow = std::async(std::launch::async, [&] { return run_flow("talk_posted.mjs", {handoff.string()}); });
  ASSERT_TRUE(eventually([&] { return fs::exists(handoff); }, 120s));
  for (const std::string& name : names) ASSERT_NO_FATAL_FAILURE(answer_posts(name, false));
  std::ofstream(handoff.string() + ".set") << "set";
  const Json seen = flow.get();
  ASSERT_TRUE(seen.is_object()) << json_write(seen);

  // The shop's relay took it; the public relays' answers in words, no addresses.
  EXPECT_EQ(
      seen["partly"],
      "글을 올렸습니다. 가게 릴레이가 받았습니다. 바깥 릴레이 3곳 중 1곳이 받았고 2곳은 받지 않았습니다 (blocked: 손님 "
      "글만).");
  // Refused by all: the core's own words, the text kept to try again.
  const std::string refused = seen["refused"].get<std::string>();
  EXPECT_NE(refused.find("곳 모두 받지 않았습니다. 인터넷이 되는지 확인해 주세요. 마지막 이유: blocked: 손님 글만"),
            std::string::npos)
      << refused;
  EXPECT_EQ(seen["postedAfter"], false);
  EXPECT_EQ(seen["text"], "두 번째 글");
}

// The public relays stall; the shop's own relay takes what the owner
// writes and reads back nothing yet. The post is said posted while the
// public relays are still being sent it (they give up only after seconds),
// and what they did follows on its line.
TEST_F(BrowserTalkPosted, OnAStalledInternetWhatTheShopsRelayTookShowsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const auto names = relay_sim_names();
  ASSERT_NO_FATAL_FAILURE(answer_posts(names[0], true));
  for (std::size_t i = 1; i < names.size(); ++i) ASSERT_TRUE(relays_.script(names[i], Json{{"upgrade", "stall"}}));
  nostr::RelayClientSettings slow = nostr::relay_client_settings();
  slow.publish_open = std::chrono::milliseconds(6000);
  nostr::set_relay_client_settings_for_tests(slow);
  const Json seen = run_flow("talk_stalled.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["made"], "「동네 모임」 방을 만들었습니다.");
  EXPECT_EQ(seen["roomListed"], true);
  EXPECT_EQ(seen["madeAfterEdit"], false);
  EXPECT_EQ(seen["postedAfterReopen"], false);
  EXPECT_EQ(seen["posted"], "글을 올렸습니다. 가게 릴레이가 받았습니다. 바깥 릴레이 3곳에 보내는 중입니다.");
  EXPECT_EQ(seen["postShown"], true);
  const std::string outside = seen.value("outside", "");
  EXPECT_EQ(outside.find("글을 올렸습니다. 가게 릴레이가 받았습니다. 바깥 릴레이 3곳은 모두 받지 않았습니다 ("), 0u)
      << outside;
  EXPECT_EQ(outside.find("ws://"), std::string::npos) << outside;
}

// Just after a start nothing of this run is kept: the rooms and posts the
// shop's relay holds show though the public relays stall longer than the
// flow waits.
using BrowserTalkAfterStart = BrowserTalkPosted;
TEST_F(BrowserTalkAfterStart, TheShopsRelayShowsItsRoomsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const Bytes secret(32, 0x11);
  const auto sign = [&](int64_t kind, Json tags, const std::string& content, int64_t at) {
    auto e = nostr::sign_nostr_event(FixedView<32>(secret), kind, std::move(tags), content, at);
    EXPECT_TRUE(e.ok()) << e.message();
    return e ? *e : Json();
  };
  const Json room =
      sign(40, Json::array({talk::topic_tag()}), R"({"name":"동네 모임","about":"","asset":""})", 1'700'000'000);
  const Json post = sign(42, Json::array({talk::event_tag(room.value("id", ""), "root"), talk::topic_tag()}),
                         "어제 올린 글입니다", 1'700'000'100);
  const auto names = relay_sim_names();
  ASSERT_TRUE(relays_.script(
      names[0],
      Json{{"steps", Json::array({Json{{"recv", 1}}, Json{{"serve", Json{{"events", Json::array({post, room})},
                                                                         {"eose", true},
                                                                         {"match_kinds", true}}}}})}}));
  for (std::size_t i = 1; i < names.size(); ++i) ASSERT_TRUE(relays_.script(names[i], Json{{"upgrade", "stall"}}));
  nostr::RelayClientSettings slow = nostr::relay_client_settings();
  slow.query_open = std::chrono::milliseconds(12000);
  nostr::set_relay_client_settings_for_tests(slow);
  const Json seen = run_flow("talk_restart.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["roomListed"], true);
  EXPECT_EQ(seen["postShown"], true);
}

using BrowserCreateMissing = BrowserFlows;
TEST_F(BrowserCreateMissing, AStepSaysWhatItLacksAndADroppedPhotoWaitsForTheFinishedRecord) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_FALSE(funded_own_address("1000").empty());
  const fs::path photo = dir_ / "drop" / "face.jpg";
  fs::create_directories(photo.parent_path());
  std::ofstream(photo, std::ios::binary) << "\xFF\xD8\xFF\xE0 a photo";
  ipfs::remember_dropped_paths({photo.string()});
  const Json seen = run_flow("create_missing.mjs", {"BOMNAL", "a1", photo.string()});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["noName"], "「작품·티켓 이름」에 만들 작품의 이름을 적어 주세요. 여러 개는 쉼표로 나눕니다.");
  EXPECT_EQ(seen["issuesBefore"], 0);
  EXPECT_EQ(
      seen["photoEarly"],
      "지금 만드는 기록은 아직 끝나지 않았습니다. 「만들어 보내기」로 끝낸 뒤에 사진이나 명단을 넣을 수 있습니다.");
  EXPECT_EQ(seen["recordsEarly"], 0);
  EXPECT_EQ(seen["countMismatch"],
            "「장수」는 2인데 적은 이름은 1개입니다 (BOMNAL#A1). 이름을 2개 적거나 「장수」를 고쳐 주세요.");
  EXPECT_EQ(seen["dialogsOnMismatch"], 0);
  EXPECT_EQ(seen["issuesOnMismatch"], 0);
  EXPECT_EQ(seen["lineAfter"], "");
  EXPECT_EQ(seen["records"], Json::array({"봄 연작"}));
}

// An order of 10 RVN taken two days ago, paid a minute ago, refunded 4 and
// then the 6 left.
using BrowserBoardRefund = BrowserFlows;
TEST_F(BrowserBoardRefund, APartRefundShowsOnTheBoardAndTheOrderKeepsItsTime) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_FALSE(funded_own_address("100").empty());
  const std::string order = node_rpc("getnewaddress", Json::array({""}))->get<std::string>();
  const std::string refund_to = base58check_encode(kMainP2pkhVersion, Bytes(20, 41));
  const std::int64_t now = std::time(nullptr);
  const std::int64_t ordered = now - 2 * 86'400;
  ASSERT_TRUE(ledger::ledger_append(Json{{"kind", "sale"},
                                         {"at", now},
                                         {"address", order},
                                         {"txid", std::string(64, 'e')},
                                         {"amount", nullptr},
                                         {"currency", "RVN"},
                                         {"rvn", 10},
                                         {"rate", nullptr},
                                         {"quoted_at", ordered},
                                         {"items", Json::array({Json{{"name", "아메리카노"}, {"qty", 2}}})}})
                  .ok());
  test::put_side(shop_server::server_state(), order, &orders::Order::progress,
                 orders::OrderProgress{"paid", now - 60, 7});
  const Json seen = run_flow("refund_board.mjs", {order, refund_to, std::to_string(ordered)});
  test::edit_till(shop_server::server_state(),
                  [&](std::map<std::string, orders::OrderProgress>& t) { t.erase(order); });
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["note"], "일부 환불 4 RVN");
  EXPECT_EQ(seen["state"], "paid");
  EXPECT_EQ(seen["noteAfterWhole"], 0);
  for (const char* at : {"timeBefore", "timeAfterPart", "timeAfterWhole"}) EXPECT_EQ(seen[at], seen["ordered"]) << at;
}

// Buttons that answered nothing: each now says what it did or is doing.
using BrowserAnsweringButtons = BrowserFlows;
TEST_F(BrowserAnsweringButtons, EachButtonSaysWhatItDidOrIsDoing) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const Json seen = run_flow("answering_buttons.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_EQ(seen["nameMissing"], "「이름」에 확인할 자산 이름을 적어 주세요.");
  const std::string path = seen.value("pickedPath", "");
  EXPECT_EQ(seen["field"], path);
  EXPECT_EQ(seen["picked"],
            "「폴더 주소」에 넣었습니다: " + path +
                ". 이 창에서는 폴더를 열지 못합니다. 파일 관리자에서 보려면 주소를 복사해 붙여 넣으세요.");
  // A page without the clipboard leaves the path chosen in the field.
  EXPECT_TRUE(seen["copied"] == "주소를 복사했습니다." ||
              seen["copied"] == "복사하지 못했습니다. 「폴더 주소」 칸의 주소를 골라 두었으니 Ctrl+C를 눌러 주세요.")
      << seen["copied"];
  // The time of the answer, whatever it said.
  const std::regex answered(R"(^\d\d:\d\d:\d\d에 (받은 답입니다\.|다시 물었지만 답을 받지 못했습니다\.)$)");
  for (const char* asked : {"fanAsked", "rateAsked"})
    EXPECT_TRUE(std::regex_match(seen.value(asked, ""), answered)) << asked << ": " << seen[asked];
  EXPECT_EQ(seen["shopsBusy"], true);
  if (seen.contains("legacyBusy")) EXPECT_EQ(seen["legacyBusy"], true);
}

// 「RVN 값 보기」 while the exchanges accept and never answer: the owner
// sees the seconds it has asked and stops it.
using BrowserRateStalledNet = StalledNetFlows;
TEST_F(BrowserRateStalledNet, AskingAgainCountsItsSecondsAndStops) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_NO_FATAL_FAILURE(stall_price_services(6s));
  const Json seen = run_flow("rate_stalled.mjs");
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  EXPECT_TRUE(std::regex_match(seen.value("asking", ""), std::regex(R"(^다시 묻는 중… [2-9]초 그만 묻기$)")))
      << seen["asking"];
  EXPECT_TRUE(std::regex_match(seen.value("stopped", ""), std::regex(R"(^\d\d:\d\d:\d\d에 그만 물었습니다\.$)")))
      << seen["stopped"];
  EXPECT_EQ(seen["state"], "stopped");
  EXPECT_EQ(seen["rate"], "") << "no rate came, and the stopped ask says none failed";
  EXPECT_GT(stalled_.connections(), 0) << "no exchange was asked";
}

// A ₩4,000 order from a phone while the exchanges accept and never answer:
// refused, not charged at its face value; the board and the shop screen say
// why until the owner reads a rate again, and orders are taken as before.
using BrowserRateRefusedStalledNet = StalledNetFlows;
TEST_F(BrowserRateRefusedStalledNet, AnOrderRefusedForWantOfARateIsToldUntilARateIsRead) {
  ASSERT_TRUE(PriceSim::get().ok());
  PriceSim::get().reset();
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  const Json profile{{"name", "별빛 카페"},
                     {"currency", "KRW"},
                     {"menu", Json::array({Json{{"name", "아메리카노"}, {"price", 4000}}})}};
  ASSERT_TRUE(shop::save_shop_json(profile).ok());
  shop_server::server_state().shop_profile->set(profile);
  ASSERT_NO_FATAL_FAILURE(stall_price_services(1s));
  const auto order = [] {
    const Json sent{
        {"items", Json::array({Json{{"name", "아메리카노"}, {"qty", 1}}})}, {"total", 4000}, {"currency", "KRW"}};
    return orders::create_order(shop_server::server_state(), read_value<orders::OrderBody>(sent).value(), "10.0.0.7");
  };
  const orders::IntakeAnswer refused = order();
  EXPECT_EQ(refused.status, HttpStatus::bad_gateway) << json_write(refused.body);
  EXPECT_EQ(refused.body.value("no_rate", false), true) << json_write(refused.body);
  EXPECT_GT(stalled_.connections(), 0) << "no exchange was asked";

  const fs::path handoff = dir_ / "refused-seen";
  auto flow = std::async(std::launch::async, [&] { return run_flow("rate_refused.mjs", {handoff.string()}); });
  const bool seen_refused = eventually([&] { return fs::exists(handoff); }, 120s);
  prices::set_price_services(PriceSim::get().services(2s));
  prices::clear_fx_cache_for_tests();
  std::ofstream(handoff.string() + ".set") << "set";
  const Json seen = flow.get();
  ASSERT_TRUE(seen_refused);
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  const std::regex said(
      R"(^시세를 읽지 못해 원화 가격 메뉴의 주문을 받지 못하고 있습니다\. 손님 주문 1건이 돌아갔습니다 \(마지막 \d\d:\d\d\)\. )"
      R"(인터넷이 되는지 살펴 주세요\. 시세를 다시 읽으면 전처럼 주문을 받습니다\. \(까닭: .+\)$)");
  for (const char* where : {"board", "shop"})
    EXPECT_TRUE(std::regex_match(seen.value(where, ""), said)) << where << ": " << seen[where];
  EXPECT_EQ(seen.value("rate", "").find("지금 시세: 1 RVN ≈ "), 0u) << seen["rate"];
  EXPECT_EQ(seen["shopAfter"], false);
  EXPECT_EQ(seen["boardAfter"], false);

  const orders::IntakeAnswer taken = order();
  EXPECT_EQ(taken.status, HttpStatus::ok) << json_write(taken.body);
  EXPECT_TRUE(taken.body.contains("address")) << json_write(taken.body);
}

}  // namespace
}  // namespace qs::test
