// How the server shares its connections among clients: a share per client
// address, the oldest idle connection closed to make room, places kept for
// this computer, waits that shrink as the server fills, and the tunnel's
// forwarded clients counted by their own address; what a client is counted
// under.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>
#include <vector>

#include "net/http_server.h"
#include "support/raw_http_client.h"
#include "support/waiting.h"

namespace qs {
namespace {

using test::raw_request;
using test::RawHttpClient;

std::shared_ptr<Router> share_router(test::HeldCalls& held) {
  auto r = std::make_shared<Router>();
  r->get("/small", [](ServerRequest&) { return ServerResponse::text(HttpStatus::ok, "hello"); });
  r->get("/held", [&held](ServerRequest&) {
    held.hold();
    return ServerResponse::text(HttpStatus::ok, "held");
  });
  // Reads its body: a client that trickles it keeps the request running.
  r->post("/upload", [](ServerRequest& req) {
    req.body_limit = 100'000;
    const BodyResult& b = req.read_body();
    return ServerResponse::text(b.ok() ? HttpStatus::ok : HttpStatus::bad_request, std::to_string(b.bytes.size()));
  });
  return r;
}

struct ShareServer {
  std::shared_ptr<HttpServer> server;
  uint16_t port = 0;
  ~ShareServer() {
    if (server) server->stop();
  }
};

void serve_shares(ShareServer& s, test::HeldCalls& held, HttpServerLimits limits = {}) {
  HttpListener l = HttpListener::bind("0.0.0.0", 0);
  ASSERT_TRUE(l.ok()) << l.error_text();
  s.port = l.port();
  s.server = HttpServer::serve(std::move(l), share_router(held), std::move(limits));
}

// Room for `wanted` more descriptors in this process: the soft limit raised
// towards the hard one when needed.
bool descriptors_for(rlim_t wanted) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < wanted) {
    lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, lim.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
  }
  return lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= wanted;
}

// One plain GET on a fresh connection from `source`: the answer's body, or
// nothing when the connection ended without one.
std::optional<std::string> fetch_small(uint16_t port, const char* source) {
  RawHttpClient c(port, source);
  if (!c.connected() || !c.send(raw_request("GET", "/small", "x"))) return std::nullopt;
  auto a = c.read_answer();
  if (!a || a->status != 200) return std::nullopt;
  return a->body;
}

size_t closed_count(std::vector<std::unique_ptr<RawHttpClient>>& clients) {
  size_t n = 0;
  for (auto& c : clients)
    if (c->closed_now()) ++n;
  return n;
}

TEST(HttpServerShares, SixHundredSilentOrTricklingSocketsFromOneAddressHoldUpNoOtherClient) {
  ASSERT_TRUE(descriptors_for(2048)) << "too few file descriptors for 600 clients and their server ends";
  test::HeldCalls held;
  ShareServer s;
  serve_shares(s, held);
  const HttpServerLimits limits;
  // Silent, trickling a head, trickling a body: all from one address.
  std::vector<std::unique_ptr<RawHttpClient>> hostile;
  for (int i = 0; i < 600; ++i) {
    auto c = std::make_unique<RawHttpClient>(s.port, "127.0.0.2");
    ASSERT_TRUE(c->connected()) << i;
    if (i % 3 == 1) c->send("GET /small HTTP/1.1\r\nhost:");
    if (i % 3 == 2) c->send("POST /upload HTTP/1.1\r\nhost: x\r\ncontent-length: 5000\r\n\r\nabc");
    hostile.push_back(std::move(c));
  }
  // The server is through them once it kept only its share of them (well
  // before any of their waits, 10 s for a head, would end).
  (void)test::eventually([&] { return closed_count(hostile) >= 600 - limits.per_client_connections; },
                         std::chrono::seconds(8));

  int answered = 0;
  for (int i = 0; i < 118; ++i)
    if (fetch_small(s.port, "127.0.0.3") == "hello") ++answered;
  EXPECT_EQ(answered, 118);
  // Every connection past the share was closed, however it behaved.
  EXPECT_GE(closed_count(hostile), 600 - limits.per_client_connections);
  EXPECT_TRUE(test::eventually([&] { return s.server->open_connections() <= limits.per_client_connections; }));
}

// Bodies trickled from many addresses, each within its share: when no place
// is left, the slowest body makes room, so other clients are still served.
TEST(HttpServerSlowBodies, SixHundredTrickledBodiesFromTwentyAddressesHoldUpNoOtherClient) {
  ASSERT_TRUE(descriptors_for(2048)) << "too few file descriptors for 600 clients and their server ends";
  test::HeldCalls held;
  ShareServer s;
  HttpServerLimits limits;
  limits.body_grace = std::chrono::milliseconds(200);
  serve_shares(s, held, limits);
  std::vector<std::unique_ptr<RawHttpClient>> hostile;
  for (int i = 0; i < 600; ++i) {
    const std::string source = "127.0.1." + std::to_string(10 + i % 20);
    auto c = std::make_unique<RawHttpClient>(s.port, source);
    ASSERT_TRUE(c->connected()) << i;
    c->send("POST /upload HTTP/1.1\r\nhost: x\r\ncontent-length: 5000\r\n\r\nabc");
    hostile.push_back(std::move(c));
  }
  const size_t outside_places = limits.max_connections - limits.local_reserve;
  ASSERT_TRUE(test::eventually([&] { return s.server->open_connections() >= outside_places; }));

  ASSERT_TRUE(test::eventually([&] { return fetch_small(s.port, "127.0.0.3") == "hello"; }, std::chrono::seconds(10)));
  int answered = 0;
  for (int i = 0; i < 118; ++i)
    if (fetch_small(s.port, "127.0.0.3") == "hello") ++answered;
  EXPECT_EQ(answered, 118);
}

// A body that comes at a fair pace is not the one shed while slower ones are there.
TEST(HttpServerSlowBodies, TheSlowestBodyIsShedFirst) {
  test::HeldCalls held;
  ShareServer s;
  HttpServerLimits limits;
  limits.max_connections = 4;
  limits.local_reserve = 0;
  limits.body_grace = std::chrono::milliseconds(100);
  serve_shares(s, held, limits);
  std::vector<std::unique_ptr<RawHttpClient>> slow;
  for (int i = 0; i < 3; ++i) {
    slow.push_back(std::make_unique<RawHttpClient>(s.port, "127.0.2." + std::to_string(i + 1)));
    slow.back()->send("POST /upload HTTP/1.1\r\nhost: x\r\ncontent-length: 5000\r\n\r\na");
  }
  RawHttpClient steady(s.port, "127.0.2.9");
  steady.send("POST /upload HTTP/1.1\r\nhost: x\r\ncontent-length: 5000\r\n\r\n" + std::string(1000, 'b'));
  // Until the server has read a request's head the connection is idle to
  // it, and the oldest idle one goes first: wait for all four bodies.
  ASSERT_TRUE(test::eventually([&] { return s.server->bodies_coming_for_tests() == 4; }));
  ASSERT_TRUE(test::eventually([&] { return fetch_small(s.port, "127.0.0.3") == "hello"; }, std::chrono::seconds(10)));
  EXPECT_FALSE(steady.closed_now());
  steady.send(std::string(4000, 'c'));
  auto a = steady.read_answer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->body, "5000");
  size_t shed = 0;
  for (auto& c : slow)
    if (c->closed_by_peer(std::chrono::milliseconds(100))) ++shed;
  EXPECT_GE(shed, 1u);
}

TEST(HttpServerShares, TheOldestIdleConnectionMakesRoomAndThisComputerKeepsItsPlaces) {
  test::HeldCalls held;
  ShareServer s;
  HttpServerLimits limits;
  limits.max_connections = 12;
  limits.per_client_connections = 6;
  limits.local_reserve = 2;
  serve_shares(s, held, limits);

  // A client at its share: its next connection closes its own oldest idle one.
  std::vector<std::unique_ptr<RawHttpClient>> first;
  for (int i = 0; i < 6; ++i) {
    first.push_back(std::make_unique<RawHttpClient>(s.port, "127.0.0.2"));
    ASSERT_TRUE(test::eventually([&] { return s.server->open_connections() == first.size(); }));
  }
  EXPECT_EQ(fetch_small(s.port, "127.0.0.2"), "hello");
  EXPECT_TRUE(first.front()->closed_by_peer());
  EXPECT_FALSE(first.back()->closed_now());
  ASSERT_TRUE(test::eventually([&] { return s.server->open_connections() == 5; }));

  // Outside places all taken (12 - 2 kept): a new client closes the oldest idle of anyone.
  std::vector<std::unique_ptr<RawHttpClient>> second;
  for (int i = 0; i < 5; ++i) second.push_back(std::make_unique<RawHttpClient>(s.port, "127.0.0.4"));
  ASSERT_TRUE(test::eventually([&] { return s.server->open_connections() == 10; }));
  EXPECT_EQ(fetch_small(s.port, "127.0.0.3"), "hello");
  EXPECT_EQ(closed_count(first), 2u) << s.server->open_connections();
  EXPECT_EQ(closed_count(second), 0u);
  ASSERT_TRUE(test::eventually([&] { return s.server->open_connections() == 9; }));

  // Every outside place busy: a new outside client takes the longest-held
  // place of the client holding the most, while this computer's own
  // connection takes a kept place.
  second.push_back(std::make_unique<RawHttpClient>(s.port, "127.0.0.4"));
  ASSERT_TRUE(test::eventually([&] { return s.server->open_connections() == 10; }));
  for (auto* group : {&first, &second})
    for (auto& c : *group)
      if (!c->closed_now()) c->send(raw_request("GET", "/held", "x"));
  ASSERT_TRUE(test::eventually([&] { return held.held.load() == 10; }));
  EXPECT_EQ(fetch_small(s.port, "127.0.0.3"), "hello");
  EXPECT_TRUE(second.front()->closed_by_peer());
  EXPECT_EQ(closed_count(first), 2u);
  EXPECT_EQ(fetch_small(s.port, "127.0.0.1"), "hello");
  held.release();
}

// Every place holding a request whose body has barely begun: a client that
// holds none is served while any client holds more than one.
TEST(HttpServerShares, ANewcomerIsServedWhileAnyClientHoldsMoreThanOne) {
  struct Row {
    int addresses, each;
    bool served;
  } rows[] = {{2, 8, true}, {4, 4, true}, {8, 2, true}, {16, 1, false}};
  for (const Row& row : rows) {
    const std::string what = std::to_string(row.addresses) + " x " + std::to_string(row.each);
    test::HeldCalls held;
    ShareServer s;
    HttpServerLimits limits;
    limits.max_connections = 16;
    limits.local_reserve = 0;
    limits.per_client_connections = 8;
    limits.body_grace = std::chrono::milliseconds(60'000);
    serve_shares(s, held, limits);
    std::vector<std::unique_ptr<RawHttpClient>> hostile;
    for (int a = 0; a < row.addresses; ++a)
      for (int i = 0; i < row.each; ++i) {
        hostile.push_back(std::make_unique<RawHttpClient>(s.port, "127.0.0." + std::to_string(40 + a)));
        hostile.back()->send("POST /upload HTTP/1.1\r\nhost: x\r\ncontent-length: 5000\r\n\r\nabc");
      }
    ASSERT_TRUE(test::eventually([&] { return s.server->bodies_coming_for_tests() == 16; })) << what;
    EXPECT_EQ(fetch_small(s.port, "127.0.0.200"), row.served ? std::optional<std::string>("hello") : std::nullopt)
        << what;
    if (row.served) {
      // The first connection of the first address was the one given up.
      EXPECT_TRUE(hostile.front()->closed_by_peer()) << what;
      EXPECT_EQ(closed_count(hostile), 1u) << what;
    } else {
      EXPECT_EQ(closed_count(hostile), 0u) << what;
    }
  }
}

TEST(HttpServerShares, WaitsForAHeadShrinkAsThePlacesRunOut) {
  test::HeldCalls held;
  ShareServer s;
  HttpServerLimits limits;
  limits.max_connections = 10;
  limits.head_time = std::chrono::milliseconds(60'000);
  limits.idle_time = std::chrono::milliseconds(60'000);
  limits.least_wait = std::chrono::milliseconds(200);
  serve_shares(s, held, limits);
  std::vector<std::unique_ptr<RawHttpClient>> silent;
  for (int i = 0; i < 10; ++i) {
    silent.push_back(std::make_unique<RawHttpClient>(s.port, "127.0.0.1"));
    ASSERT_TRUE(test::eventually([&] { return s.server->open_connections() == silent.size(); }));
  }
  // The last, with the server full, gets the shortest wait; the first the whole minute.
  EXPECT_TRUE(silent.back()->closed_by_peer());
  EXPECT_FALSE(silent.front()->closed_now());
}

TEST(HttpServerShares, ATunnelsForwardedClientsEachHaveTheirOwnShare) {
  test::HeldCalls held;
  ShareServer s;
  HttpServerLimits limits;
  limits.per_client_connections = 3;
  limits.forwarded_client = [](const ServerRequest& req) -> std::optional<std::string> {
    if (auto client = req.headers.first("x-client")) return std::string(*client);
    return std::nullopt;
  };
  serve_shares(s, held, limits);
  std::vector<std::unique_ptr<RawHttpClient>> tunnel;
  for (int i = 0; i < 3; ++i) {
    tunnel.push_back(std::make_unique<RawHttpClient>(s.port, "127.0.0.1"));
    tunnel.back()->send(raw_request("GET", "/held", "x", "x-client: 203.0.113.7\r\n"));
  }
  ASSERT_TRUE(test::eventually([&] { return held.held.load() == 3; }));

  struct Case {
    const char* what;
    std::string extra;
    int status;
  } cases[] = {
      {"the same forwarded client past its share", "x-client: 203.0.113.7\r\n", 429},
      {"another forwarded client", "x-client: 203.0.113.8\r\n", 200},
      {"this computer itself", "", 200},
  };
  for (const Case& c : cases) {
    RawHttpClient more(s.port, "127.0.0.1");
    more.send(raw_request("GET", "/small", "x", c.extra));
    auto a = more.read_answer();
    ASSERT_TRUE(a) << c.what;
    EXPECT_EQ(a->status, c.status) << c.what;
  }
  held.release();
  for (auto& c : tunnel) {
    auto a = c->read_answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "held");
  }
}

// What a client is counted under: its key (an IPv6 address by its /64),
// the wider blocks of the tunnel's clients, and their network (an IPv6
// /48, an IPv4 /24).
TEST(ClientKeys, KeysBlocksAndNetworks) {
  struct Case {
    const char* address;
    const char* key;
    const char* slash56;
    const char* slash24;
    const char* network;
  } cases[] = {
      {"2001:db8:1:2::5", "2001:db8:1:2::/64", "2001:db8:1::/56", "", "2001:db8:1::/48"},
      {"2001:db8:1:2ff:aa::1", "2001:db8:1:2ff::/64", "2001:db8:1:200::/56", "", "2001:db8:1::/48"},
      {"203.0.113.5", "203.0.113.5", "", "203.0.113.0/24", "203.0.113.0/24"},
      {"::ffff:203.0.113.5", "203.0.113.5", "", "203.0.113.0/24", "203.0.113.0/24"},
      {"fe80::1%eth0", "fe80::/64", "fe80::/56", "", "fe80::/48"},
      {"::1", "::1", "", "", "::1"},
      {"forwarded", "forwarded", "", "", "forwarded"},
  };
  for (const Case& c : cases) {
    const std::string key = client_key(c.address);
    EXPECT_EQ(key, c.key) << c.address;
    EXPECT_EQ(client_block(key, 56), c.slash56) << c.address;
    EXPECT_EQ(client_block(key, 24), c.slash24) << c.address;
    EXPECT_EQ(client_network(key), c.network) << c.address;
  }
  // Only the widths the shares use.
  EXPECT_EQ(client_block("2001:db8:1:2::/64", 32), "");
  EXPECT_EQ(client_block("203.0.113.5", 16), "");
}

}  // namespace
}  // namespace qs
