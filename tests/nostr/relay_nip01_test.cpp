// The local relay as a NIP-01 client reads it: nostr-tools (and plain ws
// for frames no client sends) over the WebSocket, from several loopback
// source addresses where shares are concerned.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "local_relay_fixture.h"
#include "nostr/relay_service.h"
#include "nostr/relay_store.h"
#include "signed_events.h"
#include "support/json_text.h"
#include "support/nostr_tools.h"

namespace qs::nostr {
namespace {

using test::kNow;
using test::parse;
using test::signed_event;

HeldEvent as_held(const Json& e) { return std::make_shared<const Json>(e); }

std::vector<std::string> nip_ids(const std::vector<Json>& events) {
  std::vector<std::string> out;
  for (const Json& e : events) out.push_back(e["id"]);
  return out;
}

std::vector<std::string> nip_texts(const Json& list) {
  std::vector<std::string> out;
  for (const Json& t : list) out.push_back(t.get<std::string>());
  return out;
}

// Newest first, of one time the lowest id first.
std::vector<std::string> nip_order(std::vector<Json> events) {
  std::sort(events.begin(), events.end(), [](const Json& a, const Json& b) {
    if (a["created_at"] != b["created_at"]) return a["created_at"] > b["created_at"];
    return a["id"] < b["id"];
  });
  return nip_ids(events);
}

std::string nip_pubkey(uint8_t key) { return test::rvn_post("k", kNow, key)["pubkey"]; }

class RelayNip01 : public test::LocalRelayTest {
 protected:
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port()) + "/api/relay"; }
  Json steps(const Json& list) {
    const Json out = test::nostr_tools_steps(url(), list);
    EXPECT_TRUE(out.is_array() && out.size() == list.size()) << json_write(out);
    return out.is_array() && out.size() == list.size() ? out : Json::array();
  }
  static Json req(Json filters) { return Json{{"req", std::move(filters)}}; }
  static Json live_req(Json filters, std::vector<Json> live, const Json& marker) {
    return Json{{"req", std::move(filters)}, {"live", Json(live)}, {"marker", marker}};
  }
  static Json publish(const Json& event, const std::string& from = "") {
    Json step{{"publish", event}};
    if (!from.empty()) step["from"] = from;
    return step;
  }
};

TEST_F(RelayNip01, TheTimeWindowBoundsStoredAndLiveAnswers) {
  test::FixedClock clock(kNow);
  std::vector<Json> stored;
  for (int i = 0; i < 50; ++i) {
    stored.push_back(test::rvn_post("window " + std::to_string(i), kNow - 5000 + 100 * i));
    ASSERT_TRUE(relay_accept_shop_post(as_held(stored.back())).accepted);
  }
  const auto between = [&](int64_t since, int64_t until) {
    std::vector<Json> out;
    for (const Json& e : stored)
      if (e["created_at"] >= since && e["created_at"] <= until) out.push_back(e);
    return nip_order(out);
  };
  const std::string me = nip_pubkey(1);
  const Json inside = test::rvn_post("live inside", kNow), outside = test::rvn_post("live outside", kNow - 20);
  const Json marker = test::rvn_post("marker", kNow + 5);
  const Json old_inside = test::rvn_post("old inside", kNow - 300),
             old_marker = test::rvn_post("old marker", kNow - 200);
  const Json out = steps(Json::array({
      req(parse(R"([{"kinds":[1],"since":1699997000,"until":1699999000,"limit":5}])")),
      req(parse(R"([{"kinds":[1],"until":1699995500,"limit":29}])")),
      req(parse(R"([{"kinds":[1],"since":1699999950}])")),
      live_req(Json::array({Json{{"authors", Json::array({me})}, {"since", kNow - 10}}}), {outside, inside}, marker),
      live_req(Json::array({Json{{"authors", Json::array({me})}, {"until", kNow - 100}}}), {inside, old_inside},
               old_marker),
  }));
  ASSERT_EQ(out.size(), 5u);
  std::vector<std::string> window = between(kNow - 3000, kNow - 1000);
  window.resize(5);
  EXPECT_EQ(nip_texts(out[0]["stored"]), window);
  EXPECT_EQ(nip_texts(out[1]["stored"]), between(0, kNow - 4500));
  EXPECT_EQ(out[1]["stored"].size(), 6u);
  EXPECT_EQ(nip_texts(out[2]["stored"]), std::vector<std::string>{});
  EXPECT_EQ(nip_texts(out[3]["live"]), std::vector<std::string>{inside["id"]});
  EXPECT_EQ(nip_texts(out[4]["live"]), std::vector<std::string>{old_inside["id"]});
}

TEST_F(RelayNip01, TiesGoLowestIdFirstAndEachFilterHasItsOwnLimit) {
  test::FixedClock clock(kNow);
  std::vector<Json> a, b, tied;
  for (int i = 0; i < 3; ++i) {
    a.push_back(test::rvn_post("a" + std::to_string(i), kNow - 100 + i, 2));
    b.push_back(test::rvn_post("b" + std::to_string(i), kNow - 200 + i, 3));
  }
  for (int i = 0; i < 6; ++i) tied.push_back(test::rvn_post("tie " + std::to_string(i), kNow - 50, 4));
  for (const auto* list : {&a, &b, &tied})
    for (const Json& e : *list) ASSERT_TRUE(relay_accept_shop_post(as_held(e)).accepted);
  std::vector<std::string> tied_order = nip_order(tied);
  Json two_filters = Json::array({Json{{"authors", Json::array({nip_pubkey(2)})}, {"limit", 1}},
                                  Json{{"authors", Json::array({nip_pubkey(3)})}, {"limit", 3}}});
  const Json out = steps(Json::array({
      req(Json::array({Json{{"authors", Json::array({nip_pubkey(4)})}, {"limit", 4}}})),
      req(Json::array({Json{{"authors", Json::array({nip_pubkey(4)})}}})),
      req(two_filters),
  }));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(nip_texts(out[1]["stored"]), tied_order);
  tied_order.resize(4);
  EXPECT_EQ(nip_texts(out[0]["stored"]), tied_order);
  // A's newest, then B's three.
  std::vector<std::string> both = {a[2]["id"], b[2]["id"], b[1]["id"], b[0]["id"]};
  EXPECT_EQ(nip_texts(out[2]["stored"]), both);
}

TEST_F(RelayNip01, OfTwoAddressableVersionsOfOneTimeTheLowestIdStays) {
  test::FixedClock clock(kNow);
  const auto version = [](const std::string& d, const std::string& v) {
    return signed_event(30078, Json::array({Json::array({"d", d})}), R"({"v":")" + v + "\"}", kNow - 10, 5);
  };
  std::vector<Json> steps_list;
  std::vector<std::string> lowest;
  for (const std::string d : {"shop:CAFE/menu", "shop:CAFE/hours"}) {
    Json x = version(d, "x"), y = version(d, "y");
    if (x["id"] > y["id"]) std::swap(x, y);  // x has the lower id
    lowest.push_back(x["id"]);
    // The higher id first for the menu, the lower first for the hours.
    if (d.ends_with("menu")) std::swap(x, y);
    steps_list.push_back(publish(x));
    steps_list.push_back(publish(y));
  }
  steps_list.push_back(req(parse(R"([{"kinds":[30078]}])")));
  const Json out = steps(Json(steps_list));
  ASSERT_EQ(out.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i]["ok"], true) << json_write(out[i]);
  std::vector<std::string> got = nip_texts(out[4]["stored"]);
  std::sort(got.begin(), got.end());
  std::sort(lowest.begin(), lowest.end());
  EXPECT_EQ(got, lowest);
}

TEST_F(RelayNip01, RefusalsSayWhyInTheirPrefixAndUpperCaseIdsAreRefused) {
  test::FixedClock clock(kNow);
  const Json lower = test::rvn_post("twin", kNow, 6);
  Json upper = lower;
  upper["id"] = to_upper_unicode(lower["id"].get<std::string>());
  const std::string big(32'800, 'r');
  const Json out = steps(Json::array({
      publish(signed_event(0, Json::array(), "{}", kNow, 6)),
      publish(signed_event(1, Json::array(), "sunny today", kNow, 6)),
      publish(signed_event(30402, parse(R"([["d","shop:ab"]])"), "", kNow, 6)),
      publish(signed_event(30078, parse(R"([["d","CAFE"]])"), "menu", kNow, 6)),
      publish(test::rvn_post(big, kNow, 6)),
      publish(lower),
      publish(upper),
      Json{{"publish_surrogate", kNow}},
      req(Json::array({Json{{"authors", Json::array({nip_pubkey(6)})}}})),
  }));
  ASSERT_EQ(out.size(), 9u);
  const char* prefixes[] = {"restricted: 이 릴레이는 가게 글만 받습니다", "blocked: 레이븐 이야기가 아니라서",
                            "invalid: 어느 가게 것인지", "invalid: 가게 글의 모양이 아닙니다",
                            "invalid: 글이 너무 큽니다("};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(out[i]["ok"], false) << i;
    EXPECT_TRUE(out[i]["reason"].get<std::string>().starts_with(prefixes[i])) << json_write(out[i]);
  }
  EXPECT_EQ(out[5]["ok"], true);
  EXPECT_EQ(out[6], (Json{{"ok", false}, {"reason", "invalid: 이벤트 ID·공개키·서명 모양이 올바르지 않습니다."}}));
  EXPECT_EQ(out[7]["ok"], false) << json_write(out[7]);
  EXPECT_TRUE(out[7].value("reason", "").starts_with("invalid: ")) << json_write(out[7]);
  EXPECT_EQ(nip_texts(out[8]["stored"]), std::vector<std::string>{lower["id"]});
}

TEST_F(RelayNip01, SubscriptionsThatCannotBeServedAreClosed) {
  test::FixedClock clock(kNow);
  ASSERT_TRUE(relay_accept_shop_post(as_held(test::rvn_post("stored", kNow))).accepted);
  std::vector<std::string> sixteen;
  for (int i = 0; i < 17; ++i) sixteen.push_back(R"(["REQ","s)" + std::to_string(i) + R"(",{"kinds":[7]}])");
  const std::string long_id(65, 'x');
  Json ten_filters(std::vector<Json>(9, parse(R"({"kinds":[7]})")));
  ten_filters.push_back(parse(R"({"kinds":[1]})"));
  const Json out = steps(Json::array({
      Json{{"raw", Json::array({R"(["REQ","x",5])"})}, {"expect", 1}},
      Json{{"raw", Json::array({R"(["REQ","y",{"kinds":[1]},[1]])"})}, {"expect", 1}},
      Json{{"raw", Json::array({R"(["REQ","",{"kinds":[1]}])"})}, {"expect", 1}},
      Json{{"raw", Json::array({R"(["REQ",")" + long_id + R"(",{"kinds":[1]}])",
                                R"(["REQ",")" + long_id.substr(1) + R"(",{"kinds":[1]}])"})},
           {"expect", 3}},
      Json{{"raw", Json(sixteen)}, {"expect", 17}},
      req(parse(R"([{"kinds":[1]},"no object"])")),
      req(ten_filters),
      req(Json(std::vector<Json>(11, parse(R"({"kinds":[1]})")))),
  }));
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out[0]["frames"], parse(R"([["CLOSED","x","invalid: 필터는 JSON 객체여야 합니다"]])"));
  EXPECT_EQ(out[1]["frames"], parse(R"([["CLOSED","y","invalid: 필터는 JSON 객체여야 합니다"]])"));
  EXPECT_EQ(out[2]["frames"], parse(R"([["CLOSED","","invalid: 구독 ID가 비어 있습니다"]])"));
  ASSERT_EQ(out[3]["frames"].size(), 3u);
  EXPECT_EQ(out[3]["frames"][0], Json::array({"CLOSED", long_id, "invalid: 구독 ID는 64자까지입니다"}));
  EXPECT_EQ(out[3]["frames"][1][1], long_id.substr(1));  // 64 characters are served
  ASSERT_EQ(out[4]["frames"].size(), 17u);
  EXPECT_EQ(out[4]["frames"][15], parse(R"(["EOSE","s15"])"));
  EXPECT_EQ(out[4]["frames"][16], parse(R"(["CLOSED","s16","restricted: 구독은 한 연결에 16개까지입니다"])"));
  EXPECT_EQ(out[5]["closed"], "invalid: 필터는 JSON 객체여야 합니다");
  EXPECT_EQ(out[5]["stored"], Json::array());
  // Ten filters are all answered, the tenth too; eleven are refused whole.
  EXPECT_EQ(out[6]["stored"].size(), 1u) << json_write(out[6]);
  EXPECT_EQ(out[7]["closed"], "invalid: 필터는 한 구독에 10개까지입니다");
  EXPECT_EQ(out[7]["stored"], Json::array());
}

// A tag condition that is not an array of texts closes the subscription
// with nothing sent, rather than reading as no condition and answering
// every post; an array of texts is served as asked.
TEST_F(RelayNip01, TagConditionsThatAreNoArraysOfTextsAreClosed) {
  test::FixedClock clock(kNow);
  const Json post = test::rvn_post("stored", kNow);
  ASSERT_TRUE(relay_accept_shop_post(as_held(post)).accepted);
  const std::string kind = json_write(post["kind"]);
  const char* const refused[] = {R"("room")", "null", R"({"room":1})", "true", "[1]", R"(["a",null])"};
  Json list = Json::array();
  for (const char* value : refused)
    list.push_back(
        Json{{"raw", Json::array({R"(["REQ","t",{"kinds":[)" + kind + R"(],"#e":)" + value + "}]"})}, {"expect", 1}});
  list.push_back(Json{{"raw", Json::array({R"(["REQ","t",{"kinds":[)" + kind + R"(],"#e":["room"]}])",
                                           R"(["REQ","u",{"kinds":[)" + kind + R"(]}])"})},
                      {"expect", 3}});
  const Json out = steps(list);
  ASSERT_EQ(out.size(), list.size());
  for (size_t i = 0; i < std::size(refused); ++i)
    EXPECT_EQ(out[i]["frames"],
              Json::array({Json::array({"CLOSED", "t", "invalid: 태그 조건은 글자들의 배열이어야 합니다"})}))
        << refused[i];
  EXPECT_EQ(out.back()["frames"],
            Json::array({Json::array({"EOSE", "t"}), Json::array({"EVENT", "u", post}), Json::array({"EOSE", "u"})}));
}

// The second filter's tag condition is held as the first's: one that is no
// array of texts closes the subscription, and one that is matches only
// posts carrying a value of it.
TEST_F(RelayNip01, TheSecondFiltersTagConditionIsHeldToo) {
  test::FixedClock clock(kNow);
  const Json post = test::rvn_post("stored", kNow);
  ASSERT_TRUE(relay_accept_shop_post(as_held(post)).accepted);
  const std::string kind = json_write(post["kind"]);
  const std::string other = R"({"kinds":[)" + kind + R"(],"authors":[")" + std::string(64, 'a') + R"("]})";
  const auto req = [&](const std::string& second) { return R"(["REQ","t",)" + other + "," + second + "]"; };
  const Json out = steps(Json::array({
      Json{{"raw", Json::array({req(R"({"kinds":[)" + kind + R"(],"#e":"room"})")})}, {"expect", 1}},
      Json{{"raw", Json::array({req(R"({"kinds":[)" + kind + R"(],"#t":["not-its-topic"]})")})}, {"expect", 1}},
      Json{{"raw", Json::array({req(R"({"kinds":[)" + kind + R"(]})")})}, {"expect", 2}},
  }));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0]["frames"],
            Json::array({Json::array({"CLOSED", "t", "invalid: 태그 조건은 글자들의 배열이어야 합니다"})}));
  EXPECT_EQ(out[1]["frames"], Json::array({Json::array({"EOSE", "t"})}));
  EXPECT_EQ(out[2]["frames"], Json::array({Json::array({"EVENT", "t", post}), Json::array({"EOSE", "t"})}));
}

// Every REQ gets one answer. One that is no JSON, nested past the reader's
// depth or holding a lone surrogate, is closed as a REQ that cannot be
// served is; one whose id does not read either, or whose id is no text, has
// no subscription to close and is told in a NOTICE; a verb written with
// escapes reads as the verb, in a frame that reads and in one that does
// not. Either way the next request on the connection is served.
TEST_F(RelayNip01, EveryRequestGetsOneAnswer) {
  test::FixedClock clock(kNow);
  // The frame and the filter are two levels; the rest nest in "x".
  const auto nested = [](const std::string& id, int depth) {
    const auto inner = static_cast<size_t>(depth - 2);
    return R"(["REQ",")" + id + R"(",{"kinds":[1],"x":)" + std::string(inner, '[') + std::string(inner, ']') + "}]";
  };
  const std::string next = R"(["REQ","next",{"kinds":[1]}])";
  const Json closed = Json::array({"CLOSED", "bad", "invalid: 요청을 읽지 못했습니다"});
  const Json no_text_id = Json::array({"NOTICE", "invalid: 구독 ID는 글자여야 합니다"});
  struct Case {
    const char* name;
    std::string frame;
    Json answer;
  };
  const std::vector<Case> cases = {
      {"nested 127 deep, which reads", nested("deep", 127), Json::array({"EOSE", "deep"})},
      {"nested 128 deep", nested("bad", 128), closed},
      {"nested 400 deep", nested("bad", 400), closed},
      {"a lone surrogate in a tag value", R"(["REQ","bad",{"#t":["\ud800"]}])", closed},
      {"a lone low surrogate in a filter's key", R"(["REQ","bad",{"\udc00":1}])", closed},
      {"spaces and an escaped id", R"( [ "REQ" , "b\u0061d" , {"#t":["\ud800"]}])", closed},
      {"a lone surrogate in the id", R"(["REQ","\ud800",{"kinds":[1]}])",
       Json::array({"NOTICE", "invalid: 요청을 읽지 못했습니다"})},
      {"a number for the id", R"(["REQ",5,{"kinds":[1]}])", no_text_id},
      {"null for the id", R"(["REQ",null,{"kinds":[1]}])", no_text_id},
      {"an object for the id", R"(["REQ",{"id":"a"}])", no_text_id},
      {"no id at all", R"(["REQ"])", no_text_id},
      {"an escaped verb", R"(["\u0052EQ","esc",{"kinds":[1]}])", Json::array({"EOSE", "esc"})},
      {"an escaped verb in a frame that does not read", R"(["\u0052E\u0051","bad",{"#t":["\ud800"]}])", closed},
  };
  Json list = Json::array();
  for (const Case& c : cases) list.push_back(Json{{"raw", Json::array({c.frame, next})}, {"expect", 2}});
  const Json out = steps(list);
  ASSERT_EQ(out.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(out[i]["frames"], Json::array({cases[i].answer, Json::array({"EOSE", "next"})}));
  }
}

// A REQ that does not read, answered CLOSED, ends the subscription its id
// named: a post stored afterwards goes live to the connection's other
// subscription only. Both subscriptions match it, and a live event goes to
// them in the order they were opened, so "bad" would come first.
TEST_F(RelayNip01, ARequestThatDoesNotReadEndsTheSubscriptionOfItsId) {
  test::FixedClock clock(kNow);
  const Json post = test::rvn_post("after the close", kNow);
  const Json out = steps(Json::array({Json{{"raw", Json::array({
                                                       R"(["REQ","bad",{"kinds":[1],"limit":0}])",
                                                       R"(["REQ","m",{"kinds":[1],"limit":0}])",
                                                       R"(["REQ","bad",{"#t":["\ud800"]}])",
                                                       json_write(Json::array({"EVENT", post})),
                                                   })},
                                           {"expect", 5}}}));
  ASSERT_EQ(out.size(), 1u);
  const Json& frames = out[0]["frames"];
  ASSERT_EQ(frames.size(), 5u) << json_write(frames);
  EXPECT_EQ(frames[0], parse(R"(["EOSE","bad"])"));
  EXPECT_EQ(frames[1], parse(R"(["EOSE","m"])"));
  EXPECT_EQ(frames[2], Json::array({"CLOSED", "bad", "invalid: 요청을 읽지 못했습니다"}));
  // The OK and the live event may come in either order.
  std::vector<Json> last = {frames[3], frames[4]};
  std::sort(last.begin(), last.end(), [](const Json& a, const Json& b) { return json_write(a) < json_write(b); });
  EXPECT_EQ(last, (std::vector<Json>{Json::array({"EVENT", "m", post}), Json::array({"OK", post["id"], true, ""})}));
}

TEST_F(RelayNip01, PlacesAreSharedPerClient) {
  Json list = Json::array({Json{{"open", 9}, {"from", "127.0.0.2"}}});
  for (int a = 3; a <= 9; ++a) list.push_back(Json{{"open", 8}, {"from", "127.0.0." + std::to_string(a)}});
  // All 64 are taken: a newcomer takes the oldest place of a client that
  // holds the most, and only a newcomer does.
  list.push_back(Json{{"open", 1}, {"from", "127.0.0.10"}});
  list.push_back(Json{{"held_open", 64}});
  list.push_back(Json{{"open", 1}, {"from", "127.0.0.10"}});
  list.push_back(Json{{"close_all", true}});
  // Through the tunnel's path each forwarded client has its own share.
  const Json tunnel{{"x-forwarded-for", "203.0.113.7"}};
  list.push_back(Json{{"open", 9}, {"headers", tunnel}});
  list.push_back(Json{{"open", 2}, {"headers", Json{{"x-forwarded-for", "203.0.113.8"}}}});
  list.push_back(Json{{"close_all", true}});
  const Json out = steps(list);
  ASSERT_EQ(out.size(), 15u);
  EXPECT_EQ(out[0], (Json{{"admitted", 8}, {"crowded", 1}}));
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(out[i], (Json{{"admitted", 8}, {"crowded", 0}})) << i;
  EXPECT_EQ(out[8], (Json{{"admitted", 1}, {"crowded", 0}}));
  EXPECT_EQ(out[9], (Json{{"open", 64}}));
  EXPECT_EQ(out[10], (Json{{"admitted", 0}, {"crowded", 1}}));
  EXPECT_EQ(out[12], (Json{{"admitted", 8}, {"crowded", 1}}));
  EXPECT_EQ(out[13], (Json{{"admitted", 2}, {"crowded", 0}}));
  EXPECT_TRUE(test::eventually([] { return relay_connection_count_for_tests() == 0; }));
}

TEST_F(RelayNip01, ANewcomerIsServedWhileAnyClientHoldsMoreThanOne) {
  struct Row {
    int addresses;
    int each;
    bool tunnel;
    bool served;
  } rows[] = {{8, 8, false, true},
              {16, 4, false, true},
              {32, 2, false, true},
              {8, 8, true, true},
              // Each of 64 holding one holds a subscription: none gives way.
              {64, 1, false, false}};
  for (const Row& row : rows) {
    const auto from = [&](int a) {
      Json step = Json::object();
      if (row.tunnel)
        step["headers"] = Json{{"x-forwarded-for", "203.0.113." + std::to_string(a)}};
      else
        step["from"] = "127.0.0." + std::to_string(a);
      return step;
    };
    Json list = Json::array();
    for (int a = 2; a < 2 + row.addresses; ++a) {
      Json step = from(a);
      step["open"] = row.each;
      list.push_back(step);
    }
    Json newcomer = from(2 + row.addresses);
    newcomer["open"] = 1;
    list.push_back(newcomer);
    list.push_back(Json{{"held_open", 64}});
    list.push_back(Json{{"close_all", true}});
    const Json out = steps(list);
    const std::string what =
        std::to_string(row.addresses) + " x " + std::to_string(row.each) + (row.tunnel ? " tunnel" : "");
    ASSERT_EQ(out.size(), list.size()) << what;
    EXPECT_EQ(out[row.addresses], (Json{{"admitted", row.served ? 1 : 0}, {"crowded", row.served ? 0 : 1}})) << what;
    EXPECT_EQ(out[row.addresses + 1], (Json{{"open", 64}})) << what;
    EXPECT_TRUE(test::eventually([] { return relay_connection_count_for_tests() == 0; })) << what;
  }
}

using RelayPlaces = RelayNip01;

// With every place taken and each client holding one, a newcomer takes the
// place idle longest (no subscription open, nothing heard within the
// shares' idle_after) and is turned away when every place is in use, also
// where the subscriptions were never sent an event (phones waiting for
// their orders). A client holding two gives up its idle place before the
// one in use.
TEST_F(RelayPlaces, ANewcomerTakesTheLongestIdlePlaceAndLeavesThoseInUse) {
  using std::chrono::milliseconds;
  test::FixedClock clock(kNow);
  enum Kind { idle, listening, active };
  struct Group {
    int first, addresses, each;
    Kind kind;
  };
  struct Row {
    const char* what;
    std::vector<Group> groups;  // opened in this order, one client per address
    milliseconds idle_after;
    bool served;
    std::vector<int> still_open;  // of each group, then of the newcomer
  } rows[] = {
      {"64 in use", {{0, 64, 1, active}}, milliseconds(0), false, {64, 0}},
      {"64 idle", {{0, 64, 1, idle}}, milliseconds(0), true, {63, 1}},
      {"64 heard from within the while", {{0, 64, 1, idle}}, std::chrono::hours(1), false, {64, 0}},
      {"the first idle, the rest in use", {{0, 1, 1, idle}, {1, 63, 1, active}}, milliseconds(0), true, {0, 63, 1}},
      {"the last idle, the rest in use", {{0, 63, 1, active}, {63, 1, 1, idle}}, milliseconds(0), true, {63, 0, 1}},
      {"of the idle, the one heard from longest ago",
       {{0, 1, 1, idle}, {1, 31, 1, idle}, {32, 32, 1, active}},
       milliseconds(0),
       true,
       {0, 31, 32, 1}},
      {"a client holding two gives up its idle one",
       {{0, 62, 1, active}, {62, 1, 1, active}, {62, 1, 1, idle}},
       milliseconds(0),
       true,
       {62, 1, 0, 1}},
      {"64 listening to what nothing sends", {{0, 64, 1, listening}}, milliseconds(0), false, {64, 0}},
      {"listeners beside those sent an event",
       {{0, 1, 1, listening}, {1, 62, 1, active}, {63, 1, 1, listening}},
       milliseconds(0),
       false,
       {1, 62, 1, 0}},
      // Fresh addresses one after another are all turned away.
      {"churn from fresh addresses",
       {{0, 64, 1, listening}, {64, 1, 1, active}, {65, 8, 1, listening}},
       milliseconds(0),
       false,
       {64, 0, 0, 0}},
  };
  ASSERT_TRUE(relay_accept_shop_post(as_held(test::rvn_post("to be sent", kNow))).accepted);
  const std::string newcomer_address = "127.0.0.100";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RelayShares shares;
    shares.idle_after = row.idle_after;
    set_relay_shares_for_tests(shares);
    Json list = Json::array();
    std::vector<size_t> group_of;  // each open step's group
    for (size_t g = 0; g < row.groups.size(); ++g) {
      const Group& group = row.groups[g];
      for (int a = group.first; a < group.first + group.addresses; ++a) {
        list.push_back(Json{{"open", group.each},
                            {"from", "127.0.0." + std::to_string(2 + a)},
                            {"idle", group.kind == idle},
                            {"active", group.kind == active}});
        group_of.push_back(g);
      }
    }
    list.push_back(Json{{"open", 1}, {"from", newcomer_address}});
    group_of.push_back(row.groups.size());
    list.push_back(Json{{"held_open", 64}, {"groups", true}});
    list.push_back(Json{{"close_all", true}});
    const Json out = steps(list);
    ASSERT_EQ(out.size(), list.size());
    const Json& newcomer = out[list.size() - 3];
    EXPECT_EQ(newcomer, (Json{{"admitted", row.served ? 1 : 0}, {"crowded", row.served ? 0 : 1}}));
    const Json& held = out[list.size() - 2];
    EXPECT_EQ(held["open"], 64);
    std::vector<int> still_open(row.groups.size() + 1, 0);
    ASSERT_EQ(held["groups"].size(), group_of.size());
    for (size_t i = 0; i < group_of.size(); ++i) still_open[group_of[i]] += held["groups"][i].get<int>();
    EXPECT_EQ(still_open, row.still_open);
    EXPECT_TRUE(test::eventually([] { return relay_connection_count_for_tests() == 0; }));
  }
}

// Through the tunnel, with every place taken, the clients of one /56 (then
// one /48; an IPv4 /24) count as one: 64 networks of one provider's block
// give way to a newcomer from elsewhere, not to one of their own block.
TEST_F(RelayPlaces, TunnelClientsOfOneWiderBlockGiveWayToANewcomerFromElsewhere) {
  test::FixedClock clock(kNow);
  ASSERT_TRUE(relay_accept_shop_post(as_held(test::rvn_post("to be sent", kNow))).accepted);
  const auto via = [](const std::string& address) {
    return Json{{"open", 1}, {"active", true}, {"headers", Json{{"x-forwarded-for", address}}}};
  };
  const auto hex = [](int n) {
    char out[8];
    std::snprintf(out, sizeof out, "%x", n);
    return std::string(out);
  };
  const auto slash56 = [&](int i) { return "2001:db8:1:" + hex(i) + "::1"; };
  const auto slash48 = [&](int i) { return "2001:db8:1:" + hex(i * 256) + "::1"; };
  const auto slash24 = [](int i) { return "203.0.113." + std::to_string(1 + i); };
  struct Row {
    const char* what;
    std::function<std::string(int)> network;  // the i-th of the 64
    std::string newcomer;
    bool served;
  } rows[] = {
      {"a /56, a newcomer from another", slash56, "2001:db8:2::1", true},
      {"a /56, a newcomer of it", slash56, "2001:db8:1:ff::1", false},
      {"a /48, a newcomer from another", slash48, "2001:db8:2::1", true},
      {"a /48, a newcomer of it", slash48, "2001:db8:1:ff00::1", false},
      {"a /56, a newcomer on the shop's network", slash56, "", true},
      {"an IPv4 /24, a newcomer from another", slash24, "198.51.100.9", true},
      {"an IPv4 /24, a newcomer of it", slash24, "203.0.113.200", false},
      {"an IPv4 /24, a newcomer by IPv6", slash24, "2001:db8:2::1", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    set_relay_shares_for_tests({});
    Json list = Json::array();
    for (int i = 0; i < 64; ++i) list.push_back(via(row.network(i)));
    list.push_back(row.newcomer.empty() ? Json{{"open", 1}, {"active", true}, {"from", "127.0.0.9"}}
                                        : via(row.newcomer));
    list.push_back(Json{{"held_open", 64}});
    list.push_back(Json{{"close_all", true}});
    const Json out = steps(list);
    ASSERT_EQ(out.size(), list.size());
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], (Json{{"admitted", 1}, {"crowded", 0}})) << i;
    EXPECT_EQ(out[64], (Json{{"admitted", row.served ? 1 : 0}, {"crowded", row.served ? 0 : 1}}));
    EXPECT_EQ(out[65], (Json{{"open", 64}}));
    EXPECT_TRUE(test::eventually([] { return relay_connection_count_for_tests() == 0; }));
  }
}

// Twenty phones wait for their orders (a subscription to the order's key,
// nothing sent) on a relay full of strangers' listeners, one Wi-Fi client
// holding eight and one tunnel block holding eight. Fresh addresses, on
// the Wi-Fi or each from a fresh /48 through the tunnel, take the places of
// the client and the block holding most and are then turned away; no
// phone loses its place, and each is sent its order's event when the shop
// posts it.
TEST_F(RelayPlaces, WaitingPhonesKeepTheirPlacesAgainstChurnFromFreshAddresses) {
  test::FixedClock clock(kNow);
  const Json stranger_filter = parse(R"({"kinds":[30999],"limit":0})");
  const auto hex = [](int n) {
    char out[8];
    std::snprintf(out, sizeof out, "%x", n);
    return std::string(out);
  };
  const auto via = [](const std::string& address) { return Json{{"x-forwarded-for", address}}; };
  struct Row {
    const char* what;
    bool tunnel;
  } rows[] = {{"fresh Wi-Fi addresses", false}, {"fresh /48s through the tunnel", true}};
  constexpr int kPhones = 20, kTunnelPhones = 6, kChurn = 40;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    set_relay_shares_for_tests({});
    Json list = Json::array();
    int opened = 0;  // "open" steps so far: each one's group index
    const auto open = [&](Json step) {
      list.push_back(std::move(step));
      return opened++;
    };
    // The shop's own, on loopback, in a place beside the 64.
    const int poster = open(Json{{"open", 1}, {"filter", stranger_filter}});
    std::vector<int> phones;
    std::vector<Json> orders;
    for (int i = 0; i < kPhones; ++i) {
      const auto key = static_cast<uint8_t>(40 + i);
      orders.push_back(test::rvn_post(std::string(row.what) + " order " + std::to_string(i), kNow, key));
      Json step{{"open", 1},
                {"filter",
                 Json{{"kinds", Json::array({1})}, {"authors", Json::array({nip_pubkey(key)})}, {"since", kNow - 60}}}};
      if (i < kTunnelPhones)
        step["headers"] = via("2001:db8:" + hex(0x100 + i) + "::1");
      else
        step["from"] = "127.0.0." + std::to_string(10 + i);
      phones.push_back(open(std::move(step)));
    }
    open(Json{{"open", 8}, {"from", "127.0.0.50"}, {"filter", stranger_filter}});
    for (int i = 0; i < 8; ++i)
      open(Json{{"open", 1}, {"headers", via("2001:db8:ff:" + hex(i) + "::1")}, {"filter", stranger_filter}});
    const int singles = kMaxRelayConnections - kPhones - 16;
    for (int i = 0; i < singles; ++i)
      open(Json{{"open", 1}, {"from", "127.0.0." + std::to_string(60 + i)}, {"filter", stranger_filter}});
    const size_t churn_from = list.size();
    for (int i = 0; i < kChurn; ++i) {
      Json step{{"open", 1}, {"filter", stranger_filter}};
      if (row.tunnel)
        step["headers"] = via("2001:db8:" + hex(0x1000 + i) + "::1");
      else
        step["from"] = "127.0.1." + std::to_string(1 + i);
      open(std::move(step));
    }
    list.push_back(Json{{"held_open", 65}, {"groups", true}});
    const size_t sends_from = list.size();
    for (const Json& order : orders) list.push_back(Json{{"send", order}, {"group", poster}});
    std::vector<std::string> order_ids;
    for (const Json& order : orders) order_ids.push_back(order["id"]);
    list.push_back(Json{{"received", Json(order_ids)}, {"groups", Json(phones)}});
    list.push_back(Json{{"close_all", true}});
    const Json out = steps(list);
    ASSERT_EQ(out.size(), list.size());
    for (size_t i = 0; i < churn_from; ++i) ASSERT_EQ(out[i]["crowded"], 0) << i;
    int admitted = 0;
    for (size_t i = churn_from; i < churn_from + kChurn; ++i) admitted += out[i]["admitted"].get<int>();
    // Seven of the client's eight, seven of the block's eight.
    EXPECT_EQ(admitted, 14);
    const Json& held = out[churn_from + kChurn];
    EXPECT_EQ(held["open"], 65);
    for (const int phone : phones) EXPECT_EQ(held["groups"][phone], 1) << "phone of group " << phone;
    EXPECT_EQ(held["groups"][poster], 1);
    for (size_t i = 0; i < orders.size(); ++i)
      EXPECT_EQ(out[sends_from + i], (Json{{"ok", true}, {"reason", ""}})) << i;
    const Json& received = out[sends_from + orders.size()]["groups"];
    ASSERT_EQ(received.size(), phones.size());
    for (size_t i = 0; i < phones.size(); ++i)
      EXPECT_EQ(received[i], Json::array({Json::array({order_ids[i]})})) << "phone " << i;
    EXPECT_TRUE(test::eventually([] { return relay_connection_count_for_tests() == 0; }));
  }
}

// A place beside the 64 is the program's own only for a connection of the
// program: from 127.0.0.1 with no tunnel or proxy header, and with no
// Origin or the shop server's own. A page another program serves on this
// computer, a tunnel client whose address is 127.0.0.1 and a proxy's
// request are strangers, one client's eight among the 64.
TEST_F(RelayPlaces, OnlyTheProgramsOwnConnectionsTakeTheOwnPlaces) {
  const auto with = [](Json headers, const char* name, const char* value) {
    headers[name] = value;
    return headers;
  };
  const Json own_page{{"host", "127.0.0.1:8790"}, {"origin", "http://127.0.0.1:8790"}};
  struct Row {
    const char* what;
    Json headers;
    bool own;
  } rows[] = {
      {"the program's own socket", Json::object(), true},
      {"a page of the shop server", own_page, true},
      {"a page of the shop server by localhost", Json{{"host", "localhost:8790"}, {"origin", "http://localhost:8790"}},
       true},
      {"a page another program serves here", Json{{"origin", "http://127.0.0.1:8088"}}, false},
      {"another program's page, the Host the shop's", with(own_page, "origin", "http://127.0.0.1:8088"), false},
      {"an opaque origin", Json{{"origin", "null"}}, false},
      {"a tunnel client from 127.0.0.1", Json{{"x-forwarded-for", "127.0.0.1"}}, false},
      {"a tunnel client from ::1", Json{{"cf-connecting-ip", "::1"}}, false},
      {"the shop's page through the tunnel", with(own_page, "cf-connecting-ip", "127.0.0.1"), false},
      {"a proxy's request", Json{{"via", "1.1 proxy"}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Json open{{"open", 9}};
    if (!row.headers.empty()) open["headers"] = row.headers;
    const Json out = steps(Json::array({open, Json{{"close_all", true}}}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (Json{{"admitted", row.own ? 9 : 8}, {"crowded", row.own ? 0 : 1}}));
    EXPECT_TRUE(test::eventually([] { return relay_connection_count_for_tests() == 0; }));
  }
}

// No stranger takes one of the program's places, however idle it is: with
// the 64 in use and the program's 32 idle, a newcomer is turned away.
TEST_F(RelayPlaces, AStrangerNeverTakesAnIdlePlaceOfTheProgram) {
  test::FixedClock clock(kNow);
  ASSERT_TRUE(relay_accept_shop_post(as_held(test::rvn_post("to be sent", kNow))).accepted);
  RelayShares shares;
  shares.idle_after = std::chrono::milliseconds(0);
  set_relay_shares_for_tests(shares);
  Json list = Json::array({Json{{"open", kOwnRelayConnections}, {"idle", true}}});
  for (size_t i = 0; i < kMaxRelayConnections; ++i)
    list.push_back(Json{{"open", 1}, {"active", true}, {"from", "127.0.0." + std::to_string(2 + i)}});
  list.push_back(Json{{"open", 1}, {"idle", true}, {"from", "127.0.1.1"}});
  list.push_back(Json{{"held_open", kOwnRelayConnections + kMaxRelayConnections}, {"groups", true}});
  list.push_back(Json{{"close_all", true}});
  const Json out = steps(list);
  ASSERT_EQ(out.size(), list.size());
  EXPECT_EQ(out[0], (Json{{"admitted", kOwnRelayConnections}, {"crowded", 0}}));
  EXPECT_EQ(out[kMaxRelayConnections + 1], (Json{{"admitted", 0}, {"crowded", 1}}));
  const Json& held = out[kMaxRelayConnections + 2];
  EXPECT_EQ(held["open"], kOwnRelayConnections + kMaxRelayConnections);
  EXPECT_EQ(held["groups"][0], kOwnRelayConnections);
  EXPECT_TRUE(test::eventually([] { return relay_connection_count_for_tests() == 0; }));
}

// Through the tunnel the addresses of one IPv6 /64 are one client, and an
// IPv4-mapped address is its IPv4 one.
TEST_F(RelayPlaces, TheAddressesOfOneIPv6Slash64AreOneClient) {
  const auto via = [](const std::string& address, int n) {
    return Json{{"open", n}, {"headers", Json{{"x-forwarded-for", address}}}};
  };
  Json list = Json::array();
  for (int i = 1; i <= 10; ++i) list.push_back(via("2001:db8:1:2::" + std::to_string(i), 1));
  list.push_back(via("2001:db8:1:3::1", 1));
  list.push_back(via("203.0.113.5", 8));
  list.push_back(via("::ffff:203.0.113.5", 1));
  list.push_back(Json{{"close_all", true}});
  const Json out = steps(list);
  ASSERT_EQ(out.size(), list.size());
  const Json one = Json{{"admitted", 1}, {"crowded", 0}}, none = Json{{"admitted", 0}, {"crowded", 1}};
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(out[i], i < 8 ? one : none) << i;
  EXPECT_EQ(out[10], one);
  EXPECT_EQ(out[11], (Json{{"admitted", 8}, {"crowded", 0}}));
  EXPECT_EQ(out[12], none);
}

TEST_F(RelayNip01, EventBudgetsArePerClientAndPerAuthorNotPerConnection) {
  test::FixedClock clock(kNow);
  set_relay_shares_for_tests({.events_per_client = 5, .events_per_author = 3});
  const auto post = [](uint8_t key, int n) { return test::rvn_post("budget " + std::to_string(n), kNow, key); };
  // Forged and repeated copies under an author's key spend the sender's
  // budget, not the author's.
  Json forged = post(10, 1);
  forged["content"] = "RVN changed";
  const Json real = post(10, 2);
  // Each publish is a connection of its own.
  const Json out = steps(Json::array({
      publish(forged, "127.0.0.5"),
      publish(forged, "127.0.0.5"),
      publish(real, "127.0.0.6"),
      publish(real, "127.0.0.6"),
      publish(real, "127.0.0.6"),
      publish(post(10, 3), "127.0.0.7"),
      publish(post(7, 1), "127.0.0.2"),
      publish(post(7, 2), "127.0.0.2"),
      publish(post(7, 3), "127.0.0.2"),
      publish(post(7, 4), "127.0.0.3"),  // the author's fourth, from elsewhere
      publish(post(8, 1), "127.0.0.2"),
      publish(post(8, 2), "127.0.0.2"),
      publish(post(9, 1), "127.0.0.2"),  // the client's sixth
      publish(post(9, 2), "127.0.0.4"),
  }));
  ASSERT_EQ(out.size(), 14u);
  EXPECT_EQ(out[0], (Json{{"ok", false}, {"reason", "invalid: 서명이 맞지 않습니다"}}));
  for (size_t i = 2; i < 6; ++i) EXPECT_EQ(out[i]["ok"], true) << i << " " << json_write(out[i]);
  const bool expected[] = {true, true, true, false, true, true, false, true};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(out[6 + i]["ok"], expected[i]) << i << " " << json_write(out[6 + i]);
    if (!expected[i]) {
      EXPECT_EQ(out[6 + i]["reason"], "rate-limited: 한 번에 너무 많습니다") << i;
    }
  }
}

// Through the tunnel a client's budget is its network's: the /64s of one
// IPv6 /48, the addresses of one IPv4 /24, share one; another network and
// the shop's Wi-Fi addresses have their own.
TEST_F(RelayNip01, ThroughTheTunnelEventBudgetsArePerNetwork) {
  test::FixedClock clock(kNow);
  set_relay_shares_for_tests({.events_per_client = 3});
  const auto via = [](const Json& event, const std::string& address) {
    Json step = publish(event);
    step["headers"] = Json{{"x-forwarded-for", address}};
    return step;
  };
  int n = 0;
  const auto post = [&n] {
    ++n;
    return test::rvn_post("listing " + std::to_string(n), kNow, static_cast<uint8_t>(n));
  };
  struct Row {
    const char* what;
    std::vector<std::string> from;  // one publish each; "" from a Wi-Fi address of its own
    std::vector<bool> taken;
  } rows[] = {
      {"four /64s of one /48",
       {"2001:db8:7:1::1", "2001:db8:7:2::1", "2001:db8:7:3::1", "2001:db8:7:4::1"},
       {true, true, true, false}},
      {"another /48 beside it", {"2001:db8:8:1::1"}, {true}},
      {"four addresses of one /24",
       {"203.0.113.1", "203.0.113.2", "203.0.113.3", "203.0.113.4"},
       {true, true, true, false}},
      {"another /24 beside it", {"203.0.114.1"}, {true}},
      {"four Wi-Fi addresses", {"", "", "", ""}, {true, true, true, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Json list = Json::array();
    for (size_t i = 0; i < row.from.size(); ++i)
      list.push_back(row.from[i].empty() ? publish(post(), "127.0.0." + std::to_string(20 + i))
                                         : via(post(), row.from[i]));
    const Json out = steps(list);
    ASSERT_EQ(out.size(), row.taken.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i]["ok"], row.taken[i]) << i << " " << json_write(out[i]);
  }
}

TEST_F(RelayNip01, APostAnsweredOkIsOnDiskBeforeTheAnswer) {
  test::FixedClock clock(kNow);
  const Json first = test::rvn_post("kept before ok", kNow), second = test::rvn_post("and this", kNow + 1);
  const Json out = steps(Json::array({publish(first), publish(second)}));
  ASSERT_EQ(out.size(), 2u);
  ASSERT_EQ(out[1]["ok"], true);
  // No save loop runs here: what a restart reads back is what the OK saved.
  reset_relay_stores_for_tests();
  EXPECT_EQ(nip_ids([] {
              std::vector<Json> v;
              for (const HeldEvent& e : relay_query_posts_for_tests({Json::object()})) v.push_back(*e);
              return v;
            }()),
            (std::vector<std::string>{first["id"], second["id"]}));
}

}  // namespace
}  // namespace qs::nostr
