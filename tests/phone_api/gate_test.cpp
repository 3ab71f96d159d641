// The gate in front of the phone wallet's routes, through the shop server's
// real router and its two outer gates: who is let in, the preflight, the
// slots, the time limit and the headers of what comes back.
#include "phone_api/gate.h"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "phone_api/companion_routes.h"
#include "phone_api/phone_api_commands.h"
#include "shop_server/core_routes.h"
#include "shop_server/routes.h"
#include "support/node_sim_env.h"
#include "support/waiting.h"

namespace qs::phone_api {
namespace {

using shop_server::RouteHandlers;
using shop_server::ServerState;

const std::string kLanHost = "192.168.0.12:8790";
const std::string kWebOrigin = "https://wallet.example.org";

// History requests numbered in their query ("?n=3"), each held until let go.
struct ParkedCalls {
  std::mutex mu;
  std::condition_variable cv;
  std::set<int> reached, let_go;
  bool all_go = false;
  int inside = 0;
  void hold(int n) {
    std::unique_lock lock(mu);
    reached.insert(n);
    ++inside;
    cv.wait(lock, [&] { return all_go || let_go.contains(n); });
    --inside;
    cv.notify_all();
  }
};

struct GateProbe {
  std::atomic<int> reached{0};
  ParkedCalls parked;
};

GateProbe& probe() {
  static GateProbe p;
  return p;
}

RouteHandlers probe_handlers() {
  RouteHandlers h;
  h.set("GET", "/api/capabilities", capabilities_route);
  h.set("GET", "/api/chain/coins", [](const ServerState&, ServerRequest&) {
    ++probe().reached;
    ServerResponse r = ServerResponse::json_text(HttpStatus::ok, "{}");
    r.set_header("cache-control", "max-age=60");
    return r;
  });
  h.set("GET", "/api/chain/history", [](const ServerState&, ServerRequest& req) {
    ++probe().reached;
    probe().parked.hold(std::stoi(std::string(req.query().substr(2))));
    return ServerResponse::json_text(HttpStatus::ok, "[]");
  });
  h.set("POST", "/api/chain/send", [](const ServerState&, ServerRequest& req) {
    ++probe().reached;
    const BodyResult& b = req.read_body();
    if (b.error == BodyError::too_large) return ServerResponse::text(HttpStatus::payload_too_large, "too large");
    return ServerResponse::json_text(HttpStatus::ok, std::to_string(b.bytes.size()));
  });
  return h;
}

// The companion's routes as its subsystem adds them; each test's own
// handlers answer them.
void list_companion_routes() {
  static std::once_flag once;
  std::call_once(once, [] { phone_api_subsystem().add_routes(); });
}

Router gate_router() {
  list_companion_routes();
  ServerState s = shop_server::empty_server_state();
  s.owner_token->set(std::string(64, 'a'));
  s.expires_at->set(now_unix() + 3600);
  return shop_server::build_router_with(s, probe_handlers(), companion_cors, {});
}

ServerRequest phone_request(std::string method, std::string target, std::string host = kLanHost) {
  ServerRequest r;
  r.method = std::move(method);
  r.target = std::move(target);
  r.headers.add("host", std::move(host));
  r.peer = PeerAddress{"192.168.0.20", 40000};
  r.body = body_from_text("");
  return r;
}

class CompanionGate : public ::testing::Test {
 protected:
  void SetUp() override {
    CompanionSettings s;
    s.web_origins = {kWebOrigin, ""};
    set_companion_settings(s);
    probe().reached = 0;
  }
  void TearDown() override { set_companion_settings({}); }
  Router router_ = gate_router();
};

bool has_gate_headers(const ServerResponse& r) {
  return r.header("vary") == std::optional<std::string_view>("Origin") &&
         r.header("cache-control") == std::optional<std::string_view>("no-store") &&
         r.header("x-content-type-options") == std::optional<std::string_view>("nosniff");
}

struct OriginRow {
  const char* name;
  const char* origin;  // nullptr: no Origin header
  const char* host;
  const char* extra;  // "name: value" or ""
  int status;
  bool reached;
};

TEST_F(CompanionGate, OriginsAuthorizationAndHostDecideWhoReachesTheHandler) {
  const OriginRow rows[] = {
      {"no origin", nullptr, "192.168.0.12:8790", "", 200, true},
      {"same host over http", "http://192.168.0.12:8790", "192.168.0.12:8790", "", 200, true},
      {"same host over https", "https://192.168.0.12:8790", "192.168.0.12:8790", "", 200, true},
      {"other host header", "http://192.168.0.12:8790", "shop.local:8790", "", 403, false},
      {"null origin", "null", "192.168.0.12:8790", "", 403, false},
      {"trailing slash", "http://192.168.0.12:8790/", "192.168.0.12:8790/", "", 403, false},
      {"explicit default port", "http://shop.local:80", "shop.local:80", "", 403, false},
      {"capital letter", "http://Shop.local:8790", "Shop.local:8790", "", 403, false},
      {"web service origin", kWebOrigin.c_str(), "192.168.0.12:8790", "", 200, true},
      {"web service origin with slash", "https://wallet.example.org/", "192.168.0.12:8790", "", 403, false},
      {"authorization without origin", nullptr, "192.168.0.12:8790", "authorization: Bearer x", 403, false},
      {"authorization with allowed origin", "http://192.168.0.12:8790", "192.168.0.12:8790", "authorization: ",
       403, false},
      {"origin not visible text", "http://192.168.0.12:8790\x01", "192.168.0.12:8790", "", 403, false},
  };
  for (const OriginRow& row : rows) {
    SCOPED_TRACE(row.name);
    probe().reached = 0;
    ServerRequest req = phone_request("GET", "/api/chain/coins", row.host);
    if (row.origin) req.headers.add("origin", row.origin);
    std::string_view extra = row.extra;
    if (!extra.empty()) {
      const size_t colon = extra.find(':');
      req.headers.add(extra.substr(0, colon), std::string(extra.substr(colon + 2)));
    }
    ServerResponse r = serve_in_process(router_, req);
    EXPECT_EQ(http_status_code(r.status), row.status);
    EXPECT_EQ(probe().reached.load(), row.reached ? 1 : 0);
    if (row.status == 200) {
      EXPECT_TRUE(has_gate_headers(r));
      // The handler's own caching is replaced.
      EXPECT_EQ(r.header("cache-control"), std::optional<std::string_view>("no-store"));
      if (row.origin)
        EXPECT_EQ(r.header("access-control-allow-origin"), std::optional<std::string_view>(row.origin));
      else
        EXPECT_FALSE(r.header("access-control-allow-origin"));
    } else {
      EXPECT_EQ(r.body, R"({"error":"Open Quillstone at its configured origin and retry."})");
      EXPECT_FALSE(r.header("vary"));
      EXPECT_FALSE(r.header("cache-control"));
      EXPECT_FALSE(r.header("access-control-allow-origin"));
    }
  }
}

TEST_F(CompanionGate, OriginsMustBeWrittenAsTheUrlStandardWritesThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://shop.local:8790", "http://shop.local:8790"},
      {"HTTP://Shop.Local:08790/x?y#z", "http://shop.local:8790"},
      {"https://example.com:443", "https://example.com"},
      {"http://example.com:443", "http://example.com:443"},
      {"http://0x7f.1", "http://127.0.0.1"},
      {"http://127.0.0.1", "http://127.0.0.1"},
      {"http://[0:0:0:0:0:0:0:1]:8790", "http://[::1]:8790"},
      {"http://[2001:DB8:0:0:1:0:0:1]", "http://[2001:db8::1:0:0:1]"},
      {"http://[::ffff:1.2.3.4]", "http://[::ffff:102:304]"},
      {"http://user:pw@shop.local", "http://shop.local"},
      {"http://xn--bcher-kva.example", "http://xn--bcher-kva.example"},
      {"http://b\xC3\xBC" "cher.example", "http://xn--bcher-kva.example"},
      {"http://shop.local:", "http://shop.local"},
      {"ftp://shop.local", nullptr},
      {"null", nullptr},
      {"http://", nullptr},
      {"http://shop.local:65536", nullptr},
      {"http://[::1", nullptr},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    auto got = serialized_origin(in);
    if (out) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, out);
    } else {
      EXPECT_FALSE(got.has_value());
    }
  }
  // Only the canonical form passes, and then only against its own Host.
  EXPECT_TRUE(companion_origin_allowed("http://[::1]:8790", "[::1]:8790"));
  EXPECT_FALSE(companion_origin_allowed("http://[0::1]:8790", "[0::1]:8790"));
  EXPECT_FALSE(companion_origin_allowed("http://b\xC3\xBC" "cher.example", "b\xC3\xBC" "cher.example"));
  // An empty web-service origin matches nothing.
  set_companion_settings({});
  EXPECT_FALSE(companion_origin_allowed("", ""));
}

struct PreflightRow {
  const char* name;
  bool origin;
  const char* method;   // nullptr: no access-control-request-method
  const char* headers;  // nullptr: no access-control-request-headers
  int status;
};

TEST_F(CompanionGate, PreflightsAreAnsweredByTheGateAlone) {
  const PreflightRow rows[] = {
      {"GET", true, "GET", nullptr, 204},
      {"POST with content-type", true, "POST", "content-type", 204},
      {"content type in any case, spaces, empty pieces", true, "POST", " Content-Type ,, ,", 204},
      {"PUT", true, "PUT", nullptr, 400},
      {"post in lower case", true, "post", nullptr, 400},
      {"another header too", true, "POST", "content-type, x-token", 400},
      {"no origin", false, "POST", "content-type", 400},
      {"no method asked", true, nullptr, nullptr, 400},
  };
  for (const PreflightRow& row : rows) {
    SCOPED_TRACE(row.name);
    ServerRequest req = phone_request("OPTIONS", "/api/chain/send");
    if (row.origin) req.headers.add("origin", "http://" + kLanHost);
    if (row.method) req.headers.add("access-control-request-method", row.method);
    if (row.headers) req.headers.add("access-control-request-headers", row.headers);
    ServerResponse r = serve_in_process(router_, req);
    EXPECT_EQ(http_status_code(r.status), row.status);
    EXPECT_EQ(probe().reached.load(), 0);
    EXPECT_FALSE(r.header("access-control-max-age"));
    EXPECT_FALSE(r.header("access-control-allow-credentials"));
    if (row.status == 204) {
      EXPECT_TRUE(r.body.empty());
      EXPECT_EQ(r.header("access-control-allow-methods"), std::optional<std::string_view>("GET, POST, OPTIONS"));
      EXPECT_EQ(r.header("access-control-allow-headers"), std::optional<std::string_view>("content-type"));
      EXPECT_EQ(r.header("access-control-allow-private-network"), std::optional<std::string_view>("true"));
      EXPECT_EQ(r.header("access-control-allow-origin"), std::optional<std::string_view>("http://" + kLanHost));
      EXPECT_TRUE(has_gate_headers(r));
    } else {
      EXPECT_EQ(r.body, R"({"error":"Check the address, asset name or transaction ID and retry."})");
      EXPECT_FALSE(r.header("vary"));
      EXPECT_FALSE(r.header("access-control-allow-origin"));
    }
  }
}

TEST_F(CompanionGate, BodiesUpToTheLimitReachTheHandlerAndLongerOnesGet413WithTheHeaders) {
  for (const auto& [size, status] : {std::pair{size_t{210'000}, 200}, std::pair{size_t{210'001}, 413}}) {
    SCOPED_TRACE(size);
    ServerRequest req = phone_request("POST", "/api/chain/send");
    req.headers.add("content-type", "application/json");
    req.body = body_from_text(std::string(size, ' '));
    ServerResponse r = serve_in_process(router_, req);
    EXPECT_EQ(http_status_code(r.status), status);
    EXPECT_TRUE(has_gate_headers(r));
    if (status == 200) {
      EXPECT_EQ(r.body, "210000");
    }
  }
}

TEST_F(CompanionGate, AMethodTheRouteDoesNotServeTakesASlotAndGetsTheHeaders) {
  ServerRequest req = phone_request("PUT", "/api/chain/send");
  ServerResponse r = serve_in_process(router_, req);
  EXPECT_EQ(r.status, HttpStatus::method_not_allowed);
  EXPECT_TRUE(has_gate_headers(r));
}

ServerRequest phone_request_from(const std::string& ip, std::string method, std::string target) {
  ServerRequest r = phone_request(std::move(method), std::move(target));
  r.peer = PeerAddress{ip, 40000};
  return r;
}

// Numbered history requests from given clients, each on a thread of its
// own, whose handlers wait until let go. Each call returns once the gate
// has settled: every request sent runs in a slot, waits in the queue or has
// its answer, and the slots held are exactly those running.
class Crowd {
 public:
  explicit Crowd(const Router& router) : router_(router) {
    ParkedCalls& p = probe().parked;
    std::lock_guard lock(p.mu);
    p.reached.clear();
    p.let_go.clear();
    p.all_go = false;
  }
  ~Crowd() {
    let_all_go();
    for (auto& t : threads_) t.join();
    // The handlers of requests given up are let go too before the next test.
    ParkedCalls& p = probe().parked;
    std::unique_lock lock(p.mu);
    p.cv.wait(lock, [&] { return p.inside == 0; });
  }

  // An IPv6 client comes through the tunnel, which names it.
  int send(const std::string& ip) {
    const int n = static_cast<int>(threads_.size());
    clients_[static_cast<size_t>(n)] = ip;
    threads_.emplace_back([this, ip, n] {
      const bool tunnel = ip.find(':') != std::string::npos;
      ServerRequest req =
          phone_request_from(tunnel ? "127.0.0.1" : ip, "GET", "/api/chain/history?n=" + std::to_string(n));
      if (tunnel) req.headers.add("cf-connecting-ip", ip);
      statuses_[static_cast<size_t>(n)] = http_status_code(serve_in_process(router_, req).status);
    });
    settle();
    return n;
  }
  // Lets request n's handler answer; back once that answer is given and the
  // gate has settled again.
  void let_go(int n) {
    ParkedCalls& p = probe().parked;
    {
      std::lock_guard lock(p.mu);
      p.let_go.insert(n);
    }
    p.cv.notify_all();
    EXPECT_TRUE(test::eventually([&] { return status(n) != 0; })) << n;
    settle();
  }
  void let_all_go() {
    ParkedCalls& p = probe().parked;
    {
      std::lock_guard lock(p.mu);
      p.all_go = true;
    }
    p.cv.notify_all();
  }
  bool reached(int n) {
    ParkedCalls& p = probe().parked;
    std::lock_guard lock(p.mu);
    return p.reached.contains(n);
  }
  int status(int n) const { return statuses_[static_cast<size_t>(n)].load(); }
  const std::string& client(int n) const { return clients_[static_cast<size_t>(n)]; }
  int sent() const { return static_cast<int>(threads_.size()); }
  int answered(int code) const {
    int k = 0;
    for (int n = 0; n < sent(); ++n) k += status(n) == code ? 1 : 0;
    return k;
  }
  // The oldest request running, not yet let go.
  int oldest_running() {
    ParkedCalls& p = probe().parked;
    std::lock_guard lock(p.mu);
    for (int n = 0; n < sent(); ++n)
      if (p.reached.contains(n) && status(n) == 0 && !p.let_go.contains(n)) return n;
    return -1;
  }

 private:
  void settle() {
    const bool settled = test::eventually([&] {
      int running = 0, answered = 0;
      for (int n = 0; n < sent(); ++n) {
        if (status(n) != 0)
          ++answered;
        else if (reached(n))
          ++running;
      }
      return running == kCompanionSlots - companion_slots_free_for_tests() &&
             running + answered + companion_waiting_for_tests() == sent();
    });
    EXPECT_TRUE(settled) << "the gate did not settle after " << sent() << " requests";
  }

  const Router& router_;
  std::vector<std::thread> threads_;
  std::array<std::string, 64> clients_;
  std::array<std::atomic<int>, 64> statuses_{};
};

class CompanionGateCrowd : public CompanionGate {
 protected:
  void SetUp() override {
    CompanionGate::SetUp();
    // No wait in the queue runs out while a test looks.
    CompanionSettings s = companion_settings();
    s.queue_wait = std::chrono::minutes(2);
    set_companion_settings(s);
  }
};

TEST_F(CompanionGateCrowd, TheNinthConcurrentRequestWaitsItsTurnWhileAPreflightStillPasses) {
  Crowd crowd(router_);
  for (int i = 0; i < kCompanionSlots; ++i) crowd.send("192.168.0." + std::to_string(30 + i));
  EXPECT_EQ(companion_slots_free_for_tests(), 0);

  std::optional<ServerResponse> ninth;
  std::thread asking([&] {
    ServerRequest req = phone_request("GET", "/api/capabilities");
    req.headers.add("origin", "http://" + kLanHost);
    ninth = serve_in_process(router_, req);
  });
  EXPECT_TRUE(test::eventually([] { return companion_waiting_for_tests() == 1; }));
  ServerRequest preflight = phone_request("OPTIONS", "/api/capabilities");
  preflight.headers.add("origin", "http://" + kLanHost);
  preflight.headers.add("access-control-request-method", "GET");
  EXPECT_EQ(serve_in_process(router_, preflight).status, HttpStatus::no_content);

  // The first slot given back is the ninth's.
  crowd.let_go(0);
  asking.join();
  ASSERT_TRUE(ninth);
  EXPECT_EQ(ninth->status, HttpStatus::ok);
  EXPECT_TRUE(has_gate_headers(*ninth));

  // With no wait allowed, a request past the slots is busy at once.
  crowd.send("192.168.0.50");
  CompanionSettings s = companion_settings();
  s.queue_wait = std::chrono::milliseconds(0);
  set_companion_settings(s);
  ServerRequest tenth = phone_request("GET", "/api/capabilities");
  tenth.headers.add("origin", "http://" + kLanHost);
  ServerResponse busy = serve_in_process(router_, tenth);
  EXPECT_EQ(busy.status, HttpStatus::too_many_requests);
  EXPECT_EQ(busy.body, R"({"error":"The local node is busy; retry shortly."})");
  EXPECT_TRUE(has_gate_headers(busy));
  EXPECT_EQ(busy.header("access-control-allow-origin"), std::optional<std::string_view>("http://" + kLanHost));
  EXPECT_EQ(companion_waiting_for_tests(), 0);

  crowd.let_all_go();
  EXPECT_TRUE(test::eventually([&] { return crowd.answered(200) == kCompanionSlots + 1; }));
  EXPECT_TRUE(test::eventually([] { return companion_slots_free_for_tests() == kCompanionSlots; }));
}

TEST_F(CompanionGateCrowd, OneClientTakesAtMostItsShareAndLeavesTheLastSlotsToNewClients) {
  Crowd crowd(router_);
  // Four run, one waits, the rest are busy at once.
  for (int i = 0; i < kCompanionSlots; ++i) crowd.send("192.168.0.40");
  EXPECT_EQ(companion_slots_free_for_tests(), kCompanionSlots - kCompanionClientSlots);
  EXPECT_EQ(companion_waiting_for_tests(), kCompanionClientQueued);
  EXPECT_EQ(crowd.answered(429), kCompanionSlots - kCompanionClientSlots - kCompanionClientQueued);
  // A second client holding a slot may not take the last ones.
  for (int i = 0; i < 3; ++i) crowd.send("192.168.0.41");
  EXPECT_EQ(companion_slots_free_for_tests(), kCompanionNewClientReserve);
  EXPECT_EQ(companion_waiting_for_tests(), kCompanionClientQueued + 1);
  ServerRequest newcomer = phone_request_from("192.168.0.42", "GET", "/api/capabilities");
  EXPECT_EQ(serve_in_process(router_, newcomer).status, HttpStatus::ok);
  // Each waiting request is served as slots come back.
  crowd.let_all_go();
  EXPECT_TRUE(test::eventually(
      [&] { return crowd.answered(200) == crowd.sent() - (kCompanionSlots - kCompanionClientSlots - 1); }));
  EXPECT_EQ(crowd.answered(429), kCompanionSlots - kCompanionClientSlots - 1);
  EXPECT_TRUE(test::eventually([] { return companion_slots_free_for_tests() == kCompanionSlots; }));
}

// Clients x requests each hold the slots; then a newcomer. It is served at
// once while a slot is free to it or some client holds more than one (whose
// longest-held request is answered busy); else it waits its turn behind the
// clients without a slot already waiting, and ahead of every client with
// one, however fast the others ask again: each time the oldest request
// running is answered, its client asks again at once. A client has one
// request waiting: it is refused only for its own second; one whose
// request is running is never answered busy for it.
TEST_F(CompanionGateCrowd, ANewcomerIsServedInItsTurnAndNoActiveClientIsCutOff) {
  struct Group {
    int addresses, each;
  };
  struct Row {
    const char* what;
    std::vector<Group> groups;  // each group's addresses new
    int more_waiting;           // then sent by each client of the first group
    bool at_once;
    int busy;           // answered 429 by the time the newcomer is placed
    int waiting;        // in the queue then, the newcomer's included
    int answers;        // answers given (each asked again) before the newcomer runs
    int again_refused;  // of the asks again, those refused as a client's second waiting
  } rows[] = {
      {"1 x 4", {{1, 4}}, 0, true, 0, 0, 0, 0},
      // Each client's second request past its slots is refused.
      {"2 x 4", {{2, 4}}, 0, true, 1, 1, 0, 0},
      {"4 x 2", {{4, 2}}, 0, true, 0, 1, 0, 0},
      {"4 x 4", {{4, 4}}, 0, true, 6, 3, 0, 0},
      {"6 x 4", {{6, 4}}, 0, true, 12, 5, 0, 0},
      {"4, 2, 1 and 1: full", {{1, 4}, {1, 2}, {2, 1}}, 0, true, 1, 0, 0, 0},
      {"8 x 1", {{8, 1}}, 0, false, 0, 1, 1, 0},
      // Behind the clients without a slot who came first.
      {"8 x 1, 8 more waiting", {{8, 1}, {8, 1}}, 0, false, 0, 9, 9, 0},
      // Ahead of every client waiting with a request in a slot; the first
      // answered asks again while its other request still waits.
      {"8 x 1, each with one more waiting", {{8, 1}}, kCompanionClientQueued, false, 0, 9, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    {
      Crowd crowd(router_);
      int address = 0;
      for (const Group& g : row.groups)
        for (int a = 0; a < g.addresses; ++a, ++address)
          for (int i = 0; i < g.each; ++i) crowd.send("192.168.1." + std::to_string(10 + address));
      for (int a = 0; a < row.groups.front().addresses; ++a)
        for (int i = 0; i < row.more_waiting; ++i) crowd.send("192.168.1." + std::to_string(10 + a));
      const int newcomer = crowd.send("192.168.1.99");
      EXPECT_EQ(crowd.reached(newcomer), row.at_once);
      EXPECT_EQ(crowd.answered(429), row.busy);
      EXPECT_EQ(companion_waiting_for_tests(), row.waiting);
      const int busy_before = crowd.answered(429);
      int answers = 0;
      while (!crowd.reached(newcomer) && answers < 40) {
        const int oldest = crowd.oldest_running();
        ASSERT_GE(oldest, 0);
        const std::string again = crowd.client(oldest);
        crowd.let_go(oldest);
        ++answers;
        crowd.send(again);
      }
      EXPECT_EQ(answers, row.answers);
      EXPECT_EQ(crowd.answered(429) - busy_before, row.again_refused) << "a client was cut off while asking again";
      crowd.let_all_go();
      EXPECT_TRUE(test::eventually([&] { return crowd.answered(200) + crowd.answered(429) == crowd.sent(); }));
      EXPECT_EQ(crowd.answered(429), busy_before + row.again_refused);
    }
    EXPECT_TRUE(test::eventually([] { return companion_slots_free_for_tests() == kCompanionSlots; }));
    EXPECT_EQ(companion_waiting_for_tests(), 0);
  }
}

// The addresses of one IPv6 /64 are one client, with one client's share.
TEST_F(CompanionGateCrowd, TheAddressesOfOneIPv6Slash64AreOneClient) {
  Crowd crowd(router_);
  for (int i = 1; i <= kCompanionSlots; ++i) crowd.send("2001:db8:1:2::" + std::to_string(i));
  EXPECT_EQ(companion_slots_free_for_tests(), kCompanionSlots - kCompanionClientSlots);
  EXPECT_EQ(companion_waiting_for_tests(), kCompanionClientQueued);
  EXPECT_EQ(crowd.answered(429), kCompanionSlots - kCompanionClientSlots - kCompanionClientQueued);
  const int other = crowd.send("2001:db8:1:3::1");
  EXPECT_TRUE(crowd.reached(other));
}

// A body that waits until let go, as one trickled over the network.
class WaitingBody final : public BodySource {
 public:
  explicit WaitingBody(test::HeldCalls& gate) : gate_(gate) {}
  BodyResult read_all(size_t) override {
    gate_.hold();
    return {BodyError::none, "{}"};
  }

 private:
  test::HeldCalls& gate_;
};

TEST_F(CompanionGate, BodiesStillComingHoldNoSlot) {
  test::HeldCalls bodies;
  std::vector<std::thread> senders;
  for (int i = 0; i < kCompanionSlots; ++i)
    senders.emplace_back([this, i, &bodies] {
      ServerRequest req = phone_request_from("192.168.0." + std::to_string(50 + i), "POST", "/api/chain/send");
      req.headers.add("content-type", "application/json");
      req.body = std::make_shared<WaitingBody>(bodies);
      EXPECT_EQ(serve_in_process(router_, req).status, HttpStatus::ok);
    });
  ASSERT_TRUE(test::eventually([&] { return bodies.held.load() == kCompanionSlots; }));
  EXPECT_EQ(companion_slots_free_for_tests(), kCompanionSlots);
  ServerRequest other = phone_request_from("192.168.0.60", "GET", "/api/capabilities");
  EXPECT_EQ(serve_in_process(router_, other).status, HttpStatus::ok);
  bodies.release();
  for (auto& t : senders) t.join();
}

TEST_F(CompanionGate, CapabilitiesAreFixedWhateverTheQuery) {
  for (const char* target : {"/api/capabilities", "/api/capabilities?x=%zz&y"}) {
    ServerRequest req = phone_request("GET", target);
    ServerResponse r = serve_in_process(router_, req);
    EXPECT_EQ(r.status, HttpStatus::ok);
    EXPECT_EQ(r.header("content-type"), std::optional<std::string_view>("application/json"));
    EXPECT_EQ(r.body, R"({"version":1,"chain":true,"discovery":true,"assets":true,"network":true,"auctions":false})");
  }
}

// A request as the tunnel hands it over: from this computer, with the
// outside client's address in a forwarding header.
TEST_F(CompanionGate, ATunnelledRequestReachesItsHandler) {
  ServerRequest req = phone_request("GET", "/api/chain/coins", "shop.example.com");
  req.peer = PeerAddress{"127.0.0.1", 40000};
  req.headers.add("cf-connecting-ip", "198.51.100.7");
  req.headers.add("x-forwarded-for", "198.51.100.7");
  EXPECT_EQ(serve_in_process(router_, req).status, HttpStatus::ok);
  EXPECT_EQ(probe().reached.load(), 1);
}

// The time limit against the simulated node: the call under way when it
// passes is dropped, and none follows it.
class CompanionGateTimeLimit : public test::SimSuite {};

TEST_F(CompanionGateTimeLimit, PastTheLimitTheGateAnswers503FreesTheSlotAndTheHandlerCallsNoMore) {
  CompanionSettings s;
  s.time_limit = std::chrono::milliseconds(300);
  set_companion_settings(s);
  std::atomic<int> after_limit_ok{-1};
  RouteHandlers h;
  h.set("GET", "/api/chain/asset", [&](const ServerState&, ServerRequest&) {
    auto first = shop_server::companion_node_call("getblockcount", Json::array());
    auto second = shop_server::companion_node_call("getblockcount", Json::array());
    after_limit_ok = (first ? 1 : 0) + (second ? 1 : 0);
    return shop_server::companion_error_json(second);
  });
  ServerState st = shop_server::empty_server_state();
  list_companion_routes();
  Router router = shop_server::build_router_with(st, h, companion_cors, {});
  const int before = env_->calls_of("getblockcount");
  // The node's answer held until let go: the gate answers first however
  // busy the machine is.
  env_->node.fault("hold", "getblockcount");

  ServerRequest req = phone_request("GET", "/api/chain/asset?name=X");
  ServerResponse r = serve_in_process(router, req);
  EXPECT_EQ(env_->result("sim_stats")["in_flight"], 1);
  env_->node.result("sim_release", "[1]");
  EXPECT_EQ(r.status, HttpStatus::unavailable);
  EXPECT_EQ(r.body, R"({"error":"The local node took too long; let it finish synchronizing and retry."})");
  EXPECT_TRUE(has_gate_headers(r));
  EXPECT_EQ(companion_slots_free_for_tests(), kCompanionSlots);

  ASSERT_TRUE(test::eventually([&] { return after_limit_ok.load() >= 0; }));
  EXPECT_EQ(after_limit_ok.load(), 0);  // the late answer was dropped, no second call made
  EXPECT_EQ(env_->calls_of("getblockcount") - before, 1);
  set_companion_settings({});
}

}  // namespace
}  // namespace qs::phone_api
