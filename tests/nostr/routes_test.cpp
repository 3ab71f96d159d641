#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "home/public_relays.h"
#include "nostr/nostr_commands.h"
#include "nostr/nostr_routes.h"
#include "nostr/relay_list.h"
#include "nostr/relay_reads.h"
#include "nostr/relay_service.h"
#include "nostr/relay_socket.h"
#include "nostr/relay_store.h"
#include "runtime/runtime.h"
#include "shop_server/server_start.h"
#include "shop_server/tunnel_status.h"
#include "signed_events.h"
#include "support/data_home_test.h"
#include "support/json_text.h"
#include "support/nostr_tools.h"
#include "support/open_descriptors.h"
#include "support/raw_http_client.h"
#include "support/relay_sim.h"
#include "support/sealed_shop_door.h"
#include "support/sim_node.h"
#include "support/waiting.h"

namespace qs::nostr {
namespace {

using test::parse;
using test::RawAnswer;

using test::kNow;
const std::string kOwner = std::string(32, 'o');
const std::string kStaff = std::string(32, 's');
const std::string kScanner = std::string(32, 'c');

// The shop server with the sealed door and the Nostr routes; the program's
// own relay list names it first, and the public relays are not there.
class NostrRoutes : public test::DataHomeTest {
 protected:
  void SetUp() override {
    reset_relay_stores_for_tests();
    reset_relay_rate_log_for_tests();
    register_nostr_routes();
    door_.start(kOwner, {{"staff", kStaff}, {"scanner", kScanner}}, kNow + 86'400 * 365);
    shop_server::set_server_start_options_for_tests({.address = "127.0.0.1", .port = door_.port()});
    const std::string nowhere = "ws://127.0.0.1:" + std::to_string(nowhere_.port()) + "/r";
    set_public_relays({nowhere, nowhere + "2", nowhere + "3"});
  }
  void TearDown() override {
    door_.stop();
    set_relay_client_settings_for_tests({});
    set_public_relays({});
    shop_server::set_server_start_options_for_tests({});
    reset_relay_stores_for_tests();
    reset_relay_rate_log_for_tests();
  }

  // The public relays doubles that take the request and never answer, read
  // with these limits (restored when the test ends).
  static void hang_every_relay(test::RelaySim& relays, std::chrono::milliseconds open, std::chrono::milliseconds read) {
    ASSERT_TRUE(relays.start());
    const std::vector<std::string> hanging = relays.hanging_relays();
    ASSERT_FALSE(hanging.empty());
    set_public_relays(hanging);
    RelayClientSettings settings;
    settings.query_open = open;
    settings.query_read = read;
    set_relay_client_settings_for_tests(settings);
  }

  // A POST from this computer's own page (the token gate marks it).
  RawAnswer from_own_page(const std::string& path, const std::string& body, const std::string& extra = "") {
    test::RawHttpClient client(door_.port());
    EXPECT_TRUE(client.send(test::raw_request(
        "POST", path, "127.0.0.1:8790",
        "origin: http://127.0.0.1:8790\r\nsec-fetch-site: same-origin\r\ncontent-type: application/json\r\n" + extra,
        body)));
    auto a = client.read_answer();
    EXPECT_TRUE(a) << path;
    return a ? *a : RawAnswer{};
  }
  // A plain POST of a phone on the shop network.
  RawAnswer plain(const std::string& path, const std::string& body, const std::string& headers) {
    test::RawHttpClient client(door_.port());
    EXPECT_TRUE(client.send(
        test::raw_request("POST", path, "127.0.0.1:" + std::to_string(door_.port()), headers, body)));
    auto a = client.read_answer();
    EXPECT_TRUE(a) << path;
    return a ? *a : RawAnswer{};
  }
  test::SealedAnswer sealed(const std::string& token, const Json& body) {
    return door_.call(token, "POST", "/api/nostr/publish", body, now_unix());
  }
  std::string publish_status(const Json& event) {
    RawAnswer a = from_own_page("/api/nostr/publish", json_write(event));
    return std::to_string(a.status) + " " + a.body;
  }

  test::SealedShopDoor door_;
  test::ClosedLoopbackPort nowhere_;
};

TEST_F(NostrRoutes, PublishByCallerAndBody) {
  test::FixedClock clock(kNow);
  const Json post = test::rvn_post("from the shop", kNow);
  const std::string local = local_relay_url();

  // This computer's page: sent on, the shop's own relay took it.
  RawAnswer own = from_own_page("/api/nostr/publish", json_write(post) + "\n");
  ASSERT_EQ(own.status, 200) << own.body;
  EXPECT_EQ(own.header("content-type"), "application/json");
  const Json result = parse(own.body);
  EXPECT_EQ(result["ok"], Json::array({local}));
  ASSERT_EQ(result["failed"].size(), 3u);
  EXPECT_EQ(test::json_keys(result["failed"][0]), (std::vector<std::string>{"relay", "why"}));

  // The owner's phone through the sealed channel; staff and scanner not.
  const Json second = test::rvn_post("from the owner's phone", kNow);
  test::SealedAnswer owner = sealed(kOwner, second);
  EXPECT_EQ(owner.status, 200);
  ASSERT_TRUE(owner.body);
  EXPECT_EQ((*owner.body)["ok"], Json::array({local}));
  for (const std::string& token : {kStaff, kScanner}) {
    test::SealedAnswer other = sealed(token, second);
    EXPECT_EQ(other.status, 401);
    EXPECT_EQ(json_write(other.body.value_or(Json())), R"({"error":"권한 없음","code":"FORBIDDEN_ROLE"})");
  }
  // Access is decided before size.
  const Json huge = test::rvn_post(std::string(40'000, 'x'), kNow);
  EXPECT_EQ(sealed(kStaff, huge).status, 401);

  // A phone's plain request never reaches the route.
  RawAnswer with_token = plain("/api/nostr/publish", json_write(post), "x-quorn-token: " + kOwner + "\r\n");
  EXPECT_EQ(with_token.status, 403);
  EXPECT_EQ(parse(with_token.body)["code"], "SEAL_REQUIRED");
  RawAnswer without = plain("/api/nostr/publish", json_write(post), "");
  EXPECT_EQ(without.status, 401);
  EXPECT_EQ(parse(without.body)["code"], "BAD_TOKEN");
}

// The tunnel client connects from 127.0.0.1 and may pass on any Host and
// Origin: whatever header says it speaks for someone elsewhere, the request
// is not this computer's page, and nothing reaches the relay.
TEST_F(NostrRoutes, ThroughTheTunnelTheOwnPagesHostAndOriginPublishNothing) {
  test::FixedClock clock(kNow);
  const Json post = test::rvn_post("through the tunnel", kNow);
  for (const char* header : {"cf-connecting-ip: 203.0.113.9", "cf-ray: 8a1b2c3d4e5f6071-ICN", "cf-ipcountry: KR",
                             "cf-visitor: {\"scheme\":\"https\"}", "cdn-loop: cloudflare"}) {
    RawAnswer a = from_own_page("/api/nostr/publish", json_write(post), std::string(header) + "\r\n");
    EXPECT_EQ(a.status, 401) << header << ": " << a.body;
    EXPECT_EQ(parse(a.body)["code"], "BAD_TOKEN") << header;
  }
  EXPECT_TRUE(relay_query_posts_for_tests({Json{{"kinds", Json::array({1})}}}).empty());
}

TEST_F(NostrRoutes, PublishBodies) {
  test::FixedClock clock(kNow);
  const size_t base = json_write(test::rvn_post("", kNow)).size();
  const Json exact = test::rvn_post(std::string(32'768 - base, 'x'), kNow);
  ASSERT_EQ(json_write(exact).size(), 32'768u);
  const Json over = test::rvn_post(std::string(32'769 - base, 'x'), kNow);
  const Json valid = test::rvn_post("ok", kNow);
  struct Case {
    std::string what;
    std::string body;
    int status;
    std::string error;  // empty: not looked at
  };
  const Case cases[] = {
      {"32,768 bytes", json_write(exact), 200, ""},
      {"32,769 bytes", json_write(over), 413, "이벤트는 32 KB까지 올릴 수 있습니다."},
      {"followed by x", json_write(valid) + "x", 400, "이벤트 JSON을 확인해 주세요."},
      {"not JSON", "{", 400, "이벤트 JSON을 확인해 주세요."},
      {"too deep", std::string(128, '[') + std::string(128, ']'), 400, "이벤트 JSON을 확인해 주세요."},
      {"an array", "[1,2]", 400, "이벤트 모양이 올바르지 않습니다."},
      {"a text", "\"event\"", 400, "이벤트 모양이 올바르지 않습니다."},
      {"stale", json_write(test::rvn_post("old", kNow - 604'801)), 400,
       "이벤트 시각이 올바르지 않습니다. 기기 시계를 확인해 주세요."},
  };
  for (const Case& c : cases) {
    RawAnswer a = from_own_page("/api/nostr/publish", c.body);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
    if (!c.error.empty()) {
      EXPECT_EQ(a.body, json_write(Json{{"error", c.error}})) << c.what;
    }
  }
}

TEST_F(NostrRoutes, PublishRateLimits) {
  int64_t now = kNow;
  set_test_clock_ms(now * 1000);
  // A profile no relay takes: 502, and it still counts.
  const std::string refused = publish_status(test::signed_event(0, Json::array(), "{}", now, 1));
  EXPECT_TRUE(refused.starts_with("502 {\"error\":\"3곳 모두 받지 않았습니다.")) << refused;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(publish_status(test::rvn_post(std::to_string(i), now, 1)).starts_with("200 "));
  EXPECT_EQ(publish_status(test::rvn_post("fifth", now, 1)),
            R"(429 {"error":"릴레이 중계 요청이 많습니다. 1분 뒤 다시 올려 주세요."})");
  // 59 s later still four; at the 60th second the first is forgotten.
  set_test_clock_ms((now + 59) * 1000);
  EXPECT_TRUE(publish_status(test::rvn_post("59", now + 59, 1)).starts_with("429 "));
  set_test_clock_ms((now + 60) * 1000);
  EXPECT_TRUE(publish_status(test::rvn_post("60", now + 60, 1)).starts_with("200 "));

  // Twenty in a minute over all authors.
  reset_relay_rate_log_for_tests();
  now += 1000;
  set_test_clock_ms(now * 1000);
  for (uint8_t k = 1; k <= 20; ++k)
    EXPECT_TRUE(publish_status(test::rvn_post("author", now, k)).starts_with("200 ")) << int(k);
  EXPECT_TRUE(publish_status(test::rvn_post("author", now, 21)).starts_with("429 "));
  clear_test_clock();

  // The command has no such limit.
  RelayRateLog log;
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(relay_rate_check(log, 100, "a"));
  EXPECT_TRUE(relay_rate_check(log, 100, "a"));
  EXPECT_EQ(log.entries.size(), 4u);                  // a refusal records nothing
  EXPECT_FALSE(relay_rate_check(log, 40, "b"));       // stamped later than now: 0 s old
  EXPECT_EQ(log.entries.size(), 5u);
}

TEST_F(NostrRoutes, QueryAnswers) {
  test::FixedClock clock(kNow);
  const Json mine = test::rvn_post("stored here", kNow, 5);
  ASSERT_TRUE(relay_accept_shop_post(std::make_shared<const Json>(mine)).accepted);
  const std::string author = mine["pubkey"];
  // Posts of a room, by the room's id whoever wrote them; one of another room.
  const std::string room(64, 'a');
  const std::string other(64, 'b');
  const auto in_room = [&](const std::string& id, uint8_t key) {
    return test::signed_event(1, Json::array({Json::array({"e", id, "", "root"}), Json::array({"t", "ravencoin"})}),
                              "RVN in a room", kNow - key, key);
  };
  const Json there = in_room(room, 6);
  for (const Json& e : {there, in_room(other, 7)})
    ASSERT_TRUE(relay_accept_shop_post(std::make_shared<const Json>(e)).accepted);
  const std::string rooms_text =
      R"({"error":"방 번호가 올바르지 않습니다. 64자리 소문자 16진수로 3개까지 보내 주세요."})";
  struct Case {
    std::string what;
    std::string content_type;
    std::string body;
    int status;
    std::string text;  // the body, or its beginning with '*'
  };
  const Case cases[] = {
      {"plain text", "text/plain", R"({"filter":{}})", 415, "Expected request with `Content-Type: application/json`"},
      {"malformed", "application/json", "{", 400, "Failed to parse the request body as JSON: *"},
      {"two values", "application/json", R"({"filter":{}} {})", 400, "Failed to parse the request body as JSON: *"},
      {"no filter", "application/json", "{}", 422, "Failed to deserialize the JSON body into the target type: *"},
      {"a fraction in kinds", "application/json", R"({"filter":{"kinds":[1.5],"authors":[]}})", 422,
       "Failed to deserialize the JSON body into the target type: *"},
      {"an empty filter", "application/json", R"({"filter":{}})", 502, R"({"error":"누구 글인지 알려 주세요."})"},
      {"by author", "application/vnd.x+json; charset=utf-8",
       R"({"filter":{"kinds":[1],"authors":["bad",")" + author + R"("],"limit":1},"other":1})", 200,
       R"({"events":[)" + json_write(mine) + "]}"},
      {"nothing found", "application/json", R"({"filter":{"#p":[")" + author + R"("]}})", 200, R"({"events":[]})"},
      {"by room", "application/json", R"({"filter":{"kinds":[1],"#e":[")" + room + R"("]}})", 200,
       R"({"events":[)" + json_write(there) + "]}"},
      {"by room and author", "application/json",
       R"({"filter":{"kinds":[1],"authors":[")" + author + R"("],"#e":[")" + room + R"("]}})", 200, R"({"events":[]})"},
      {"a room id of 63 digits", "application/json", R"({"filter":{"#e":[")" + room.substr(1) + R"("]}})", 400,
       rooms_text},
      {"a room id in capitals", "application/json", R"({"filter":{"#e":[")" + std::string(64, 'A') + R"("]}})", 400,
       rooms_text},
      {"four rooms", "application/json",
       R"({"filter":{"#e":[")" + room + R"(",")" + room + R"(",")" + room + R"(",")" + other + R"("]}})", 400,
       rooms_text},
      {"a room id that is no text", "application/json", R"({"filter":{"#e":[1]}})", 422,
       "Failed to deserialize the JSON body into the target type: *"},
  };
  // Rooms that are no list of texts are refused, never read as no rooms.
  std::vector<Case> table(std::begin(cases), std::end(cases));
  for (const char* rooms : {R"("room")", "null", R"({"room":1})", "true"})
    table.push_back({std::string("rooms given as ") + rooms, "application/json",
                     R"({"filter":{"kinds":[1],"authors":[")" + author + R"("],"#e":)" + rooms + "}}", 422,
                     "Failed to deserialize the JSON body into the target type: *"});
  for (const Case& c : table) {
    RawAnswer a = plain("/api/nostr/query", c.body, "content-type: " + c.content_type + "\r\n");
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
    if (c.text.ends_with('*'))
      EXPECT_TRUE(a.body.starts_with(c.text.substr(0, c.text.size() - 1))) << c.what << ": " << a.body;
    else
      EXPECT_EQ(a.body, c.text) << c.what;
  }
  EXPECT_NE(plain("/api/nostr/query", "{}", "content-type: application/json\r\n").body.find("filter"), std::string::npos);
  // A token in plain is turned away before the route.
  RawAnswer token = plain("/api/nostr/query", R"({"filter":{}})",
                          "content-type: application/json\r\nx-quorn-token: " + kOwner + "\r\n");
  EXPECT_EQ(token.status, 403);
}

// The public relays take a query and never answer it. A hundred queries
// from 16 Wi-Fi phones at once, more than the server runs side by side:
// each is answered, with what the relays gave by the read's limit or told
// to come back, within that limit from when it came, the wait for a worker
// included; those without a waiting place are turned away at once.
TEST_F(NostrRoutes, QueriesWhileTheRelaysHangAreAnsweredWithinTheirLimit) {
  test::RelaySim relays;
  ASSERT_NO_FATAL_FAILURE(hang_every_relay(relays, std::chrono::milliseconds(1000), std::chrono::milliseconds(1500)));
  const auto limit = read_deadline_from({}) - std::chrono::steady_clock::time_point{};
  // Room for a loaded machine, far below the rounds a queue without a
  // deadline takes (six of the read's limit here).
  constexpr auto kSlack = std::chrono::seconds(3);

  const std::string query = R"({"filter":{"kinds":[1],"authors":[")" + std::string(64, 'a') + R"("]}})";
  const std::string host = "127.0.0.1:" + std::to_string(door_.port());
  std::vector<std::unique_ptr<test::RawHttpClient>> phones;
  std::vector<std::chrono::steady_clock::time_point> sent;
  for (int i = 0; i < 100; ++i) {
    phones.push_back(std::make_unique<test::RawHttpClient>(door_.port(), "127.0.3." + std::to_string(1 + i % 16)));
    ASSERT_TRUE(phones.back()->send(
        test::raw_request("POST", "/api/nostr/query", host, "content-type: application/json\r\n", query)))
        << i;
    sent.push_back(std::chrono::steady_clock::now());
  }
  int read = 0;
  int busy = 0;
  for (size_t i = 0; i < phones.size(); ++i) {
    const auto a = phones[i]->read_answer(false, std::chrono::seconds(40));
    ASSERT_TRUE(a) << i << " was never answered";
    EXPECT_LT(std::chrono::steady_clock::now() - sent[i], limit + kSlack) << i;
    if (a->status == 200) {
      EXPECT_EQ(a->body, R"({"events":[]})") << i;
      ++read;
    } else {
      EXPECT_EQ(a->status, 503) << i << ": " << a->body;
      EXPECT_EQ(a->header("retry-after"), std::optional<std::string>("1")) << i;
      ++busy;
    }
  }
  EXPECT_GT(read, 0);
  EXPECT_EQ(read + busy, 100);
}

// 300 relay queries from 32 Wi-Fi addresses while every relay hangs take
// what they run on from pools of a stated bound and give the rest back:
// the server's threads stay within its lanes, workers and sessions, and
// the relay exchanges' blocking jobs end with their reads; once answered
// no socket to the relays and no connection of the phones stays open.
TEST_F(NostrRoutes, RelayQueriesWhileTheRelaysHangGiveBackWhatTheyTook) {
  test::RelaySim relays;
  ASSERT_NO_FATAL_FAILURE(hang_every_relay(relays, std::chrono::milliseconds(500), std::chrono::milliseconds(500)));
  const std::string query = R"({"filter":{"kinds":[1],"authors":[")" + std::string(64, 'a') + R"("]}})";
  const std::string host = "127.0.0.1:" + std::to_string(door_.port());
  const HttpServer& server = door_.server();
  int read = 0;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<test::RawHttpClient>> phones;
    for (int i = 0; i < 100; ++i) {
      phones.push_back(std::make_unique<test::RawHttpClient>(door_.port(), "127.0.4." + std::to_string(1 + i % 32)));
      ASSERT_TRUE(phones.back()->send(
          test::raw_request("POST", "/api/nostr/query", host, "content-type: application/json\r\n", query)))
          << round << " " << i;
    }
    for (auto& phone : phones) {
      const auto a = phone->read_answer(false, std::chrono::seconds(40));
      ASSERT_TRUE(a);
      read += a->status == 200 ? 1 : 0;
    }
    EXPECT_LE(server.threads_for_tests(), server.thread_bound_for_tests()) << round;
  }
  EXPECT_GT(read, 0);
  // Every relay exchange ends by its read's deadline: no job is left.
  EXPECT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(20)));
  int to_relays = 0;
  EXPECT_TRUE(test::sockets_fall_to(relays.ws_port(), 0, to_relays)) << to_relays << " sockets to the relays";
  EXPECT_TRUE(test::eventually([&] { return server.open_connections() == 0; }, std::chrono::seconds(10)))
      << server.open_connections() << " connections";
  EXPECT_LE(server.threads_for_tests(), server.thread_bound_for_tests());
}

// Strangers hold every one of the relay's 64 places, each with a
// subscription, from 64 Wi-Fi addresses or 64 networks through the tunnel:
// the shop page's posts still reach its own relay through the program's
// connection, a phone's query reads them back through another, and no
// stranger loses a place to either.
TEST_F(NostrRoutes, TheShopsOwnPostsReachItsRelayWhileStrangersHoldEveryPlace) {
  test::FixedClock clock(kNow);
  const std::string url = local_relay_url();
  struct Row {
    const char* what;
    bool tunnel;
  } rows[] = {{"64 Wi-Fi addresses", false}, {"64 IPv4 networks through the tunnel", true}};
  uint8_t key = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    reset_relay_rate_log_for_tests();
    Json steps = Json::array();
    for (int i = 0; i < static_cast<int>(kMaxRelayConnections); ++i) {
      Json step{{"open", 1}, {"filter", parse(R"({"kinds":[30999],"limit":0})")}};
      if (row.tunnel)
        step["headers"] = Json{{"x-forwarded-for", "198.51." + std::to_string(i) + ".7"}};
      else
        step["from"] = "127.0.0." + std::to_string(2 + i);
      steps.push_back(std::move(step));
    }
    steps.push_back(Json{{"wait_file", true}});
    steps.push_back(Json{{"held_open", kMaxRelayConnections}});
    steps.push_back(Json{{"close_all", true}});
    test::NostrToolsSteps strangers(url, steps);
    ASSERT_TRUE(test::eventually([] { return relay_connection_count_for_tests() == kMaxRelayConnections; }));

    std::vector<Json> posts;
    Json ids = Json::array();
    for (int i = 0; i < 20; ++i) {
      posts.push_back(test::rvn_post(std::string(row.what) + " listing", kNow, ++key));
      ids.push_back(posts.back()["id"]);
      RawAnswer a = from_own_page("/api/nostr/publish", json_write(posts.back()));
      EXPECT_EQ(a.status, 200) << i << ": " << a.body;
      EXPECT_EQ(parse(a.body)["ok"], Json::array({url})) << i << ": " << a.body;
    }
    EXPECT_EQ(relay_query_posts_for_tests({Json{{"ids", ids}}}).size(), posts.size());
    RawAnswer read =
        plain("/api/nostr/query",
              R"({"filter":{"kinds":[1],"authors":[")" + posts.front()["pubkey"].get<std::string>() + R"("]}})",
              "content-type: application/json\r\n");
    EXPECT_EQ(read.status, 200) << read.body;
    EXPECT_EQ(read.body, R"({"events":[)" + json_write(posts.front()) + "]}");

    strangers.go();
    const Json out = strangers.outcomes();
    ASSERT_EQ(out.size(), steps.size());
    for (size_t i = 0; i < kMaxRelayConnections; ++i) EXPECT_EQ(out[i], (Json{{"admitted", 1}, {"crowded", 0}})) << i;
    EXPECT_EQ(out[kMaxRelayConnections + 1], (Json{{"open", kMaxRelayConnections}}));
    EXPECT_TRUE(test::eventually([] { return relay_connection_count_for_tests() == 0; }));
  }
}

// A page that another program serves on this computer opens 40 sockets to
// the relay, each with a subscription: its Origin makes them one
// stranger's, eight places among the 64, and the shop's own posts reach
// the relay through the places kept for the program.
TEST_F(NostrRoutes, APageServedByAnotherProgramHereLeavesTheProgramsPlaces) {
  test::FixedClock clock(kNow);
  const std::string url = local_relay_url();
  Json steps = Json::array({Json{{"open", 40},
                                 {"headers", Json{{"origin", "http://127.0.0.1:8088"}}},
                                 {"filter", parse(R"({"kinds":[30999],"limit":0})")}},
                            Json{{"wait_file", true}}, Json{{"held_open", 8}}, Json{{"close_all", true}}});
  test::NostrToolsSteps page(url, steps);
  ASSERT_TRUE(test::eventually([] { return relay_connection_count_for_tests() == 8; }));
  Json ids = Json::array();
  for (int i = 0; i < 20; ++i) {
    const Json post = test::rvn_post("beside a page's sockets", kNow, static_cast<uint8_t>(100 + i));
    ids.push_back(post["id"]);
    RawAnswer a = from_own_page("/api/nostr/publish", json_write(post));
    EXPECT_EQ(a.status, 200) << i << ": " << a.body;
    EXPECT_EQ(parse(a.body)["ok"], Json::array({url})) << i << ": " << a.body;
  }
  EXPECT_EQ(relay_query_posts_for_tests({Json{{"ids", ids}}}).size(), 20u);
  page.go();
  const Json out = page.outcomes();
  ASSERT_EQ(out.size(), steps.size());
  EXPECT_EQ(out[0], (Json{{"admitted", 8}, {"crowded", 32}}));
  EXPECT_EQ(out[2], (Json{{"open", 8}}));
  EXPECT_TRUE(test::eventually([] { return relay_connection_count_for_tests() == 0; }));
}

// More strangers' sockets than the server has sessions, the relay's places
// all taken and the rest turned away (their clients never answer the close):
// the sessions kept for this computer's own still carry the shop's post to
// its relay.
TEST_F(NostrRoutes, StrangersSocketsLeaveThisComputersSessions) {
  test::FixedClock clock(kNow);
  const std::string host = "127.0.0.1:" + std::to_string(door_.port());
  const std::string upgrade = test::raw_request("GET", "/api/relay", host,
                                                "connection: Upgrade\r\nupgrade: websocket\r\n"
                                                "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                                "sec-websocket-version: 13\r\n");
  std::vector<std::unique_ptr<test::RawHttpClient>> strangers;
  for (int i = 0; i < 160; ++i) {
    strangers.push_back(std::make_unique<test::RawHttpClient>(door_.port(), "127.0.1." + std::to_string(1 + i)));
    ASSERT_TRUE(strangers.back()->send(upgrade)) << i;
  }
  for (auto& s : strangers) {
    const auto a = s->read_answer(false, std::chrono::seconds(20));
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->status == 101 || a->status == 503) << a->status;
  }
  ASSERT_TRUE(test::eventually([] { return relay_connection_count_for_tests() == kMaxRelayConnections; }));

  const Json post = test::rvn_post("beside a crowd of sockets", kNow);
  RawAnswer own = from_own_page("/api/nostr/publish", json_write(post));
  EXPECT_EQ(own.status, 200) << own.body;
  EXPECT_EQ(parse(own.body)["ok"], Json::array({local_relay_url()})) << own.body;
}

class NostrCommands : public test::DataHomeTest {
 protected:
  void SetUp() override { reset_relay_stores_for_tests(); }
  void TearDown() override {
    reset_relay_stores_for_tests();
    shop_server::set_tunnel_url(std::nullopt);
  }
  test::SubsystemShell shell_{nostr_subsystem()};
};

TEST_F(NostrCommands, PublishTakesTheEventUnchecked) {
  EXPECT_TRUE(shell_.problems().empty());
  InvokeAnswer missing = shell_.run("nostr_publish", "{}");
  EXPECT_TRUE(missing.is_error());
  EXPECT_EQ(missing.error, "invalid args `event` for command `nostr_publish`: command nostr_publish missing required key event");
  for (const char* value : {R"({"event":null})", R"({"event":"text"})", R"({"event":5})"}) {
    InvokeAnswer a = shell_.run("nostr_publish", value);
    EXPECT_TRUE(a.is_error());
    EXPECT_EQ(a.error, "이벤트 모양이 올바르지 않습니다.") << value;
  }
}

TEST_F(NostrCommands, RelayStatus) {
  const Json a = test::rvn_post("a", now_unix()), b = test::rvn_post("b", now_unix());
  put("relay-events.json", "{\"events\":[" + json_write(a) + "," + json_write(b) + "]}");
  struct Case {
    std::optional<std::string> tunnel;
    Json url;
  };
  const Case cases[] = {
      {std::nullopt, nullptr},
      {"https://shop.trycloudflare.com", "wss://shop.trycloudflare.com/api/relay"},
      {"https://shop.example/", "wss://shop.example//api/relay"},
      {"http://shop.example", "http://shop.example/api/relay"},
      {"https://a.example/https://b", "wss://a.example/wss://b/api/relay"},
  };
  for (const Case& c : cases) {
    shop_server::set_tunnel_url(c.tunnel);
    InvokeAnswer r = shell_.run("relay_status", "{}");
    ASSERT_FALSE(r.is_error());
    EXPECT_EQ(json_write(r.value),
              json_write(Json{{"running", shop_server::server_running()}, {"events", 2}, {"url", c.url}}));
  }
  EXPECT_FALSE(shop_server::server_running());
}

}  // namespace
}  // namespace qs::nostr
