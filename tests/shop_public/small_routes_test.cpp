// The shop for the customer's phone, the assistant's status, QR pictures,
// address checks and the IPFS pass-through, over HTTP of the started server.
#include <atomic>
#include <fstream>
#include <thread>

#include "base/text.h"
#include "home/paths.h"
#include "node_rpc/node_rpc.h"
#include "public_server.h"
#include "records/json_members.h"
#include "shop/order_hours.h"
#include "shop/price_source.h"
#include "shop/rate_refusal.h"
#include "shop/stock_holds.h"
#include "shop_public/ipfs_pass.h"
#include "support/parallel_calls.h"
#include "support/waiting.h"
#include "update/problem_reports.h"

namespace qs::shop_public::test {
namespace {

// Sends requests to the started shop server and checks what its smaller public routes answer.
// Tests steer the answers through the published profile and provider in state_, through JSON files
// in the app's home folder, and through queued node replies or gateway files. The shop's readiness
// is kept between requests, so a test that changes the node's progress refreshes it before asking.
// IpfsPass builds on this fixture for the /ipfs/ route; where a test needs a shorter wait it
// mounts ipfs_passthrough() on a Router of its own, and where pace matters it runs its own
// gateway.
class SmallRoutes : public PublicServer {
 protected:
  void write_home_file(const char* name, const Json& value) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // next request finds the whole file.
    std::ofstream(app_home_dir() / name, std::ios::trunc) << json_write(value);
  }
  // The node's own chain reading with another verification progress.
  void node_progress(const std::string& progress) {
    // Starts from the simulator's own reply, so the other members stay as the node gives them.
    Json info = env_->result("getblockchaininfo");
    ASSERT_TRUE(info.is_object());
    info.erase("verificationprogress");
    std::string text = json_write(info);
    // Splices the member in before the closing brace as plain text, so the node sends exactly the
    // digits of the test, such as 0.99989 or 1, with no conversion through a double. The leading
    // comma needs at least one member to be left in the object.
    text.insert(text.size() - 1, R"(,"verificationprogress":)" + progress);
    node_answers("getblockchaininfo", text);
  }
  std::vector<std::string> menu_names(const Json& shop) {
    std::vector<std::string> out;
    for (const Json& item : shop["menu"]) out.push_back(item["name"]);
    return out;
  }
};

TEST_F(SmallRoutes, ShopAnswerCarriesThePublicMenuAndWhatIsLeft) {
  // Stock holds live outside the fixture's state, and one left by another test would lower the
  // numbers in "left".
  shop::clear_stock_holds();
  // The dates lie far ahead, so the deadline has not passed on the day the test runs.
  const Json group = {{"pickup", "2099-01-10"}, {"deadline", "2099-01-05"}};
  // Only Tea, T and Box may reach the public menu. The others have a price of zero, below zero, in
  // text or missing, or a blank name; the 0.00000001 of T is still above zero and counts.
  const Json profile = {{"name", "골목 카페"},
                        {"theme", {{"accent", "#000000"}}},
                        {"menu",
                         Json::array({{{"name", "Tea"}, {"price", 3}, {"stock", 5}},
                                      {{"name", "Free"}, {"price", 0}, {"stock", 2}},
                                      {{"name", "Neg"}, {"price", -1}},
                                      {{"name", "Txt"}, {"price", "3"}},
                                      {{"name", "NoPrice"}},
                                      {{"name", "  "}, {"price", 2}},
                                      {{"name", "T"}, {"price", 0.00000001}},
                                      {{"name", "Box"}, {"price", 10}, {"stock", 10}, {"group", group}}})}};
  state_.shop_profile->set(profile);
  // The colours come from the file, not from the published copy.
  write_home_file("shop.json", {{"theme", {{"accent", "#102030"}, {"tint", "#fafafa"}}}});
  // Three boxes are paid and two more were refunded; only the three come off the stock, so 10 - 3
  // leaves 7.
  write_home_file("groupbuy.json", {{"paid", Json::array({{{"item", "Box"}, {"qty", 3}},
                                                          {{"item", "Box"}, {"qty", 2}, {"refunded", true}}})}});

  const Json answer = get_json("/api/shop");
  EXPECT_EQ(json_keys(answer), (std::vector<std::string>{"shop", "ai", "theme", "left", "open"}));
  EXPECT_EQ(menu_names(answer["shop"]), (std::vector<std::string>{"Tea", "T", "Box"}));
  EXPECT_EQ(answer["shop"]["name"], "골목 카페");
  // The published copy inside "shop" keeps its own colours; only the "theme" beside it follows the
  // file.
  EXPECT_EQ(answer["shop"]["theme"], profile["theme"]);
  EXPECT_EQ(answer["ai"], false);
  EXPECT_EQ(answer["theme"], Json({{"accent", "#102030"}, {"tint", "#fafafa"}}));
  // Worked out from the whole menu, group-buy sales taken off.
  const Json left = {{"Tea", 5},          {"Free", 2},     {"Neg", nullptr}, {"Txt", nullptr},
                     {"NoPrice", nullptr}, {"  ", nullptr}, {"T", nullptr},   {"Box", 7}};
  EXPECT_TRUE(json_value_equals_2(answer["left"], left)) << answer["left"];
  const int64_t now = now_unix();
  // While the shop is ready, the open member is exactly what the opening hours give.
  EXPECT_EQ(answer["open"], shop::order_hours_status(profile, now, local_offset_minutes(now)));

  // A profile without a menu stays without one, while a menu that is not a list, here an object,
  // is answered as an empty list. Neither gives anything to count in "left".
  struct Case {
    Json profile;
    bool has_menu;
    Json menu;
  } cases[] = {
      {Json{{"name", "x"}}, false, nullptr},
      {Json{{"name", "x"}, {"menu", {{"Tea", 1}}}}, true, Json::array()},
  };
  for (const Case& c : cases) {
    state_.shop_profile->set(c.profile);
    const Json a = get_json("/api/shop");
    EXPECT_EQ(a["shop"].contains("menu"), c.has_menu) << c.profile;
    if (c.has_menu) { EXPECT_EQ(a["shop"]["menu"], c.menu) << c.profile; }
    EXPECT_EQ(a["left"], Json::object()) << c.profile;
  }
}

// The colours and the group-buy sales are kept between answers while their
// files stay as they were: each change, even one rewriting a file in place at
// the same size right after the last answer, shows in the next answer.
TEST_F(SmallRoutes, ShopAnswerFollowsTheThemeAndGroupBuyFilesAsTheyChange) {
  shop::clear_stock_holds();
  const Json group = {{"pickup", "2099-01-10"}, {"deadline", "2099-01-05"}};
  state_.shop_profile->set(
      {{"name", "x"}, {"menu", Json::array({{{"name", "Box"}, {"price", 10}, {"stock", 10}, {"group", group}}})}});
  const auto paid = [](int qty) { return Json{{"paid", Json::array({{{"item", "Box"}, {"qty", qty}}})}}; };
  std::error_code gone;
  // The error code form does not throw, so it does not matter whether the file was there.
  std::filesystem::remove(app_home_dir() / "shop.json", gone);
  // Asked of the server rather than written here, so the test does not depend on which colours are
  // the default.
  const Json fallback = get_json("/api/shop")["theme"]["accent"];  // the colours of a shop without a file
  // Box starts with 10: three paid leave 7, four leave 6, no file leaves all 10, and one leaves 9.
  // The first two steps differ in content but not in length, so file size alone cannot reveal the
  // change.
  struct Step {
    const char* accent;  // nullptr: shop.json removed
    Json groupbuy;       // null: groupbuy.json removed
    Json theme_accent;
    Json box_left;
  } steps[] = {
      {"#102030", paid(3), "#102030", 7}, {"#405060", paid(4), "#405060", 6},  // same sizes, rewritten in place at once
      {"#405060", paid(4), "#405060", 6},                                      // unchanged: answered from what is kept
      {nullptr, nullptr, fallback, 10},   {"#708090", paid(1), "#708090", 9},
  };
  for (const Step& s : steps) {
    std::error_code ec;
    if (s.accent)
      write_home_file("shop.json", {{"theme", {{"accent", s.accent}}}});
    else
      std::filesystem::remove(app_home_dir() / "shop.json", ec);
    if (!s.groupbuy.is_null())
      write_home_file("groupbuy.json", s.groupbuy);
    else
      std::filesystem::remove(app_home_dir() / "groupbuy.json", ec);
    // The first answer must show the change and the second, with no change in between, must repeat
    // it.
    for (int ask = 0; ask < 2; ++ask) {
      const Json answer = get_json("/api/shop");
      // A theme that is no object, or has no accent, compares as null instead of throwing.
      const Json* accent = answer["theme"].is_object() ? json_member(answer["theme"], "accent") : nullptr;
      EXPECT_EQ(accent ? *accent : Json(nullptr), s.theme_accent) << answer["theme"];
      EXPECT_EQ(answer["left"]["Box"], s.box_left) << s.groupbuy;
    }
  }
}

// While orders in a currency are refused for want of a rate, the shop
// answer names it, so the menu says so before an order is tried; a rate
// read again takes it out of the next answer.
TEST_F(SmallRoutes, ShopAnswerNamesTheCurrenciesRefusedForWantOfARate) {
  state_.shop_profile->set(Json{{"name", "x"}, {"menu", Json::array({{{"name", "Tea"}, {"price", 3}}})}});
  // No source: asking again, as the reads do, gives no rate.
  shop::set_price_source(nullptr);
  EXPECT_FALSE(get_json("/api/shop").contains("no_rate"));
  // Noted in lower case and expected back as KRW: the code is brought to upper case on the way.
  shop::note_rate_refusal("krw", "시세를 가져오지 못했습니다");
  shop::note_rate_refusal("USD", "시세를 가져오지 못했습니다");
  const Json refused = get_json("/api/shop");
  EXPECT_EQ(json_keys(refused), (std::vector<std::string>{"shop", "ai", "theme", "left", "open", "no_rate"}));
  EXPECT_EQ(refused["no_rate"], Json({"KRW", "USD"}));
  // A usable rate lifts the refusal of its own currency only; USD stays.
  shop::note_rate_answer("KRW", Json{{"rate", 20}});
  EXPECT_EQ(get_json("/api/shop")["no_rate"], Json({"USD"}));
  shop::note_rate_answer("USD", Json{{"rate", 0}});
  EXPECT_EQ(get_json("/api/shop")["no_rate"], Json({"USD"})) << "a rate of 0 is no rate";
  // Refusals are not part of state_, so they are cleared here rather than left for the next test.
  shop::clear_rate_refusals();
  EXPECT_FALSE(get_json("/api/shop").contains("no_rate"));
}

TEST_F(SmallRoutes, ReadinessOverridesTheOpenFlagButKeepsTheHoursCode) {
  const Json profile = {{"name", "x"}, {"menu", Json::array()}};
  state_.shop_profile->set(profile);
  // The sentence of a ready shop is taken from the function that words it, so the table below
  // repeats none of it.
  const Json open_now = shop::order_hours_status(profile, now_unix(), local_offset_minutes(now_unix()));
  ASSERT_EQ(open_now["why"], "no_hours");
  const std::string tidying = "가게 컴퓨터가 정리 중입니다(";
  // The shop counts as ready from 0.9999 on. Just below, 0.99989 is 99.989 percent and is told as
  // 99, cut rather than rounded, so a shop that is still closed never says 100%. A node that fails
  // gives no number, so its sentence has no percentage and catching_up is absent.
  struct Case {
    const char* progress;  // nullptr: the node call fails
    bool open;
    std::string say;
    Json catching_up;  // null: not in the answer
  } cases[] = {
      {"0.9999", true, open_now["say"], nullptr},
      {"1", true, open_now["say"], nullptr},
      {"0.99989", false, tidying + "99%). 조금 뒤에 다시 열어 주세요.", 99},
      {"0.5", false, tidying + "50%). 조금 뒤에 다시 열어 주세요.", 50},
      {"0", false, tidying + "0%). 조금 뒤에 다시 열어 주세요.", 0},
      {nullptr, false, "가게 컴퓨터가 준비 중입니다. 잠시 뒤에 다시 열어 주세요.", nullptr},
  };
  for (const Case& c : cases) {
    if (c.progress)
      node_progress(c.progress);
    else
      env_->node.fault("error", "getblockchaininfo", 0, 1, R"("code":-28,"message":"Loading block index...")");
    // This look uses up the reply queued above. Without it the request could answer from the
    // reading kept from the case before.
    orders::refresh_shop_ready_for_tests();
    const Json open = get_json("/api/shop")["open"];
    EXPECT_EQ(open["open"], c.open) << (c.progress ? c.progress : "down");
    // The code of the opening hours stays in each case; only the flag, the sentence and the number
    // follow the readiness.
    EXPECT_EQ(open["why"], "no_hours") << (c.progress ? c.progress : "down");
    EXPECT_EQ(open["say"], c.say) << (c.progress ? c.progress : "down");
    // A page in another language words the sentence from the number.
    EXPECT_EQ(open.contains("catching_up") ? open["catching_up"] : Json(nullptr), c.catching_up)
        << (c.progress ? c.progress : "down");
  }
}

// The time the hours tell goes with their sentence: not with the one of a
// shop computer that is not ready.
TEST_F(SmallRoutes, ReadinessDropsTheTimeOfTheHoursSentence) {
  Json hours = Json::object();
  // The same hours on each day of the week, from 00:01 to midnight, so there is a time to tell
  // whenever the test runs.
  for (int d = 0; d < 7; ++d) hours[std::to_string(d)] = Json{{"open", "00:01"}, {"close", "00:00"}};
  state_.shop_profile->set(Json{{"name", "x"}, {"menu", Json::array()}, {"hours", hours}});
  node_progress("1");
  orders::refresh_shop_ready_for_tests();
  const Json ready = get_json("/api/shop")["open"];
  // Which of the two is given depends on the time of day, as the minute after midnight is outside
  // the hours.
  EXPECT_TRUE(ready.contains("closes") || ready.contains("opens")) << ready;
  node_progress("0.5");
  orders::refresh_shop_ready_for_tests();
  const Json tidying = get_json("/api/shop")["open"];
  EXPECT_EQ(tidying["open"], false);
  // With the shop not ready, none of the members that tell a time may remain beside the other
  // sentence.
  for (const char* member : {"closes", "opens", "on"}) EXPECT_FALSE(tidying.contains(member)) << tidying;
  EXPECT_EQ(tidying["why"], ready["why"]);
}

// However many phones ask at once, the node is asked for the chain's state
// at most once a second.
TEST_F(SmallRoutes, ManyShopRequestsAskTheNodeOnceASecond) {
  state_.shop_profile->set(Json{{"name", "x"}, {"menu", Json::array()}});
  const int before = env_->calls_of("getblockchaininfo");
  // Twenty callers with five requests each make the 100 successes expected below.
  const qs::test::ParallelRun run = qs::test::run_in_parallel(20, 5, [&] { return get("/api/shop").status == 200; });
  EXPECT_EQ(run.succeeded, 100);
  // One look to begin with and one more for each second the run took: a run of 2 seconds allows 3
  // calls, however many requests were answered.
  EXPECT_LE(env_->calls_of("getblockchaininfo") - before, 1 + run.seconds);
}

// While every node permit is held (the phone wallet's calls waiting on a
// slow node), a customer's shop answers with the readiness last seen: the
// request starts a new look at the node beside itself and never waits for it.
TEST_F(SmallRoutes, TheShopAnswersWhileEveryNodePermitIsHeld) {
  state_.shop_profile->set(Json{{"name", "x"}, {"menu", Json::array()}});
  // Gets a good reading before the permits are taken; the later answers rely on it.
  EXPECT_EQ(get_json("/api/shop")["open"]["open"], true);
  FairSemaphore& permits = node_call_slots();
  // Owns the permits, so they stay taken until the vector is cleared.
  std::vector<FairPermit> held;
  while (permits.available() > 0) held.emplace_back(permits);
  // Each answer comes while the look it started waits for a permit.
  bool looking = false;
  // A request does not always start a new look, since a recent reading still serves. The loop
  // keeps asking, with up to 25 ms between requests, so it covers about 10 seconds before giving
  // up.
  for (int i = 0; i < 400 && !looking; ++i) {
    EXPECT_EQ(get_json("/api/shop")["open"]["open"], true) << i;
    // A waiter in the queue is the look that a request started: the request itself has already
    // been answered.
    looking = qs::test::eventually([&] { return permits.waiting() > 0; }, std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(looking) << "no request looked at the node again";
  EXPECT_EQ(get_json("/api/shop")["open"]["open"], true);
  held.clear();
  // Lets the waiting look get its permit before the test ends, so none is left in the queue during
  // TearDown.
  EXPECT_TRUE(qs::test::eventually([&] { return permits.waiting() == 0; }));
}

TEST_F(SmallRoutes, AssistantAwakeOnlyWithAProvider) {
  EXPECT_EQ(get("/api/ai-status").body, R"({"awake":false})");
  EXPECT_EQ(get_json("/api/shop")["ai"], false);
  // The status route and the shop answer read the same setting, so both change with the next
  // request, without a restart.
  state_.ai_provider->set("groq");
  RawAnswer awake = get("/api/ai-status");
  EXPECT_EQ(awake.body, R"({"awake":true})");
  EXPECT_EQ(awake.header("content-type"), "application/json");
  EXPECT_EQ(get_json("/api/shop")["ai"], true);
}

TEST_F(SmallRoutes, QrDrawsShortTextsOnly) {
  const std::string korean = percent_encode("주문 12번: 결제해 주세요");
  // The limit of 512 counts bytes of the decoded text: 512 letters are drawn and 513 are refused.
  // The Korean text is much longer once percent-encoded, but that length is not what counts.
  struct Case {
    const char* what;
    std::string target;
    int status;
  } cases[] = {
      {"no text", "/api/qr", 400},
      {"empty", "/api/qr?text=", 400},
      {"512 bytes", "/api/qr?text=" + std::string(512, 'A'), 200},
      {"513 bytes", "/api/qr?text=" + std::string(513, 'A'), 400},
      {"Korean", "/api/qr?text=" + korean, 200},
      {"payment link", "/api/qr?text=" + percent_encode("raven:RXabc?amount=1.5"), 200},
  };
  for (const Case& c : cases) {
    RawAnswer a = get(c.target);
    EXPECT_EQ(a.status, c.status) << c.what;
    if (c.status == 200) {
      EXPECT_EQ(a.header("content-type"), "image/svg+xml") << c.what;
      EXPECT_NE(a.body.find("<svg"), std::string::npos) << c.what;
      EXPECT_NE(a.body.find("#111111"), std::string::npos) << c.what;
    } else {
      // A refusal is an empty plain text, so nothing in it can be taken for a picture.
      EXPECT_EQ(a.header("content-type"), "text/plain") << c.what;
      EXPECT_EQ(a.body, "") << c.what;
    }
  }
  // Different texts, different pictures.
  EXPECT_NE(get("/api/qr?text=" + korean).body, get("/api/qr?text=x").body);
}

TEST_F(SmallRoutes, DirectionsForAPlaceAndNoneForZeroZero) {
  const Json links = get_json("/api/directions?lat=37.5665&lon=126.978&label=%EC%B9%B4%ED%8E%98+1");
  ASSERT_EQ(links.size(), 6u);
  // The "+" of the query is read as a blank and written back as %20, while the coordinates keep
  // the digits they came with.
  EXPECT_EQ(links[0]["app"], "geo:37.5665,126.978?q=37.5665,126.978(%EC%B9%B4%ED%8E%98%201)");
  EXPECT_EQ(links[5]["id"], "apple");
  struct Case {
    std::string query;
    int status;
    std::string first_app;  // empty: the answer is []
  };
  // Coordinates of 0 and 0 count as no place, and so do a latitude that is no number and an empty
  // query. When a name is given twice the last value counts, so 1e1 gives way to 20. A missing
  // label leaves the brackets empty.
  const std::vector<Case> cases = {
      {"lat=0&lon=0&label=x", 400, ""},
      {"lat=abc&label=x", 400, ""},
      {"", 400, ""},
      {"lat=1e1&lon=-0.5&lat=20", 200, "geo:20,-0.5?q=20,-0.5()"},
      {"lat=NaN&lon=0", 200, "geo:nan,0?q=nan,0()"},
  };
  for (const Case& c : cases) {
    const Json answer = get_json("/api/directions?" + c.query, c.status);
    if (c.first_app.empty()) EXPECT_EQ(answer, Json::array()) << c.query;
    else EXPECT_EQ(answer[0]["app"], c.first_app) << c.query;
  }
}

TEST_F(SmallRoutes, PhoneProblemReportIsParkedWhenTheServiceIsAway) {
  // The origin is a loopback port where no service is expected, so sending fails and the report
  // has to be parked.
  update::set_report_settings({.origin = "http://127.0.0.1:1", .post_timeout = std::chrono::milliseconds(2000)});
  // Gives status and body as one string, so each check compares both at once; an empty type sends
  // no content type at all.
  auto post = [&](const std::string& body, const char* type = "content-type: application/json\r\n") {
    qs::test::RawHttpClient client(port_);
    EXPECT_TRUE(client.send(qs::test::raw_request("POST", "/api/bug-reports", "127.0.0.1:" + std::to_string(port_),
                                                  type, body)));
    auto a = client.read_answer();
    return a ? std::to_string(a->status) + " " + a->body : std::string("none");
  };
  // The report counts as accepted though it was not sent, because it has been parked.
  EXPECT_EQ(post(R"({"description":"사진이 안 떠요"})"), R"(200 {"ok":true,"sent":false})");
  // A report holding no letter, digit or symbol is blank, whatever else it holds.
  for (const char* blank : {R"("  ")", R"("\ufff9\ufffb")", R"("\ud80d\udc30")", R"("\u2800")", R"("\u0301")"})
    EXPECT_EQ(post(std::string(R"({"description":)") + blank + "}"),
              R"(400 {"ok":false,"why":"무엇이 잘못됐는지 한 줄만 적어 주세요."})")
        << blank;
  EXPECT_EQ(post(R"({"description":"x"})", "").substr(0, 4), "415 ");
  // Only the first report was parked; the blank ones and the one without a content type left
  // nothing behind.
  EXPECT_EQ(update::report_parked(), 1u);
  // The settings are not part of the fixture, so the defaults are put back for later tests.
  update::set_report_settings({});
}

TEST_F(SmallRoutes, CheckAddressAsksTheNodeOnlyForPlausibleLengths) {
  // An address the simulated wallet made itself, so the node knows it as valid and its own.
  const std::string mine = env_->result("getnewaddress").get<std::string>();
  const std::string invalid = R"({"valid":false})";
  // Lengths from 20 to 80 bytes go to the node. An answer without is_mine is the one given when
  // the node was not asked or did not answer; with is_mine it comes from the node.
  struct Case {
    const char* what;
    std::string a;
    bool asks;
    std::string body;
  } cases[] = {
      {"19 bytes", std::string(19, 'R'), false, invalid},
      {"20 bytes", std::string(20, 'R'), true, R"({"valid":false,"is_mine":false})"},
      {"80 bytes", std::string(80, 'R'), true, R"({"valid":false,"is_mine":false})"},
      {"81 bytes", std::string(81, 'R'), false, invalid},
      {"the wallet's own", mine, true, R"({"valid":true,"is_mine":true})"},
  };
  for (const Case& c : cases) {
    const int before = env_->calls_of("validateaddress");
    RawAnswer a = get("/api/check-address?a=" + c.a);
    EXPECT_EQ(a.status, 200) << c.what;
    EXPECT_EQ(a.body, c.body) << c.what;
    // Exactly one call for a plausible length and none otherwise, so the bounds are checked by
    // what the node saw and not only by the answer.
    EXPECT_EQ(env_->calls_of("validateaddress") - before, c.asks ? 1 : 0) << c.what;
  }
  EXPECT_EQ(get("/api/check-address").body, invalid);

  // Someone else's address, then the node gone: never an error status.
  node_answers("validateaddress", R"({"isvalid":true,"ismine":false})");
  EXPECT_EQ(get("/api/check-address?a=" + mine).body, R"({"valid":true,"is_mine":false})");
  // Only a true boolean makes the address the wallet's own; the text "yes" does not.
  node_answers("validateaddress", R"({"isvalid":true,"ismine":"yes"})");
  EXPECT_EQ(get("/api/check-address?a=" + mine).body, R"({"valid":true,"is_mine":false})");
  env_->node.fault("error", "validateaddress", 0, 1, R"("code":-28,"message":"Loading wallet...")");
  EXPECT_EQ(get("/api/check-address?a=" + mine).body, invalid);
  // Every attempt of the call path dropped, as by a node that went away.
  env_->node.fault("drop", "validateaddress", 0, 5);
  RawAnswer down = get("/api/check-address?a=" + mine);
  EXPECT_EQ(down.status, 200);
  EXPECT_EQ(down.body, invalid);
}

// Holds the header checks shared by files and refusals: expect_refusal() ends in
// expect_sandboxed(), so an error answer must carry the same headers as a file.
class IpfsPass : public SmallRoutes {
 protected:
  // Head lines after the status line, lower-cased names, without Date and
  // the connection's own fields.
  static std::vector<std::string> pass_header_names(const RawAnswer& a) {
    std::vector<std::string> out;
    // The first line break ends the status line; each turn of the loop then reads what lies
    // between one break and the next.
    size_t at = a.head.find("\r\n");
    while (at != std::string::npos && at + 2 < a.head.size()) {
      const size_t end = a.head.find("\r\n", at + 2);
      // On a last line without a break, end is npos: the length is then far too large, substr()
      // stops at the end of the text, and the loop ends.
      const std::string line = a.head.substr(at + 2, end - at - 2);
      const std::string name = to_lower_ascii(line.substr(0, line.find(':')));
      // Keeps the order sent and any repeats, so comparing with the expected list also catches a
      // header sent twice.
      if (name == "content-type" || name == "content-security-policy" || name == "x-content-type-options")
        out.push_back(name);
      at = end;
    }
    return out;
  }
  // An empty plain-text refusal, sandboxed like every answer of the route.
  static void expect_refusal(const RawAnswer& a, int status, const std::string& what) {
    EXPECT_EQ(a.status, status) << what;
    EXPECT_EQ(a.body, "") << what;
    EXPECT_EQ(a.header("content-type"), "text/plain") << what;
    expect_sandboxed(a, what);
  }
  static void expect_sandboxed(const RawAnswer& a, const std::string& what) {
    EXPECT_EQ(a.header("content-security-policy"), "sandbox") << what;
    EXPECT_EQ(a.header("x-content-type-options"), "nosniff") << what;
    EXPECT_EQ(pass_header_names(a),
              (std::vector<std::string>{"content-type", "content-security-policy", "x-content-type-options"}))
        << what;
  }
};

TEST_F(IpfsPass, FilesComeWithTheirTypeSandboxedAndUnsniffed) {
  serve_files({{"QmPic", {{"type", "image/png"}, {"body", "PNGDATA"}}},
               {"QmSite/index.html", {{"type", "text/html; charset=utf-8"}, {"body", "<script>alert(1)</script>"}}},
               {"QmSvg", {{"type", "image/svg+xml"}, {"body", "<svg onload=\"alert(1)\"/>"}}},
               {"QmOdd", {{"type", "image/p\u00e9ng"}, {"body", "x"}}},
               {"QmNone", {{"type", nullptr}, {"body", "y"}}},
               {"QmEmpty", {{"type", ""}, {"body", "z"}}},
               {"QmTab", {{"type", "text/plain;\tcharset=utf-8"}, {"body", "t"}}},
               {"QmDir", {{"kind", "folder"}}}});
  // A type from the gateway is passed on as it is, even when empty or holding a tab. One with a
  // letter outside ASCII, or none at all, becomes application/octet-stream. Scripts in HTML or SVG
  // arrive unchanged; it is the sandbox header that restrains them in a browser.
  struct Case {
    const char* target;
    std::string type;
    std::string body;
  } cases[] = {
      {"/ipfs/QmPic", "image/png", "PNGDATA"},
      {"/ipfs/QmSite/index.html", "text/html; charset=utf-8", "<script>alert(1)</script>"},
      {"/ipfs/QmSvg", "image/svg+xml", "<svg onload=\"alert(1)\"/>"},
      {"/ipfs/QmOdd", "application/octet-stream", "x"},
      {"/ipfs/QmNone", "application/octet-stream", "y"},
      {"/ipfs/QmEmpty", "", "z"},
      {"/ipfs/QmTab", "text/plain;\tcharset=utf-8", "t"},
  };
  for (const Case& c : cases) {
    RawAnswer a = get(c.target);
    EXPECT_EQ(a.status, 200) << c.target;
    EXPECT_EQ(a.header("content-type"), c.type) << c.target;
    EXPECT_EQ(a.body, c.body) << c.target;
    expect_sandboxed(a, c.target);
  }
  // The gateway writes the page for a folder itself, so only its type and headers are checked.
  RawAnswer dir = get("/ipfs/QmDir");
  EXPECT_EQ(dir.status, 200);
  EXPECT_EQ(dir.header("content-type"), "text/html");
  expect_sandboxed(dir, "folder");
}

TEST_F(IpfsPass, BadPathsAreRefusedWithoutAskingTheGateway) {
  serve_files({{"QmA", {{"body", "a"}}}});
  // Two dots in a row give 400 wherever they stand, also inside a name and when percent-encoded,
  // so the test is on the decoded path and comes before the one on its shape. Other characters or
  // empty parts that the route does not accept give 404.
  struct Case {
    const char* target;
    int status;
  } cases[] = {
      {"/ipfs/QmA/../etc", 400},
      {"/ipfs/QmA/a..b.png", 400},
      {"/ipfs/QmA/%2e%2e/x", 400},
      {"/ipfs/..", 400},
      {"/ipfs/Qm-A", 404},
      {"/ipfs/QmA%3Fx", 404},
      {"/ipfs/QmA%23x", 404},
      {"/ipfs/QmA/a%20b", 404},
      {"/ipfs/QmA/./b", 404},
      {"/ipfs/QmA//b", 404},
      {"/ipfs/QmA/", 404},
      {"/ipfs/QmA/b%3Fc", 404},
      {"/ipfs/%EA%B0%80", 404},
  };
  for (const Case& c : cases) expect_refusal(get(c.target), c.status, c.target);
  const std::string long_cid(81, 'a');
  EXPECT_EQ(get("/ipfs/" + long_cid).status, 404);
  // QmA is being served, so the empty record shows that the shop refused these paths itself.
  EXPECT_TRUE(gateway_paths().empty());
  // 80 letters and digits, and a path below it, go to the gateway.
  const std::string cid80(80, 'b');
  // The 404 here is the gateway's, which has no such file; the path recorded next proves that the
  // request was passed on.
  EXPECT_EQ(get("/ipfs/" + cid80 + "/img_1-a.v2.png").status, 404);
  EXPECT_EQ(gateway_paths(), (std::vector<std::string>{"/ipfs/" + cid80 + "/img_1-a.v2.png"}));
}

TEST_F(IpfsPass, OnlyTheGatewaysOwnParametersArePassedOn) {
  serve_files({{"QmA", {{"body", "a"}}}});
  // The query is passed on whole or not at all: a single unknown name such as x drops the good
  // filename beside it. Names are matched by case, and a trailing "&" or a broken escape also
  // drops everything. A "+" in a value goes on as %20.
  struct Case {
    const char* query;
    std::string passed;
  } cases[] = {
      {"?filename=a.png&download=true", "?filename=a.png&download=true"},
      {"?filename=a.png&download=true&x=1", ""},
      {"?format=car&dag-scope=entity", "?format=car&dag-scope=entity"},
      {"?car-scope=all", "?car-scope=all"},
      {"?download", "?download"},
      {"?", ""},
      {"?filename=a.png&", ""},
      {"?Filename=a.png", ""},
      {"?filename=%EB%A9%94%EB%89%B4+1.png", "?filename=%EB%A9%94%EB%89%B4%201.png"},
      {"?filename=a%2", ""},
  };
  for (const Case& c : cases) {
    RawAnswer a = get(std::string("/ipfs/QmA") + c.query);
    EXPECT_EQ(a.status, 200) << c.query;
    const auto asked = gateway_paths();
    // Stops the test before back() is called on an empty list.
    ASSERT_FALSE(asked.empty()) << c.query;
    // The record grows from case to case, so the last entry is the one for this request.
    EXPECT_EQ(asked.back(), "/ipfs/QmA" + c.passed) << c.query;
  }
}

TEST_F(IpfsPass, GatewayFailures) {
  // A file broken off midway gives 502, which shows that nothing of it had gone to the phone yet.
  // The gateway's 410 is told as 404, the same as a file it does not have.
  serve_files({{"QmCut", {{"kind", "cut"}, {"type", "image/png"}, {"body", std::string(4000, 'p')}}},
               {"QmGone", {{"status", 410}, {"body", "gone"}}},
               {"QmSlow", {{"kind", "delay"}, {"seconds", 3}, {"body", "late"}}}});
  struct Case {
    const char* target;
    int status;
  } cases[] = {{"/ipfs/QmMissing", 404}, {"/ipfs/QmGone", 404}, {"/ipfs/QmCut", 502}};
  for (const Case& c : cases) expect_refusal(get(c.target), c.status, c.target);
  // No answer within the limit: not found.
  Router short_wait;
  // Mounted on a router of its own so the wait can be 300 ms; the gateway takes 3 seconds to
  // answer.
  short_wait.get("/ipfs/{*path}", [](ServerRequest& req) {
    return ipfs_passthrough(req.params["path"], req.query(), std::chrono::milliseconds(300));
  });
  ServerRequest slow;
  slow.method = "GET";
  slow.target = "/ipfs/QmSlow";
  EXPECT_EQ(serve_in_process(short_wait, slow).status, HttpStatus::not_found);

  // The gateway stopped: refused at once, not found.
  ipfs::set_ipfs_gateway_base("http://127.0.0.1:" + std::to_string(qs::test::free_loopback_port()));
  expect_refusal(get("/ipfs/QmCut"), 404, "gateway stopped");
}

// The limit is on a gateway gone quiet, not on the whole download: a file
// that keeps coming for longer than the limit arrives whole.
TEST_F(IpfsPass, AFileThatKeepsComingOutlastsTheLimit) {
  auto gateway_router = std::make_shared<Router>();
  gateway_router->get("/ipfs/{*path}", [](ServerRequest&) {
    ServerResponse a;
    a.streamed = [](BodyStream& out) {
      ServerResponse head = ServerResponse::empty(HttpStatus::ok);
      head.headers = {{"content-type", "image/png"}};
      // Announces the full length of 983'040 bytes before the first piece, so a download that
      // stopped early would be noticed.
      out.begin(head, 30u * 32 * 1024);
      const std::string piece(32 * 1024, 's');
      // Thirty pieces 100 ms apart take about 3 seconds, three times the limit used below, while
      // each pause is only a tenth of it.
      for (int i = 0; i < 30; ++i) {
        // A failed write means the reader has gone, so the gateway stops sending.
        if (!out.write(piece)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return ServerResponse{};
    };
    return a;
  });
  HttpListener l = HttpListener::bind("127.0.0.1", 0);
  ASSERT_TRUE(l.ok());
  // The port is read before the listener is moved into the server on the next line.
  ipfs::set_ipfs_gateway_base("http://127.0.0.1:" + std::to_string(l.port()));
  auto gateway = HttpServer::serve(std::move(l), gateway_router);

  Router short_wait;
  short_wait.get("/ipfs/{*path}", [](ServerRequest& req) {
    return ipfs_passthrough(req.params["path"], req.query(), std::chrono::milliseconds(1000));
  });
  ServerRequest slow;
  slow.method = "GET";
  slow.target = "/ipfs/QmSteady";
  const auto started = std::chrono::steady_clock::now();
  const ServerResponse a = serve_in_process(short_wait, slow);
  // Proves that the download did outlast the limit of 1000 ms; without this a quick run would pass
  // and show nothing.
  EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000));
  EXPECT_EQ(a.status, HttpStatus::ok);
  EXPECT_EQ(a.body.size(), 30u * 32 * 1024);
  gateway->stop();
}

// A large file goes to the phone as the phone takes it: the gateway is read
// no faster, and the pass holds no more than its buffer meanwhile.
TEST_F(IpfsPass, ALargeFileIsReadFromTheGatewayAtThePhonesPace) {
  // 64 MiB is meant to be far more than the buffers on the way can take, so an unread download has
  // to stall.
  static constexpr uint64_t kFile = 64u * 1024 * 1024;
  // Written by the gateway's thread and read by the test, hence atomic. It is declared before the
  // gateway, whose handler refers to it.
  std::atomic<uint64_t> sent{0};
  auto gateway_router = std::make_shared<Router>();
  gateway_router->get("/ipfs/{*path}", [&sent](ServerRequest&) {
    ServerResponse a;
    a.streamed = [&sent](BodyStream& out) {
      ServerResponse head = ServerResponse::empty(HttpStatus::ok);
      head.headers = {{"content-type", "video/mp4"}};
      out.begin(head, kFile);
      // Pieces of 64 KiB make 1024 writes for the whole file; a piece is counted only once its
      // write has succeeded.
      const std::string piece(64 * 1024, 'g');
      while (sent.load() < kFile && out.write(piece)) sent += piece.size();
      return ServerResponse{};
    };
    return a;
  });
  HttpListener l = HttpListener::bind("127.0.0.1", 0);
  ASSERT_TRUE(l.ok());
  ipfs::set_ipfs_gateway_base("http://127.0.0.1:" + std::to_string(l.port()));
  auto gateway = HttpServer::serve(std::move(l), gateway_router);

  qs::test::RawHttpClient phone(port_);
  phone.send(qs::test::raw_request("GET", "/ipfs/QmBig", "127.0.0.1:" + std::to_string(port_)));
  // The phone reads nothing: the gateway stops once the buffers on the way are full.
  ASSERT_TRUE(qs::test::eventually([&] {
    // Stalled means that 300 ms pass without another byte; asking for more than 0 keeps a gateway
    // that has not started yet from counting as stalled.
    const uint64_t before = sent.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return before > 0 && sent.load() == before;
  }));
  // Had the pass read ahead without limit, the count would run on towards the full 64 MiB.
  EXPECT_LT(sent.load(), kFile / 2);
  EXPECT_LE(ipfs_pass_held_bytes_for_tests(), kIpfsPassBufferBytes);

  // 64 MiB through two loopback servers: a loaded machine needs its time.
  auto a = phone.read_answer(false, std::chrono::seconds(60));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 200);
  EXPECT_EQ(a->header("content-type"), "video/mp4");
  EXPECT_EQ(a->header("content-security-policy"), "sandbox");
  EXPECT_EQ(a->body.size(), kFile);
  // Size alone would not show pieces damaged or mixed up with other bytes on their way through the
  // buffer.
  EXPECT_EQ(a->body.find_first_not_of('g'), std::string::npos);
  // With the download over, its share of the buffer must have been given back.
  EXPECT_EQ(ipfs_pass_held_bytes_for_tests(), 0u);
  gateway->stop();
}

}  // namespace
}  // namespace qs::shop_public::test
