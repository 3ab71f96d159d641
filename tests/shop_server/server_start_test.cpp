// Starting the local shop server: bind, probe of a held port, the restore
// before accepting, the periodic duties once per process, the links.
#include "shop_server/server_start.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "net/http_server.h"
#include "net/router.h"
#include "shop_server/lan_addresses.h"
#include "shop_server/routes.h"
#include "shop_server/shop_seal.h"
#include "shop_server/tokens.h"
#include "support/app_test_env.h"
#include "support/answer_json.h"
#include "support/raw_http_client.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"

namespace qs::shop_server {
namespace {

// A port nothing listens on right now.
uint16_t free_port() { return static_cast<uint16_t>(test::free_loopback_port()); }

// The shop page the probe asks for; answers only while a test says so
// (until the shop pages land, the real route answers 501).
std::atomic<bool> g_shop_answers{false};
std::atomic<int> g_shop_calls{0};
// Copy of g_restored taken inside the /api/shop handler. It tells a test whether the restore hook
// had finished when the request was served, not merely by the time the answer was read.
std::atomic<bool> g_restored_when_served{false};
// Set as the last step of the restore hook in AcceptsOnlyAfterTheOrderStateIsRestored, so true
// means that hook ran to its end.
std::atomic<bool> g_restored{false};

// The routes are registered once for the suite, while each test gets its own home directory, state
// and port. The handlers capture nothing, so tests steer and observe them through the atomics
// above.
class ServerStart : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    add_route(RouteGroup::main, "GET", "/api/shop", gate::open, answers<FreeJson>(),
              [](const ServerState&, ServerRequest&) {
                ++g_shop_calls;
                // Taken before the answer is built, so a client that has read the answer finds the
                // value already settled.
                g_restored_when_served = g_restored.load();
                // This switch decides whether a second start accepts the server it finds at the
                // port: 200 passes the probe, 501 fails it.
                return g_shop_answers ? ServerResponse::json_text(HttpStatus::ok, "{}")
                                      : ServerResponse::empty(HttpStatus::not_implemented);
              });
    // Listed, not answered here.
    add_route(RouteGroup::main, "GET", "/api/directions", gate::open, answers<FreeJson>(), {});
    // With this route listed, the server answers 501 here instead of 404, which is how
    // server_running() tells it from a foreign server that merely has /api/shop.
    add_route(RouteGroup::main, "GET", "/api/relay", gate::open, answers<RawBytes>(), {});
  }
  void SetUp() override {
    // The fixture's members are constructed before SetUp runs, so the state is built with the
    // environment variable already pointing at the temporary home.
    state_ = build_server_state();
    server_start_slots() = {};
    // The periodic duties start once per process. Without this reset, a test that counts them
    // would see zero whenever an earlier test had already started a server.
    reset_periodic_flags_for_tests();
    g_shop_answers = false;
    g_shop_calls = 0;
    g_restored = false;
    options_.address = "127.0.0.1";
    options_.port = free_port();
    // Bounds the wait in the test whose listener accepts connections but sends no answer.
    options_.probe_time = std::chrono::milliseconds(500);
    // A fixed address lets the tests compare whole links, whatever network the machine is on.
    options_.lan_address = [] { return std::optional<std::string>("192.168.0.7"); };
  }
  void TearDown() override {
    stop_server_for_tests();
    // Hooks installed by the tests capture locals by reference, and those locals are gone once the
    // test body returns. Emptying the slots keeps a later start from calling them.
    server_start_slots() = {};
  }
  // Must stay declared before env_, whose initializer reads its path. Destruction runs in reverse,
  // so the variable is released before the directory object goes.
  test::TempDir home_{"qs-start"};
  test::ScopedEnv env_{"QUORN_DOROD_HOME", home_.path().string()};
  ServerState state_;
  ServerStartOptions options_;
};

TEST_F(ServerStart, FirstStartBindsServesAndAnswersTheLinks) {
  auto info = qs::test::answer_json(start_server_task(state_, options_));
  ASSERT_TRUE(info) << info.message();
  const std::string port = std::to_string(options_.port);
  const auto roles = state_.role_tokens->get();
  const Json& j = info.value();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The expected names are not in alphabetical order, so this pins the order of the fields as well
  // as their presence: an added, dropped or moved field fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"running", "port", "customer_url", "platform_url", "staff_url",
                                            "credentials_renewed", "connection_note", "scan_url", "admin_url", "ip"}));
  EXPECT_EQ(j["running"], true);
  EXPECT_EQ(j["port"], options_.port);
  EXPECT_EQ(j["customer_url"], "http://192.168.0.7:" + port + "/");
  EXPECT_EQ(j["platform_url"], "http://192.168.0.7:" + port + "/shops");
  // The seal key was made on the way; its public half ends every phone link.
  auto key = load_shop_seal_key();
  ASSERT_TRUE(key) << key.message();
  // The length is passed explicitly because the key is raw bytes and may contain a zero, which
  // would end a C string early. 32 bytes become 64 hex digits.
  const std::string k = "&k=" + hex_encode(std::string_view(
                                    reinterpret_cast<const char*>(key.value().public_key.data()), 32));
  // The phone links carry the token after '#', in the fragment, while the customer and platform
  // links above are plain http and carry no token.
  EXPECT_EQ(j["staff_url"], "quillstone-shop://192.168.0.7:" + port + "/staff#t=" + roles.at("staff") + k);
  EXPECT_EQ(j["scan_url"], "quillstone-shop://192.168.0.7:" + port + "/scan#t=" + roles.at("scanner") + k);
  EXPECT_EQ(j["admin_url"], "quillstone-shop://192.168.0.7:" + port + "/admin#t=" + state_.owner_token->get() + k);
  EXPECT_EQ(j["credentials_renewed"], false);
  EXPECT_EQ(j["connection_note"], "");
  EXPECT_EQ(j["ip"], "192.168.0.7");
  EXPECT_TRUE(server_running());
  // The start records the address it put into the links. The AddressCheck test below shows how
  // that record is later compared with the current address.
  EXPECT_EQ(state_.printed_address->get(), "192.168.0.7");

  // Served: an unbuilt route answers 501, /admin through a proxy the 403 text.
  test::RawHttpClient client(options_.port);
  ASSERT_TRUE(client.send(test::raw_request("GET", "/api/directions", "127.0.0.1:" + port)));
  auto unbuilt = client.read_answer();
  ASSERT_TRUE(unbuilt);
  EXPECT_EQ(unbuilt->status, 501);
  // Sent on the same connection as the request before it. The extra header is passed as raw text,
  // so it has to bring its own line ending.
  ASSERT_TRUE(client.send(test::raw_request("GET", "/admin", "127.0.0.1:" + port, "X-Forwarded-For: 1.2.3.4\r\n")));
  auto proxied = client.read_answer();
  ASSERT_TRUE(proxied);
  EXPECT_EQ(proxied->status, 403);
}

TEST_F(ServerStart, ExpiredTokensAreRenewedAndSaidSo) {
  // Copied before the start, because the renewal replaces the token held in the state.
  const std::string old_owner = state_.owner_token->get();
  state_.expires_at->set(0);
  auto info = qs::test::answer_json(start_server_task(state_, options_));
  ASSERT_TRUE(info) << info.message();
  EXPECT_EQ(info.value()["credentials_renewed"], true);
  EXPECT_EQ(info.value()["connection_note"],
            "연결 열쇠가 만료되어 새로 만들었습니다. Quillstone 폰 앱에서 새 QR을 다시 찍어 주세요.");
  EXPECT_NE(state_.owner_token->get(), old_owner);
  // The admin link must contain the new token, so the renewal has to happen before the links are
  // put together.
  EXPECT_NE(info.value()["admin_url"].get<std::string>().find(state_.owner_token->get()), std::string::npos);
}

TEST_F(ServerStart, EmptyOwnerTokenEndsTheStartBeforeTheBind) {
  state_.owner_token->set("");
  auto info = qs::test::answer_json(start_server_task(state_, options_));
  ASSERT_FALSE(info);
  EXPECT_EQ(info.message(), "이 컴퓨터에서 안전한 임의 값을 만들지 못해 원격 접속을 켜지 않았습니다.");
  EXPECT_FALSE(server_running());
  // Binding the same port directly succeeds, which shows that the failed start left no listener
  // behind.
  EXPECT_TRUE(HttpListener::bind("127.0.0.1", options_.port).ok());
}

TEST_F(ServerStart, SealKeyAddsItsHexToEveryPhoneLinkAndItsAbsenceNothing) {
  // Replaces the stored seal key with 32 bytes of 0xab, so every phone link must end in "ab"
  // repeated 32 times.
  server_start_slots().shop_seal_public_key = [] { return Result<std::string>(std::string(32, '\xab')); };
  auto with_key = qs::test::answer_json(start_server_task(state_, options_));
  ASSERT_TRUE(with_key) << with_key.message();
  std::string hex;
  for (int i = 0; i < 32; ++i) hex += "ab";
  for (const char* link : {"staff_url", "scan_url", "admin_url"}) {
    const std::string text = with_key.value()[link];
    EXPECT_TRUE(text.ends_with("&k=" + hex)) << link << ": " << text;
  }
  // Both starts use the same port. Without this stop the second would find the first server there
  // and take the probe path instead of binding.
  stop_server_for_tests();

  // A seal key that cannot be read does not fail the start: the links are still made, just without
  // the "&k=" part.
  server_start_slots().shop_seal_public_key = [] { return Result<std::string>(fail("봉함 키 파일이 없습니다")); };
  auto without = qs::test::answer_json(start_server_task(state_, options_));
  ASSERT_TRUE(without) << without.message();
  for (const char* link : {"staff_url", "scan_url", "admin_url"})
    EXPECT_EQ(without.value()[link].get<std::string>().find("&k="), std::string::npos) << link;
}

TEST_F(ServerStart, NoNetworkAddressUsesLoopbackInEveryLink) {
  options_.lan_address = [] { return std::optional<std::string>(); };
  auto info = qs::test::answer_json(start_server_task(state_, options_));
  ASSERT_TRUE(info) << info.message();
  EXPECT_EQ(info.value()["ip"], "127.0.0.1");
  // The colon in the searched text makes sure the loopback address stands as the host, directly
  // before the port.
  for (const char* link : {"customer_url", "platform_url", "staff_url", "scan_url", "admin_url"})
    EXPECT_NE(info.value()[link].get<std::string>().find("127.0.0.1:"), std::string::npos) << link;
}

// A request made while the orders are being restored waits in the backlog
// and is served after the restore.
TEST_F(ServerStart, AcceptsOnlyAfterTheOrderStateIsRestored) {
  g_shop_answers = true;
  // Declared outside the hook so the connection stays open after the hook returns and its answer
  // can be read once the start is done.
  std::unique_ptr<test::RawHttpClient> early;
  // Runs inside the start, after the bind. The kernel completes connections to a listening socket
  // before the program accepts them, so connecting and sending succeed here although nothing is
  // served yet.
  server_start_slots().load_order_state = [&](const ServerState&) {
    early = std::make_unique<test::RawHttpClient>(options_.port);
    ASSERT_TRUE(early->connected());
    ASSERT_TRUE(early->send(test::raw_request("GET", "/api/shop", "127.0.0.1:" + std::to_string(options_.port))));
    // Set after the request has been sent. If the server accepted too early, the handler could run
    // while this is still false, and the last check would fail.
    g_restored = true;
  };
  auto info = qs::test::answer_json(start_server_task(state_, options_));
  ASSERT_TRUE(info) << info.message();
  ASSERT_TRUE(early);
  auto answer = early->read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_TRUE(g_restored_when_served);
}

TEST_F(ServerStart, RestoredOrdersAreCountedInTheLog) {
  int orders_loads = 0;
  // The two array elements stand for two orders, which is where the 2 in the expected log line
  // comes from.
  server_start_slots().load_orders = [&](const ServerState&) {
    ++orders_loads;
    return Json{{"orders", Json::array({1, 2})}};
  };
  std::vector<std::string> lines;
  // The lambda captures nothing and gets the vector through the context pointer instead.
  set_log_capture([](const std::string& line, void* ctx) { static_cast<std::vector<std::string>*>(ctx)->push_back(line); },
                  &lines);
  auto info = qs::test::answer_json(start_server_task(state_, options_));
  // Switched off before the first ASSERT, which may return from the test and destroy the vector
  // the capture writes to.
  set_log_capture(nullptr, nullptr);
  ASSERT_TRUE(info) << info.message();
  EXPECT_EQ(orders_loads, 1);
  const std::string port = std::to_string(options_.port);
  // Comparing the whole list pins the order of the steps: bind first, then the restored orders,
  // then the address and tokens.
  EXPECT_EQ(lines, (std::vector<std::string>{"[phone] bind 시작 " + port, "[phone] bind 끝, 주소 읽는 중",
                                             "[phone] 지난 주문 2건을 되읽었습니다",
                                             "[phone] 주소 192.168.0.7, 토큰 읽는 중"}));
}

// A second start in the process meets its own server at the port.
TEST_F(ServerStart, SecondStartProbesItsOwnServerAndStartsNothingTwice) {
  std::atomic<int> saver = 0, payer = 0, watch = 0;
  server_start_slots().relay_store_saver = [&] { ++saver; };
  server_start_slots().devfee_payer = [&] { ++payer; };
  server_start_slots().held_back_watch = [&] { ++watch; };
  auto first = qs::test::answer_json(start_server_task(state_, options_));
  ASSERT_TRUE(first) << first.message();

  // Until the shop pages answer, the probe of "/api/shop" fails.
  auto refused = qs::test::answer_json(start_server_task(state_, options_));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(),
            std::to_string(options_.port) + " 포트를 다른 프로그램이 쓰고 있습니다. 그 프로그램을 끄고 다시 켜세요.");
  // False after the refused start, although the first server still holds the port and answers the
  // next probe.
  EXPECT_FALSE(server_running());

  g_shop_answers = true;
  auto second = qs::test::answer_json(start_server_task(state_, options_));
  ASSERT_TRUE(second) << second.message();
  // The second start reports exactly what the first did, links and tokens included, so QR codes
  // already scanned stay valid.
  EXPECT_EQ(second.value(), first.value());
  EXPECT_TRUE(server_running());  // its "/api/relay" answers 501, not 404
  // Waits up to 2000 x 5 ms, about ten seconds, for the three duties. The sum could also reach 3
  // with one duty run twice or more, so each counter is checked separately afterwards.
  for (int i = 0; i < 2000 && (saver + payer + watch) < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(saver.load(), 1);
  EXPECT_EQ(payer.load(), 1);
  EXPECT_EQ(watch.load(), 1);
}

TEST_F(ServerStart, PortHeldBySomethingThatNeverAnswersFailsAfterTheProbe) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(options_.port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Listening without ever calling accept lets the probe connect but get no answer, so the start
  // has to give up by its time limit rather than on a refused connection.
  ASSERT_EQ(::listen(fd, 8), 0);
  auto info = qs::test::answer_json(start_server_task(state_, options_));
  ::close(fd);
  ASSERT_FALSE(info);
  EXPECT_EQ(info.message(),
            std::to_string(options_.port) + " 포트를 다른 프로그램이 쓰고 있습니다. 그 프로그램을 끄고 다시 켜세요.");
  EXPECT_FALSE(server_running());
}

TEST_F(ServerStart, PortHeldByAServerWithoutRelaySucceedsButIsNotRunning) {
  HttpListener other = HttpListener::bind("127.0.0.1", options_.port);
  ASSERT_TRUE(other.ok());
  Router r;
  // The only route of this server. It satisfies the probe, but /api/relay is unknown here, so the
  // start succeeds while server_running() stays false.
  r.get("/api/shop", [](ServerRequest&) { return ServerResponse::json_text(HttpStatus::ok, "{}"); });
  auto server = HttpServer::serve(std::move(other), std::make_shared<const Router>(std::move(r)));
  auto info = qs::test::answer_json(start_server_task(state_, options_));
  server->stop();
  ASSERT_TRUE(info) << info.message();
  EXPECT_EQ(info.value()["running"], true);
  EXPECT_EQ(info.value()["port"], options_.port);
  EXPECT_FALSE(server_running());
}

// Of the 172 addresses, second parts 16 to 31 are kept, while 15 and 32 are dropped. The outgoing
// address trades places with the first instead of pushing the rest down: 1, 2, 3 with 3 outgoing
// gives 3, 2, 1.
TEST(LanAddresses, PrivateAddressesEachOnceWithTheOutgoingOneFirst) {
  struct Case {
    const char* what;
    std::vector<std::string> candidates;
    std::optional<std::string> outgoing;
    std::vector<std::string> expected;
  } cases[] = {
      {"172 bounds", {"172.16.0.1", "172.31.255.1", "172.15.0.1", "172.32.0.1", "169.254.3.4", "8.8.4.4", "127.0.0.1"},
       std::nullopt, {"172.16.0.1", "172.31.255.1"}},
      {"listed twice", {"192.168.0.12", "192.168.0.12", "10.0.0.2"}, std::nullopt, {"192.168.0.12", "10.0.0.2"}},
      {"outgoing third swaps with first", {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, "10.0.0.3",
       {"10.0.0.3", "10.0.0.2", "10.0.0.1"}},
      {"outgoing not listed", {"10.0.0.1"}, "100.64.0.1", {"10.0.0.1"}},
      {"nothing kept: the outgoing one alone", {"8.8.8.8"}, "100.64.0.1", {"100.64.0.1"}},
      {"nothing at all", {}, std::nullopt, {}},
      {"172 without a second dot", {"172.20"}, std::nullopt, {"172.20"}},
      {"172 with letters", {"172.2x.0.1"}, std::nullopt, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(order_lan_ips(c.candidates, c.outgoing), c.expected) << c.what;
}

TEST(LanAddresses, AddressCheck) {
  ServerState s = empty_server_state();
  struct Case {
    const char* what;
    // Empty before a start has recorded anything. Neither an empty record nor a loopback one
    // counts as changed, whatever the current address is.
    std::string printed;
    // Without a value, loopback is reported as the current address, and that does count as a
    // change from a recorded 192.168.0.2.
    std::optional<std::string> now;
    Json expected;
  } cases[] = {
      {"before the start", "", "192.168.0.2", Json{{"now", "192.168.0.2"}, {"printed", ""}, {"changed", false}}},
      {"same", "192.168.0.2", "192.168.0.2",
       Json{{"now", "192.168.0.2"}, {"printed", "192.168.0.2"}, {"changed", false}}},
      {"moved", "192.168.0.2", "192.168.0.9",
       Json{{"now", "192.168.0.9"}, {"printed", "192.168.0.2"}, {"changed", true}}},
      {"loopback recorded never counts", "127.0.0.1", "192.168.0.9",
       Json{{"now", "192.168.0.9"}, {"printed", "127.0.0.1"}, {"changed", false}}},
      {"no address now", "192.168.0.2", std::nullopt,
       Json{{"now", "127.0.0.1"}, {"printed", "192.168.0.2"}, {"changed", true}}},
  };
  for (const auto& c : cases) {
    // All cases share one state, so each overwrites the recorded address before checking and does
    // not depend on the case before it.
    s.printed_address->set(c.printed);
    EXPECT_EQ(qs::test::answer_json(address_check_with(s, c.now)), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace qs::shop_server
