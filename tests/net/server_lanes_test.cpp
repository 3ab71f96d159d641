// The lanes answer at once only what waits on nothing: a route that says it
// answers at once and then holds the lane, asleep or computing, is told to
// the tests' fault sink, naming it; one that does so on a worker is not.
// A lane's thread starts once, whoever asks first, even when connections
// are waiting as the server starts.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/record.h"
#include "net/http_server.h"
#include "support/raw_http_client.h"

namespace qs {
namespace {

using test::raw_request;
using test::RawHttpClient;

std::mutex g_faults_mu;
std::vector<std::string> g_faults;

void keep_fault(std::string_view what, std::string_view fault) {
  std::lock_guard lock(g_faults_mu);
  g_faults.push_back(std::string(what) + ": " + std::string(fault));
}

// This thread's time on the processor.
std::chrono::nanoseconds thread_cpu_time() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

TEST(ServerLanes, AHandlerAnsweredOnALaneThatHoldsItIsAFault) {
  if (::access("/proc/thread-self/schedstat", R_OK) != 0) GTEST_SKIP() << "the kernel keeps no scheduler counts";
  const ShapeFaultSink before = shape_fault_sink();
  set_shape_fault_sink_for_tests(&keep_fault);
  {
    auto nap = [](ServerRequest&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return ServerResponse::text(HttpStatus::ok, "done");
    };
    // 200 ms on the processor however busy the machine is.
    auto spin = [](ServerRequest&) {
      const auto until = thread_cpu_time() + std::chrono::milliseconds(200);
      while (thread_cpu_time() < until) {
      }
      return ServerResponse::text(HttpStatus::ok, "done");
    };
    auto r = std::make_shared<Router>();
    r->route("GET", "/lane-nap", nap, 0, answers_at_once_always);
    r->route("GET", "/lane-spin", spin, 0, answers_at_once_always);
    r->route("GET", "/worker-nap", nap);
    r->route("GET", "/worker-spin", spin);
    HttpListener l = HttpListener::bind("127.0.0.1", 0);
    ASSERT_TRUE(l.ok()) << l.error_text();
    const uint16_t port = l.port();
    auto server = HttpServer::serve(std::move(l), r);
    for (const char* path : {"/worker-nap", "/worker-spin", "/lane-nap?x=1", "/lane-spin"}) {
      RawHttpClient c(port);
      ASSERT_TRUE(c.send(raw_request("GET", path, "x")));
      const auto a = c.read_answer();
      ASSERT_TRUE(a) << path;
      EXPECT_EQ(a->body, "done") << path;
    }
    server->stop();
  }
  set_shape_fault_sink_for_tests(before);
  std::lock_guard lock(g_faults_mu);
  ASSERT_EQ(g_faults.size(), 2u);
  EXPECT_TRUE(g_faults[0].starts_with("GET /lane-nap: answered on a lane, it held the lane ")) << g_faults[0];
  EXPECT_TRUE(g_faults[1].starts_with("GET /lane-spin: answered on a lane, it held the lane ")) << g_faults[1];
}

// Connections already in the listener's backlog are accepted by the first
// lane's thread as soon as it runs, while the server may still be starting
// it, and handed to lanes started for them. Many starts: the first accept
// races the start itself.
TEST(ServerLanes, AServerStartedWithConnectionsWaitingServesEachOfThem) {
  auto r = std::make_shared<Router>();
  r->route(
      "GET", "/lane", [](ServerRequest&) { return ServerResponse::text(HttpStatus::ok, "lane"); }, 0,
      answers_at_once_always);
  r->route("GET", "/worker", [](ServerRequest&) { return ServerResponse::text(HttpStatus::ok, "worker"); });
  constexpr int kStarts = 200;
  constexpr int kWaiting = 12;
  for (int start = 0; start < kStarts; ++start) {
    HttpListener l = HttpListener::bind("127.0.0.1", 0);
    ASSERT_TRUE(l.ok()) << l.error_text();
    std::vector<std::unique_ptr<RawHttpClient>> clients;
    for (int i = 0; i < kWaiting; ++i) {
      clients.push_back(std::make_unique<RawHttpClient>(l.port()));
      ASSERT_TRUE(clients.back()->send(raw_request("GET", i % 2 ? "/lane" : "/worker", "x")));
    }
    auto server = HttpServer::serve(std::move(l), r);
    for (int i = 0; i < kWaiting; ++i) {
      const auto a = clients[i]->read_answer();
      ASSERT_TRUE(a) << "start " << start << ", connection " << i;
      EXPECT_EQ(a->body, i % 2 ? "lane" : "worker");
    }
    server->stop();
  }
}

}  // namespace
}  // namespace qs
