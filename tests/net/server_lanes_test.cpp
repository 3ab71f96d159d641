// The lanes answer at once only what waits on nothing: a route that says it
// answers at once and then waits is told to the tests' fault sink, naming
// it; one that waits on a worker is not.
#include <gtest/gtest.h>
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

TEST(ServerLanes, AHandlerAnsweredOnALaneThatWaitsIsAFault) {
  if (::access("/proc/thread-self/schedstat", R_OK) != 0) GTEST_SKIP() << "the kernel keeps no scheduler counts";
  const ShapeFaultSink before = shape_fault_sink();
  set_shape_fault_sink_for_tests(&keep_fault);
  {
    auto nap = [](ServerRequest&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return ServerResponse::text(HttpStatus::ok, "slept");
    };
    auto r = std::make_shared<Router>();
    r->route("GET", "/lane-nap", nap, 0, answers_at_once_always);
    r->route("GET", "/worker-nap", nap);
    HttpListener l = HttpListener::bind("127.0.0.1", 0);
    ASSERT_TRUE(l.ok()) << l.error_text();
    const uint16_t port = l.port();
    auto server = HttpServer::serve(std::move(l), r);
    for (const char* path : {"/worker-nap", "/lane-nap?x=1"}) {
      RawHttpClient c(port);
      ASSERT_TRUE(c.send(raw_request("GET", path, "x")));
      const auto a = c.read_answer();
      ASSERT_TRUE(a) << path;
      EXPECT_EQ(a->body, "slept") << path;
    }
    server->stop();
  }
  set_shape_fault_sink_for_tests(before);
  std::lock_guard lock(g_faults_mu);
  ASSERT_EQ(g_faults.size(), 1u);
  EXPECT_TRUE(g_faults[0].starts_with("GET /lane-nap: answered on a lane, it waited ")) << g_faults[0];
}

}  // namespace
}  // namespace qs
