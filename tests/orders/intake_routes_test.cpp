// POST /api/order and POST /api/slots over real HTTP on a loopback port,
// through the started shop server with its gates and body step.
#include "orders/intake_routes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "booking/bookings_book.h"
#include "intake_test_support.h"
#include "ledger/ledger_book.h"
#include "ledger/pending_quotes.h"
#include "net/http_server.h"
#include "orders/order_intake.h"
#include "orders/order_lines.h"
#include "orders/pass_timer.h"
#include "shop/stock_holds.h"
#include "shop_server/server_start.h"
#include "support/app_test_env.h"
#include "support/node_sim_env.h"
#include "support/open_descriptors.h"
#include "support/order_views.h"
#include "support/raw_http_client.h"
#include "support/waiting.h"

namespace qs::orders {
namespace {

using test_intake::line;

constexpr int64_t kHttpNow = test_intake::kDeadlineNoon;

class IntakeHttp : public test::SimSuite {
 protected:
  static void SetUpTestSuite() {
    test::SimSuite::SetUpTestSuite();
    register_intake_routes();
  }
  void SetUp() override {
    test::SimSuite::SetUp();
    ::tzset();
    test_intake::remove_books();
    shop::clear_stock_holds();
    prices_ = test_intake::install_rates({{"KRW", 20}});
    set_test_clock_ms(kHttpNow * 1000);
    state_ = shop_server::build_server_state();
    state_.shop_profile->set(test_intake::cafe_profile());
    options_ = test_intake::start_loopback_shop(state_);
  }
  void TearDown() override {
    shop_server::stop_server_for_tests();
    shop_server::server_start_slots() = {};
    clear_test_clock();
    shop::set_price_source(nullptr);
  }
  test::RawAnswer post(const std::string& path, const std::string& body, const std::string& type = "application/json") {
    test::RawHttpClient client(options_.port);
    EXPECT_TRUE(client.connected());
    const std::string headers = type.empty() ? "" : "content-type: " + type + "\r\n";
    client.send(test::raw_request("POST", path, "127.0.0.1:" + std::to_string(options_.port), headers, body));
    auto answer = client.read_answer();
    return answer.value_or(test::RawAnswer{});
  }

  // Each answer of the node's that names no receive address of its wallet
  // is refused with nothing left waiting; the node's own fresh one is taken.
  void expect_only_vouched_addresses_handed_out(bool node_on_main) {
    const std::string order = R"({"items":[{"name":"라떼","qty":1}],"total":3000,"currency":"KRW"})";
    const std::string own = env_->result("getnewaddress", R"(["order"])").get<std::string>();
    for (const auto& [what, answer] : test_intake::unvouched_addresses(own, node_on_main)) {
      env_->node.fault("result", "getnewaddress", 0, 1, R"("result":)" + json_write(Json(answer)));
      const test::RawAnswer a = post("/api/order", order);
      EXPECT_EQ(a.status, 502) << what << ": " << a.body;
      EXPECT_EQ(test::parse(a.body).size(), 1u) << what << ": " << a.body;
      EXPECT_TRUE(test::till_of(state_).empty()) << what;
    }
    const test::RawAnswer taken = post("/api/order", order);
    ASSERT_EQ(taken.status, 200) << taken.body;
    const Json checked = env_->result("validateaddress", json_write(Json::array({test::parse(taken.body)["address"]})));
    EXPECT_EQ(checked["ismine"], true) << json_write(checked);
  }

  test::ScopedEnv tz_{"TZ", "UTC"};
  shop_server::ServerState state_;
  shop_server::ServerStartOptions options_;
  std::shared_ptr<test_intake::RatePrices> prices_;
};

TEST_F(IntakeHttp, AnOrderIsTakenAndSaved) {
  const std::string body =
      R"({"items":[{"name":"아메리카노","qty":2},{"name":"라떼","qty":1}],"total":11998,"currency":"KRW","table":"3"})";
  const test::RawAnswer a = post("/api/order", body, "application/json; charset=utf-8");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.header("content-type").value_or(""), "application/json");
  const Json answer = test::parse(a.body);
  const std::string address = answer["address"].get<std::string>();
  EXPECT_EQ(answer["quote"]["amount"], 12000.0);
  EXPECT_EQ(answer["quote"]["rvn"], 600.0);
  EXPECT_EQ(answer["table"], "3");
  EXPECT_EQ(test::till_of(state_).at(address).state, "waiting");

  const Json saved = test_intake::read_home_json("order-state.json");
  ASSERT_TRUE(saved["orders"].is_array()) << json_write(saved);
  bool found = false;
  for (const Json& o : saved["orders"]) found = found || o["address"] == address;
  EXPECT_TRUE(found);
}

// The till cannot save the order's record or its booked time (no
// descriptor free, a full disk): the order is refused in the same plain
// words and no address is handed out; what it held goes back (its stock,
// its quote, its booked time), and the same order is taken once the files
// save again.
TEST_F(IntakeHttp, AnOrderWhoseRecordCannotBeSavedIsRefusedAndHoldsNothing) {
  const std::string order = R"({"items":[{"name":"커트","qty":1},{"name":"파이","qty":2}],"total":30000,)"
                            R"("currency":"KRW","at":)" +
                            std::to_string(kHttpNow + 3600) + "}";
  const struct {
    const char* what;
    const char* file;  // the opens of names beginning so fail
    int error;
  } cases[] = {
      {"the till's record, no descriptor free", "order-state.json", EMFILE},
      {"the booked time, the disk full", "bookings.json.tmp", ENOSPC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto quotes_before = ledger::pending_quotes_by_address();
    const std::string bookings_before = file_text(app_home_dir() / "bookings.json");
    auto failed = std::make_shared<std::atomic<int>>(0);
    set_open_fault_for_tests([&c, failed](const std::filesystem::path& path) {
      if (!path.filename().string().starts_with(c.file)) return 0;
      ++*failed;
      return c.error;
    });
    const test::RawAnswer refused = post("/api/order", order);
    set_open_fault_for_tests(nullptr);
    EXPECT_GT(failed->load(), 0);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body,
              R"({"error":"가게 컴퓨터에 주문을 적어 둘 수 없어 지금은 주문을 받지 못합니다. 가게에 말씀해 주세요."})");
    EXPECT_TRUE(test::till_of(state_).empty());
    EXPECT_TRUE(shop::held_quantities(kHttpNow).empty());
    EXPECT_EQ(ledger::pending_quotes_by_address(), quotes_before);
    EXPECT_EQ(booking::taken_slots(kHttpNow), Json::array());
    if (c.error == ENOSPC) EXPECT_EQ(file_text(app_home_dir() / "bookings.json"), bookings_before);
  }

  const test::RawAnswer taken = post("/api/order", order);
  ASSERT_EQ(taken.status, 200) << taken.body;
  const std::string address = test::parse(taken.body)["address"];
  EXPECT_EQ(shop::held_quantities(kHttpNow).at("파이"), 2);
  EXPECT_TRUE(ledger::pending_quotes_by_address().contains(address));
  EXPECT_EQ(booking::taken_slots(kHttpNow).size(), 1u);
  EXPECT_EQ(test_intake::read_home_json("order-state.json")["orders"][0]["address"], address);
}

// A hundred orders, the node keeping every idle connection open: each
// order's new address is asked on a fresh connection, and the sockets the
// program holds to the node come back to about as many as before.
TEST_F(IntakeHttp, AHundredOrdersLeaveNoConnectionsToTheNodeOpen) {
  const std::string order = R"({"items":[{"name":"라떼","qty":1}],"total":3000,"currency":"KRW"})";
  const int before = test::sockets_to_port(env_->node.port());
  const int addresses = env_->calls_of("getnewaddress");
  for (int i = 0; i < 100; ++i) {
    // A minute on after each client's share of orders.
    if (i % 5 == 0) advance_test_clock_ms(61'000);
    const test::RawAnswer a = post("/api/order", order);
    ASSERT_EQ(a.status, 200) << i << " " << a.body;
  }
  EXPECT_EQ(env_->calls_of("getnewaddress"), addresses + 100);
  // Kept for later calls: a few threads' own connections and a few more.
  int now = 0;
  EXPECT_TRUE(test::sockets_fall_to(env_->node.port(), before + 20, now))
      << before << " sockets to the node before the orders, " << now << " after";
}

// Nobody watches the order: no customer page polls it and no board looks.
// The program's own pass books it in the first pass after its block (the
// test's clock lets one pass in at a time), and the timer ends once no
// order awaits its money, or with the server.
TEST_F(IntakeHttp, APaidOrderIsBookedWithNoPageOpen) {
  set_payment_pass_tick_for_tests(std::chrono::milliseconds(20));
  struct Restore {
    ~Restore() { set_payment_pass_tick_for_tests(std::chrono::seconds(1)); }
  } restore;
  const std::string order = R"({"items":[{"name":"라떼","qty":1}],"total":3000,"currency":"KRW"})";
  const int passes_before = env_->calls_of("listtransactions");
  const test::RawAnswer a = post("/api/order", order);
  ASSERT_EQ(a.status, 200) << a.body;
  const std::string address = test::parse(a.body)["address"].get<std::string>();
  // The timer's first pass, before the money comes.
  ASSERT_TRUE(test::eventually([&] { return env_->calls_of("listtransactions") > passes_before; }));
  EXPECT_EQ(test::till_of(state_).at(address).state, "waiting");

  env_->node.receive(address, "150", 1);
  const int passes_paid = env_->calls_of("listtransactions");
  advance_test_clock_ms(4'000);
  ASSERT_TRUE(test::eventually([&] { return test::till_of(state_).at(address).state == "paid"; }));
  EXPECT_TRUE(test::eventually([&] { return test_intake::sales_for(address) == 1; }));
  EXPECT_EQ(env_->calls_of("listtransactions"), passes_paid + 1) << "one pass after the block";
  EXPECT_TRUE(test::eventually([] { return !payment_pass_timer_running_for_tests(); }));

  // Another order waits; the server stops, and the timer with it.
  ASSERT_EQ(post("/api/order", order).status, 200);
  EXPECT_TRUE(payment_pass_timer_running_for_tests());
  shop_server::stop_server_for_tests();
  EXPECT_TRUE(test::eventually([] { return !payment_pass_timer_running_for_tests(); }));
}

// A node on the test chains (regtest shares their version bytes).
class IntakeHttpOnTestChain : public IntakeHttp {
 protected:
  static void SetUpTestSuite() {
    env_ = new test::SimEnv(test::SimNodeOptions{});
    register_intake_routes();
  }
};

TEST_F(IntakeHttp, NoAddressTheNodeCannotVouchForIsHandedOut) { expect_only_vouched_addresses_handed_out(true); }
TEST_F(IntakeHttpOnTestChain, NoAddressTheNodeCannotVouchForIsHandedOut) {
  expect_only_vouched_addresses_handed_out(false);
}

TEST_F(IntakeHttp, RefusalsComeBackWithTheirStatus) {
  set_test_clock_ms(kHttpNow * 1000);
  state_.recent_order_times->set(std::vector<int64_t>(20, kHttpNow));
  const test::RawAnswer busy =
      post("/api/order", R"({"items":[{"name":"라떼","qty":1}],"total":3000,"currency":"KRW"})");
  EXPECT_EQ(busy.status, 429);
  EXPECT_EQ(busy.body, R"({"error":"주문이 너무 몰렸습니다. 잠시 뒤에 다시 눌러 주세요.","busy":true})");
  state_.recent_order_times->set({});
  prices_->failing = {"KRW"};
  const test::RawAnswer price =
      post("/api/order", R"({"items":[{"name":"라떼","qty":1}],"total":3000,"currency":"KRW"})");
  EXPECT_EQ(price.status, 502);
  EXPECT_EQ(price.body, R"x({"error":"시세를 가져오지 못했습니다 (KRW)","no_rate":true})x");
}

// Each client has its share of the minute's orders, the tunnel's clients
// each by the network of the address the tunnel names; lines past their
// bounds are refused.
TEST_F(IntakeHttp, OneClientCannotSpendTheShopsAllowance) {
  state_.shop_profile->with([](Json& p) { p["closed_now"] = true; });  // an order that passes stops at the hours
  const std::string order = R"({"items":[{"name":"라떼","qty":1}],"total":3000,"currency":"KRW"})";
  auto post_from = [&](const char* source, const std::string& extra, const std::string& body) {
    test::RawHttpClient client(options_.port, source);
    client.send(test::raw_request("POST", "/api/order", "127.0.0.1:" + std::to_string(options_.port),
                                  "content-type: application/json\r\n" + extra, body));
    return client.read_answer().value_or(test::RawAnswer{});
  };
  struct Client {
    const char* source;
    std::string extra;
  } clients[] = {{"127.0.0.2", ""}, {"127.0.0.1", "cf-connecting-ip: 203.0.113.9\r\n"}};
  for (const Client& c : clients) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(post_from(c.source, c.extra, order).status, 409) << c.source << " " << i;
    const test::RawAnswer sixth = post_from(c.source, c.extra, order);
    EXPECT_EQ(sixth.status, 429) << c.source;
    EXPECT_EQ(sixth.body, R"({"error":"주문이 너무 몰렸습니다. 잠시 뒤에 다시 눌러 주세요.","busy":true})");
  }
  EXPECT_EQ(post_from("127.0.0.3", "", order).status, 409);
  EXPECT_EQ(post_from("127.0.0.1", "cf-connecting-ip: 198.51.100.10\r\n", order).status, 409);
  EXPECT_EQ(state_.recent_order_times->get().size(), 12u);

  const std::string long_name = std::string(201, 'n');
  const test::RawAnswer too_long = post_from(
      "127.0.0.4", "", R"({"items":[{"name":")" + long_name + R"(","qty":1}],"total":3000,"currency":"KRW"})");
  EXPECT_EQ(too_long.status, 400);
  EXPECT_EQ(too_long.body, json_write(Json{{"error", std::string(kOrderTooLongText)}}));
  const test::RawAnswer control =
      post_from("127.0.0.4", "",
                R"({"items":[{"name":"아메리카노","qty":1,"note":"\u0001\u0001"}],"total":3000,"currency":"KRW"})");
  EXPECT_EQ(control.status, 400);
  EXPECT_EQ(control.body, json_write(Json{{"error", std::string(kOrderControlText)}}));
  // Every format character and line or paragraph separator by its class,
  // those outside Default_Ignorable too (U+FFF9-FFFB, U+13430-1343F).
  for (const char* table :
       {R"(7\u0007)", R"(\u001b[2J)", R"(A\u0085)", R"(\u007f)", R"(\u202e7)", R"(7\u200b)", R"(7\ufff9)", R"(\ufffb7)",
        R"(7\ud80d\udc30)", R"(7\ud80d\udc3f)", R"(7\u2028)", R"(\u20297)"}) {
    const test::RawAnswer in_table =
        post_from("127.0.0.4", "",
                  std::string(R"({"items":[{"name":"아메리카노","qty":1}],"total":3000,"currency":"KRW","table":")") +
                      table + R"("})");
    EXPECT_EQ(in_table.status, 400) << table;
    EXPECT_EQ(in_table.body, json_write(Json{{"error", std::string(kOrderControlText)}})) << table;
  }
}

// A stream of orders, each from a fresh address, all in one second: through
// the tunnel a client is its network (an IPv6 /48, an IPv4 /24), so fresh
// /64s of one /48 or fresh IPv4s of one /24 take one client's share, and an
// honest order from another network goes in at once. The shop's Wi-Fi
// addresses stay a client each.
TEST_F(IntakeHttp, ThroughTheTunnelOneNetworksFreshAddressesTakeOneClientsShare) {
  state_.shop_profile->with([](Json& p) { p["closed_now"] = true; });  // an order that passes stops at the hours
  const std::string order = R"({"items":[{"name":"라떼","qty":1}],"total":3000,"currency":"KRW"})";
  auto post_as = [&](const std::string& source, const std::string& extra) {
    test::RawHttpClient client(options_.port, source);
    client.send(test::raw_request("POST", "/api/order", "127.0.0.1:" + std::to_string(options_.port),
                                  "content-type: application/json\r\n" + extra, order));
    return client.read_answer().value_or(test::RawAnswer{}).status;
  };
  const auto hex = [](int n) {
    char out[8];
    std::snprintf(out, sizeof out, "%x", n);
    return std::string(out);
  };
  struct Row {
    const char* what;
    std::function<int(int)> fresh;  // the i-th of the stream
    int stream;
    int served;
    std::function<int()> honest;
  } rows[] = {
      {"fresh /64s of one /48",
       [&](int i) { return post_as("127.0.0.1", "cf-connecting-ip: 2001:db8:5:" + hex(i) + "::1\r\n"); }, 20,
       static_cast<int>(kBusyWindowOrdersPerClient),
       [&] { return post_as("127.0.0.1", "cf-connecting-ip: 2001:db8:6::1\r\n"); }},
      {"fresh IPv4s of one /24",
       [&](int i) { return post_as("127.0.0.1", "x-forwarded-for: 198.51.100." + std::to_string(1 + i) + "\r\n"); }, 20,
       static_cast<int>(kBusyWindowOrdersPerClient),
       [&] { return post_as("127.0.0.1", "x-forwarded-for: 198.51.101.1\r\n"); }},
      {"Wi-Fi addresses of one network", [&](int i) { return post_as("127.0.1." + std::to_string(1 + i), ""); }, 8, 8,
       [&] { return post_as("127.0.2.1", ""); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    state_.recent_order_times->set({});
    state_.recent_orders_by_client->set({});
    int served = 0;
    for (int i = 0; i < row.stream; ++i) {
      const int status = row.fresh(i);
      EXPECT_TRUE(status == 409 || status == 429) << i << ": " << status;
      served += status == 409 ? 1 : 0;
    }
    EXPECT_EQ(served, row.served);
    EXPECT_EQ(row.honest(), 409);
  }
}

TEST_F(IntakeHttp, TheBodyStepAnswersBeforeTheIntake) {
  struct Case {
    const char* what;
    std::string type;
    std::string body;
    int status;
    std::string starts;
  } cases[] = {
      {"plain text type", "text/plain", R"({"items":[],"total":1,"currency":"KRW"})", 415,
       "Expected request with `Content-Type: application/json`"},
      {"no type", "", R"({"items":[],"total":1,"currency":"KRW"})", 415,
       "Expected request with `Content-Type: application/json`"},
      {"trailing letter", "application/json", R"({"items":[],"total":1,"currency":"KRW"}x)", 400,
       "Failed to parse the request body as JSON: "},
      {"empty body", "application/json", "", 400, "Failed to parse the request body as JSON: "},
      {"no currency", "application/json", R"({"items":[],"total":1})", 422,
       "Failed to deserialize the JSON body into the target type: "},
      {"total as text", "application/problem+json", R"({"items":[],"total":"1","currency":"KRW"})", 422,
       "Failed to deserialize the JSON body into the target type: "},
  };
  for (const auto& c : cases) {
    const test::RawAnswer a = post("/api/order", c.body, c.type);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
    EXPECT_EQ(a.body.rfind(c.starts, 0), 0u) << c.what << ": " << a.body;
    EXPECT_EQ(a.header("content-type").value_or(""), "text/plain; charset=utf-8") << c.what;
  }
  EXPECT_TRUE(state_.recent_order_times->get().empty());
  EXPECT_TRUE(test::till_of(state_).empty());
}

TEST_F(IntakeHttp, SlotsForCartsThatTakeTime) {
  struct Case {
    const char* what;
    std::string items;
  } none[] = {
      {"not an array", R"({"name":"커트","qty":1})"},
      {"empty", "[]"},
      {"not on the menu", R"([{"name":"염색","qty":1}])"},
      {"quantity 0", R"([{"name":"커트","qty":0}])"},
      {"quantity -1", R"([{"name":"커트","qty":-1}])"},
      {"quantity 1.5", R"([{"name":"커트","qty":1.5}])"},
      {"no minutes on the item", R"([{"name":"라떼","qty":3}])"},
  };
  for (const auto& c : none) {
    const test::RawAnswer a = post("/api/slots", R"({"items":)" + c.items + "}");
    EXPECT_EQ(a.status, 200) << c.what;
    EXPECT_EQ(a.body, R"({"needed":false})") << c.what;
  }

  const test::RawAnswer a = post("/api/slots", R"({"items":[{"name":"커트","qty":2}],"tz_offset_min":540})");
  ASSERT_EQ(a.status, 200) << a.body;
  const Json answer = test::parse(a.body);
  std::vector<std::string> keys;
  for (auto it = answer.begin(); it != answer.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"needed", "minutes", "days"}));
  EXPECT_EQ(answer["minutes"], 60);
  ASSERT_TRUE(answer["days"].is_array());
  ASSERT_FALSE(answer["days"].empty());
  // The phone's days begin at 15:00 UTC the day before; starts are at least
  // five minutes ahead, on the quarter hour.
  EXPECT_EQ(answer["days"][0]["day"].get<int64_t>(), kHttpNow - 12 * 3600 - 9 * 3600);
  for (const Json& day : answer["days"])
    for (const Json& start : day["slots"]) {
      EXPECT_GE(start.get<int64_t>(), kHttpNow + 300);
      EXPECT_EQ(start.get<int64_t>() % 900, 0);
    }

  // A paid hour at the first free start is no longer offered.
  const int64_t first = answer["days"][0]["slots"][0].get<int64_t>();
  ASSERT_TRUE(write_file_atomic(
      app_home_dir() / "bookings.json",
      json_write(Json{
          {"bookings", Json::array({Json{{"addr", "R-paid"}, {"at", first}, {"minutes", 60}, {"state", "paid"}}})}})));
  const Json later = test::parse(post("/api/slots", R"({"items":[{"name":"커트","qty":2}],"tz_offset_min":540})").body);
  for (const Json& day : later["days"])
    for (const Json& start : day["slots"]) {
      const int64_t s = start.get<int64_t>();
      EXPECT_FALSE(s < first + 3600 && first < s + 3600) << s;
    }
}

}  // namespace
}  // namespace qs::orders
