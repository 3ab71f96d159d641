// The few threads that serve every connection: handlers that wait, more of
// them than the workers, hold up no other connection and start no thread;
// the requests past the workers wait their turn, those past the turns are
// told to come back, and one whose client went never runs; a wait's
// deadline holds however the waits before it went.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "net/http_server.h"
#include "runtime/fair_semaphore.h"
#include "support/raw_http_client.h"
#include "support/server_threads.h"
#include "support/waiting.h"

namespace qs {
namespace {

using test::raw_request;
using test::RawHttpClient;

using test::threads_beside;

struct PoolServer {
  std::shared_ptr<HttpServer> server;
  uint16_t port = 0;
  // A handler that computes, never sleeping, until let go.
  std::atomic<bool> spin_go{false};
  std::atomic<int> spinning{0};
  explicit PoolServer(test::HeldCalls& held, HttpServerLimits limits = {}) {
    auto r = std::make_shared<Router>();
    r->get("/small", [](ServerRequest&) { return ServerResponse::text(HttpStatus::ok, "hello"); });
    r->get("/held", [&held](ServerRequest&) {
      held.hold();
      return ServerResponse::text(HttpStatus::ok, "held");
    });
    // A WebSocket session that lasts until its client goes.
    r->get("/ws", [](ServerRequest&) {
      return websocket_upgrade(64, [](WebSocket& ws) {
        while (ws.read()) {
        }
      });
    });
    r->get("/spin", [this](ServerRequest&) {
      ++spinning;
      const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!spin_go.load() && std::chrono::steady_clock::now() < bound) {
      }
      return ServerResponse::text(HttpStatus::ok, "spun");
    });
    HttpListener l = HttpListener::bind("127.0.0.1", 0);
    EXPECT_TRUE(l.ok()) << l.error_text();
    port = l.port();
    server = HttpServer::serve(std::move(l), r, std::move(limits));
  }
  ~PoolServer() { server->stop(); }
  // The pool is up once it has answered.
  void warm() const {
    RawHttpClient c(port);
    c.send(raw_request("GET", "/small", "x"));
    EXPECT_TRUE(c.read_answer());
  }
};

// `count` new connections one after another, each answered.
void expect_new_connections_served(uint16_t port, int count) {
  for (int i = 0; i < count; ++i) {
    RawHttpClient other(port);
    other.send(raw_request("GET", "/small", "x"));
    auto a = other.read_answer();
    ASSERT_TRUE(a) << i;
    EXPECT_EQ(a->body, "hello");
  }
}

TEST(HttpServerPool, HandlersWaitingInNumbersHoldUpNoOtherConnectionAndTheirThreadsEnd) {
  test::HeldCalls held;
  PoolServer s(held);
  // The pool is up once it has answered.
  {
    RawHttpClient warm(s.port);
    warm.send(raw_request("GET", "/small", "x"));
    ASSERT_TRUE(warm.read_answer());
  }
  const int threads_before = threads_beside(*s.server);

  // Far more waiting handlers than the pool has threads.
  constexpr int kHeld = 40;
  std::vector<std::unique_ptr<RawHttpClient>> parked;
  for (int i = 0; i < kHeld; ++i) {
    parked.push_back(std::make_unique<RawHttpClient>(s.port));
    ASSERT_TRUE(parked.back()->send(raw_request("GET", "/held", "x")));
  }
  ASSERT_TRUE(test::eventually([&] { return held.held.load() == kHeld; }));
  expect_new_connections_served(s.port, 20);

  held.release();
  for (auto& c : parked) {
    auto a = c->read_answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "held");
  }
  // The connections stay open; no thread started beside the server's own,
  // and those stay under its bound.
  EXPECT_TRUE(test::eventually([&] { return threads_beside(*s.server) <= threads_before; }))
      << threads_beside(*s.server) << " threads, " << threads_before << " before";
  EXPECT_LE(s.server->threads_for_tests(), s.server->thread_bound_for_tests());
  // And the kept-alive connections are still served.
  for (auto& c : parked) {
    ASSERT_TRUE(c->send(raw_request("GET", "/small", "x")));
    auto a = c->read_answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "hello");
  }
}

// A thousand requests, one after another on connections of their own:
// each connection is given back, and the workers and lanes the server
// started for them stay the few that one client at a time needs.
TEST(HttpServerPool, AThousandRequestsOneAfterAnotherGiveBackTheirPlacesAndKeepFewThreads) {
  test::HeldCalls held;
  PoolServer s(held);
  s.warm();
  const int threads_before = threads_beside(*s.server);
  for (int i = 0; i < 1000; ++i) {
    RawHttpClient c(s.port);
    ASSERT_TRUE(c.send(raw_request("GET", "/small", "x"))) << i;
    const auto a = c.read_answer();
    ASSERT_TRUE(a) << i;
    EXPECT_EQ(a->body, "hello") << i;
  }
  EXPECT_TRUE(test::eventually([&] { return s.server->open_connections() == 0; }))
      << s.server->open_connections() << " connections";
  EXPECT_LE(threads_beside(*s.server), threads_before);
  // A handful at most, however the answers and the next requests overlap;
  // a thread a request would be hundreds.
  EXPECT_LE(s.server->worker_threads_for_tests(), 8u);
  EXPECT_LE(s.server->threads_for_tests(), 24u);
}

// Clients far past the workers: each waiting handler holds a worker, the
// requests past them wait their turn in the order they came, those past the
// turns are answered 503 at once and told when to come back, a waiting
// request whose client went is dropped unrun, and the workers stay at
// their number, no other thread started, whatever the clients do.
TEST(HttpServerPool, RequestsPastTheWorkersWaitTheirTurnOrComeBackLaterAndStartNoThread) {
  test::HeldCalls held;
  HttpServerLimits limits;
  limits.workers = 8;
  limits.waiting_requests = 16;
  PoolServer s(held, limits);
  {
    RawHttpClient warm(s.port);
    warm.send(raw_request("GET", "/small", "x"));
    ASSERT_TRUE(warm.read_answer());
  }
  const int threads_before = threads_beside(*s.server);
  std::vector<std::unique_ptr<RawHttpClient>> running, waiting;
  const auto source = [](int i) { return "127.0.3." + std::to_string(1 + i); };
  for (int i = 0; i < 8; ++i) {
    running.push_back(std::make_unique<RawHttpClient>(s.port, source(i)));
    ASSERT_TRUE(running.back()->send(raw_request("GET", "/held", "x")));
  }
  ASSERT_TRUE(test::eventually([&] { return held.held.load() == 8; }));
  for (int i = 0; i < 16; ++i) {
    waiting.push_back(std::make_unique<RawHttpClient>(s.port, source(8 + i)));
    ASSERT_TRUE(waiting.back()->send(raw_request("GET", "/held", "x")));
  }
  ASSERT_TRUE(test::eventually([&] { return s.server->requests_waiting_for_tests() == 16; }));
  // Past the turns, from clients old and new, however many.
  for (int i = 0; i < 150; ++i) {
    RawHttpClient late(s.port, source(i % 60));
    ASSERT_TRUE(late.send(raw_request("GET", i % 2 ? "/held" : "/small", "x")));
    auto a = late.read_answer();
    ASSERT_TRUE(a) << i;
    EXPECT_EQ(a->status, 503) << i;
    EXPECT_EQ(a->header("retry-after"), std::optional<std::string>("1")) << i;
  }
  EXPECT_LE(threads_beside(*s.server), threads_before);
  EXPECT_EQ(s.server->worker_threads_for_tests(), 8u);
  EXPECT_EQ(held.held.load(), 8);

  // Four waiting clients go: their handlers never run, and their places
  // are given up before any worker is free.
  for (int i = 0; i < 4; ++i) waiting[static_cast<size_t>(i)].reset();
  EXPECT_TRUE(test::eventually([&] { return s.server->requests_waiting_for_tests() == 12; }));
  held.release();
  for (auto& c : running) {
    auto a = c->read_answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "held");
  }
  for (size_t i = 4; i < waiting.size(); ++i) {
    auto a = waiting[i]->read_answer();
    ASSERT_TRUE(a) << i;
    EXPECT_EQ(a->body, "held") << i;
  }
  EXPECT_EQ(held.held.load(), 8 + 12);
  EXPECT_EQ(s.server->requests_waiting_for_tests(), 0u);
}

// At the pool's own bound, however many requests come past it: as many
// handlers run as there are workers, the rest wait their turn, and no
// thread starts for any of them.
TEST(HttpServerPool, TheWorkersNeverPassTheirBound) {
  test::HeldCalls held;
  PoolServer s(held);
  {
    RawHttpClient warm(s.port);
    warm.send(raw_request("GET", "/small", "x"));
    ASSERT_TRUE(warm.read_answer());
  }
  const int threads_before = threads_beside(*s.server);
  const HttpServerLimits limits;
  const size_t past = 40;
  std::vector<std::unique_ptr<RawHttpClient>> clients;
  for (size_t i = 0; i < limits.workers + past; ++i) {
    clients.push_back(std::make_unique<RawHttpClient>(s.port, "127.0.4." + std::to_string(1 + i % 16)));
    ASSERT_TRUE(clients.back()->send(raw_request("GET", "/held", "x"))) << i;
  }
  ASSERT_TRUE(test::eventually([&] { return s.server->requests_waiting_for_tests() == past; }));
  // A worker that has taken its request enters the handler a moment later.
  ASSERT_TRUE(test::eventually([&] { return held.held.load() >= static_cast<int>(limits.workers); }))
      << held.held.load();
  EXPECT_EQ(held.held.load(), static_cast<int>(limits.workers));
  EXPECT_EQ(s.server->requests_waiting_for_tests(), past);
  EXPECT_EQ(s.server->worker_threads_for_tests(), limits.workers);
  EXPECT_LE(threads_beside(*s.server), threads_before);
  const size_t server_threads = s.server->threads_for_tests();
  held.release();
  for (auto& c : clients) {
    auto a = c->read_answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "held");
  }
  EXPECT_LE(threads_beside(*s.server), threads_before);
  EXPECT_EQ(s.server->threads_for_tests(), server_threads);
}

// WebSocket sessions opening and closing, round after round, on a server of
// 4 workers and 2 sessions: each open session keeps the worker that
// upgraded it and the handlers still find workers; a third is answered
// busy and starts none; once the sessions close, the workers are 4 at most
// again and every one is free.
TEST(HttpServerPool, SessionsOpeningAndClosingKeepTheThreadsToTheBound) {
  test::HeldCalls held;
  HttpServerLimits limits;
  limits.workers = 4;
  limits.websocket_sessions = 2;
  PoolServer s(held, limits);
  s.warm();
  const int threads_before = threads_beside(*s.server);
  const std::string upgrade =
      "connection: Upgrade\r\nupgrade: websocket\r\nsec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "sec-websocket-version: 13\r\n";
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::unique_ptr<RawHttpClient>> sessions;
    for (int i = 0; i < 2; ++i) {
      sessions.push_back(std::make_unique<RawHttpClient>(s.port));
      ASSERT_TRUE(sessions.back()->send(raw_request("GET", "/ws", "x", upgrade)));
      const auto a = sessions.back()->read_answer(true);
      ASSERT_TRUE(a);
      EXPECT_EQ(a->status, 101);
    }
    {
      RawHttpClient past(s.port);
      ASSERT_TRUE(past.send(raw_request("GET", "/ws", "x", upgrade)));
      const auto a = past.read_answer();
      ASSERT_TRUE(a);
      EXPECT_EQ(a->status, 503);
    }
    EXPECT_LE(s.server->worker_threads_for_tests(), 4u + 2u);
    EXPECT_LE(threads_beside(*s.server), threads_before);
    expect_new_connections_served(s.port, 4);
    sessions.clear();
    ASSERT_TRUE(test::eventually([&] {
      const size_t workers = s.server->worker_threads_for_tests();
      return workers <= 4u && s.server->idle_workers_for_tests() == workers;
    })) << s.server->worker_threads_for_tests()
        << " workers, " << s.server->idle_workers_for_tests() << " idle";
  }
}

// A handler that computes holds its worker, but no lane: new connections
// are read and answered meanwhile.
TEST(HttpServerPool, AComputingHandlerHoldsUpNoOtherConnection) {
  test::HeldCalls held;
  PoolServer s(held);
  RawHttpClient spinner(s.port);
  ASSERT_TRUE(spinner.send(raw_request("GET", "/spin", "x")));
  ASSERT_TRUE(test::eventually([&] { return s.spinning.load() == 1; }));
  expect_new_connections_served(s.port, 32);
  s.spin_go = true;
  auto a = spinner.read_answer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->body, "spun");
}

// A head begun after a long idle wait has only the head time from its first
// byte, and an idle wait after a short head time has the whole idle time.
TEST(HttpServerPool, EachWaitHasItsOwnDeadline) {
  test::HeldCalls held;
  struct Case {
    const char* what;
    std::chrono::milliseconds head, idle;
    bool head_after_answer;  // a partial head follows an answer, else silence
    bool cut_soon;
  } cases[] = {
      {"a partial head after an answer, idle time long", std::chrono::milliseconds(300),
       std::chrono::milliseconds(60'000), true, true},
      {"silence after an answer, head time short", std::chrono::milliseconds(300), std::chrono::milliseconds(60'000),
       false, false},
      {"silence after an answer, idle time short", std::chrono::milliseconds(60'000), std::chrono::milliseconds(300),
       false, true},
  };
  for (const Case& c : cases) {
    HttpServerLimits limits;
    limits.head_time = c.head;
    limits.idle_time = c.idle;
    PoolServer s(held, limits);
    RawHttpClient client(s.port);
    client.send(raw_request("GET", "/small", "x"));
    ASSERT_TRUE(client.read_answer()) << c.what;
    if (c.head_after_answer) client.send("GET /small HTTP/1.1\r\nhost:");
    // Cut well within the bound when its wait was the short one.
    EXPECT_EQ(client.closed_by_peer(std::chrono::seconds(c.cut_soon ? 5 : 2)), c.cut_soon) << c.what;
  }
}

// A server of `router` on a loopback port of its own; null when none binds.
std::shared_ptr<HttpServer> serve_on_loopback(std::shared_ptr<Router> router, const HttpServerLimits& limits,
                                              uint16_t& port) {
  HttpListener l = HttpListener::bind("127.0.0.1", 0);
  if (!l.ok()) return nullptr;
  port = l.port();
  return HttpServer::serve(std::move(l), std::move(router), limits);
}

// A handler waiting for a turn, as a node call waits for its permit, gives
// up as soon as its client goes, whether the client closed its end or the
// connection was closed to make room for a newcomer: it takes no turn, and
// the one waiting beside it keeps its place.
TEST(HttpServerPool, AWaitForATurnEndsWhenItsClientGoes) {
  for (const bool closed_for_room : {false, true}) {
    SCOPED_TRACE(closed_for_room ? "closed to make room" : "client closed");
    FairSemaphore turns(1);
    turns.acquire();  // the only turn is held
    std::atomic<int> waiting{0}, gave_up{0};
    auto r = std::make_shared<Router>();
    r->get("/turn", [&](ServerRequest&) {
      ++waiting;
      auto permit = FairPermit::acquire_until(turns, FairSemaphore::Clock::now() + std::chrono::minutes(5));
      if (!permit) ++gave_up;
      return ServerResponse::text(permit ? HttpStatus::ok : HttpStatus::unavailable, "turn");
    });
    HttpServerLimits limits;
    // Two places for outside clients (127.0.0.2 is not this computer's own).
    limits.max_connections = 3;
    limits.local_reserve = 1;
    uint16_t port = 0;
    auto server = serve_on_loopback(r, limits, port);
    ASSERT_TRUE(server);

    RawHttpClient first(port, "127.0.0.2");
    first.send(raw_request("GET", "/turn", "x"));
    ASSERT_TRUE(test::eventually([&] { return waiting.load() == 1; }));
    RawHttpClient second(port, "127.0.0.2");
    second.send(raw_request("GET", "/turn", "x"));
    ASSERT_TRUE(test::eventually([&] { return turns.waiting() == 2; }));
    std::optional<RawHttpClient> newcomer;
    if (closed_for_room) {
      // Its address holds both places: its longest-held one gives way.
      newcomer.emplace(port, "127.0.0.2");
      EXPECT_TRUE(first.closed_by_peer());
    } else {
      first.close();
    }
    EXPECT_TRUE(test::eventually([&] { return gave_up.load() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(turns.waiting(), 1u);
    turns.release();
    auto a = second.read_answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200);
    EXPECT_EQ(gave_up.load(), 1);
    server->stop();
    EXPECT_EQ(turns.available(), 1u);
  }
}

std::atomic<bool> g_later_at_once{false};
bool later_at_once() { return g_later_at_once.load(); }

// A route that answers at once is answered by the connection's lane while
// every worker waits and every turn is taken, its answer whole however
// slowly the client takes it, and the connection goes on; one whose route
// says it may wait now takes its turn with the others.
TEST(HttpServerPool, RoutesThatAnswerAtOnceAreAnsweredWhileEveryWorkerWaits) {
  test::HeldCalls held;
  const std::string big(8 * 1024 * 1024, 'b');
  auto r = std::make_shared<Router>();
  r->get("/held", [&held](ServerRequest&) {
    held.hold();
    return ServerResponse::text(HttpStatus::ok, "held");
  });
  r->route(
      "GET", "/now", [](ServerRequest&) { return ServerResponse::text(HttpStatus::ok, "now"); }, 0,
      answers_at_once_always);
  // Its body made beforehand: the lane is held to what the server does with
  // it, not to the test's copy of eight MB (a tenth of a second under a
  // sanitizer).
  auto big_body = std::make_shared<std::string>(big);
  r->route(
      "GET", "/big", [big_body](ServerRequest&) { return ServerResponse::text(HttpStatus::ok, std::move(*big_body)); },
      0, answers_at_once_always);
  r->route(
      "GET", "/later", [](ServerRequest&) { return ServerResponse::text(HttpStatus::ok, "later"); }, 0, later_at_once);
  HttpServerLimits limits;
  limits.workers = 2;
  limits.waiting_requests = 1;
  uint16_t port = 0;
  auto server = serve_on_loopback(r, limits, port);
  ASSERT_TRUE(server);

  // The held handlers go on however the test ends, so that the server can stop.
  struct LetGo {
    test::HeldCalls& held;
    ~LetGo() { held.release(); }
  } let_go{held};
  // One after another: a turn is taken only once a worker took the one before.
  std::vector<std::unique_ptr<RawHttpClient>> holding;
  for (int i = 0; i < 3; ++i) {
    holding.push_back(std::make_unique<RawHttpClient>(port));
    holding.back()->send(raw_request("GET", "/held", "x"));
    ASSERT_TRUE(test::eventually([&] {
      return held.held.load() == std::min(i + 1, 2) && server->requests_waiting_for_tests() == (i < 2 ? 0u : 1u);
    }));
  }

  RawHttpClient client(port);
  // The socket cannot take the big answer at once: the lane writes the rest.
  client.send(raw_request("GET", "/big", "x") + raw_request("GET", "/now", "x"));
  auto big_answer = client.read_answer();
  ASSERT_TRUE(big_answer);
  EXPECT_EQ(big_answer->status, 200);
  EXPECT_TRUE(big_answer->body == big);
  auto now = client.read_answer();
  ASSERT_TRUE(now);
  EXPECT_EQ(now->body, "now");

  g_later_at_once = false;
  client.send(raw_request("GET", "/later", "x"));
  auto busy = client.read_answer();
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);
  RawHttpClient again(port);
  g_later_at_once = true;
  again.send(raw_request("GET", "/later", "x"));
  auto later = again.read_answer();
  ASSERT_TRUE(later);
  EXPECT_EQ(later->body, "later");

  held.release();
  for (auto& h : holding) EXPECT_TRUE(h->read_answer());
  server->stop();
}

// A connection whose answer the client is still taking is not idle: when
// the places run out, a newcomer takes the place of one that is, and the
// answer arrives whole.
TEST(HttpServerPool, AnAnswerStillGoingOutKeepsItsPlace) {
  const std::string big(8 * 1024 * 1024, 'b');
  std::atomic<bool> answered{false};
  auto r = std::make_shared<Router>();
  // Its body made beforehand, as above: the lane is held to the server's
  // own work, not to the test's copy.
  auto big_body = std::make_shared<std::string>(big);
  r->route(
      "GET", "/big",
      [&answered, big_body](ServerRequest&) {
        answered = true;
        return ServerResponse::text(HttpStatus::ok, std::move(*big_body));
      },
      0, answers_at_once_always);
  HttpServerLimits limits;
  limits.max_connections = 2;
  uint16_t port = 0;
  auto server = serve_on_loopback(r, limits, port);
  ASSERT_TRUE(server);

  RawHttpClient taking(port);
  taking.send(raw_request("GET", "/big", "x"));
  // Its answer began before the other came, which is idle for less long.
  ASSERT_TRUE(test::eventually([&] { return answered.load(); }));
  RawHttpClient idle(port);
  ASSERT_TRUE(test::eventually([&] { return server->open_connections() == 2; }));
  RawHttpClient newcomer(port);
  EXPECT_TRUE(idle.closed_by_peer());
  auto a = taking.read_answer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 200);
  EXPECT_TRUE(a->body == big);
  server->stop();
}

}  // namespace
}  // namespace qs
