/*
 * Sends real HTTP requests to small servers on the loopback address and compares the outcome
 * http_send reports. Each server is a handler that reads requests from a connection and then
 * answers, stays silent or hangs up, which brings about one particular failure. The central
 * distinction is whether the request may have left: failures before sending, such as a refused
 * port or a malformed URL, must report sent() as false, and those after it as true. That decides
 * whether a request may be repeated, so several tests count what the server actually received.
 * Handlers run apart from the test's thread, hence the locks and atomics around shared values.
 */
#include "net/http_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include "base/text.h"
#include "support/loopback_server.h"
#include "runtime/runtime.h"

namespace qs {
namespace {

using namespace std::chrono_literals;
using testing::Connection;
using testing::http_answer;
using testing::LoopbackServer;
using testing::RawRequest;

// Answers every request on the connection with the same reply.
LoopbackServer::Handler always(std::string reply) {
  // The reply is captured by copy, since the handler outlives this call. The loop goes on until
  // the client closes, so a kept connection is answered as well.
  return [reply](Connection& c) {
    while (c.read_request()) c.write(reply);
  };
}

// A port on 127.0.0.1 with nothing listening.
int closed_port() {
  // Port 0 lets the system choose a number and getsockname reads it back. The socket never listens
  // and is closed before returning, so a connect to that port is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST(HttpClient, AnswerWithBodyStatusAndHeaders) {
  std::mutex mu;
  RawRequest seen;
  LoopbackServer server([&](Connection& c) {
    while (auto r = c.read_request()) {
      {
        std::lock_guard lock(mu);
        seen = *r;
      }
      // The second header continues on an indented line. The client has to join the pieces with a
      // single space, giving "a b".
      c.write(http_answer(200, "hello", "Content-Type: text/plain\r\nX-Folded: a\r\n  b\r\n"));
    }
  });
  HttpRequest req;
  req.method = "POST";
  req.url = server.url("/rpc?x=1");
  req.headers = {{"Content-Type", "application/json"}, {"X-Empty", ""}};
  req.body = R"({"id":1})";
  HttpResponse res = http_send(req);
  ASSERT_EQ(res.failure, HttpFailure::None) << res.error;
  EXPECT_TRUE(res.ok());
  EXPECT_TRUE(res.sent());
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "hello");
  EXPECT_EQ(res.header("CONTENT-TYPE"), "text/plain");
  EXPECT_EQ(res.header("x-folded"), "a b");
  EXPECT_EQ(res.header("missing"), std::nullopt);
  // Names are stored in lower case, while header() also finds them by any other spelling, as
  // "CONTENT-TYPE" shows.
  for (const auto& [name, value] : res.headers) EXPECT_EQ(name, to_lower_ascii(name));

  std::lock_guard lock(mu);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/rpc?x=1");
  EXPECT_EQ(seen.body, R"({"id":1})");
  EXPECT_EQ(seen.header("content-type"), "application/json");
  // A header with an empty value has to be sent, not dropped. "expect" must be absent, because a
  // client that sends it may hold the body back while it waits for an interim reply.
  EXPECT_EQ(seen.header("x-empty"), "");
  EXPECT_EQ(seen.header("expect"), std::nullopt);
  EXPECT_EQ(seen.header("authorization"), std::nullopt);
}

TEST(HttpClient, MethodsReachTheServer) {
  struct Case {
    std::string method;
    std::string body;
  };
  const Case cases[] = {{"GET", ""}, {"PUT", "x"}, {"DELETE", ""}, {"PATCH", "yz"}, {"POST", ""}};
  std::mutex mu;
  std::vector<RawRequest> seen;
  LoopbackServer server([&](Connection& c) {
    while (auto r = c.read_request()) {
      {
        std::lock_guard lock(mu);
        seen.push_back(*r);
      }
      c.write(http_answer(200, "ok"));
    }
  });
  for (const auto& tc : cases) {
    HttpRequest req;
    req.method = tc.method;
    req.url = server.url();
    req.body = tc.body;
    HttpResponse res = http_send(req);
    EXPECT_EQ(res.status, 200) << tc.method << ": " << res.error;
  }
  std::lock_guard lock(mu);
  // Requests go out one after another, so the order seen equals the order of the cases. The size
  // check also protects the indexing below.
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, cases[i].method);
    EXPECT_EQ(seen[i].body, cases[i].body);
  }
}

TEST(HttpClient, ErrorStatusKeepsItsBody) {
  LoopbackServer server(always(http_answer(500, R"({"error":"boom"})")));
  HttpResponse res = http_send({.url = server.url()});
  // An error status is still a complete answer: failure describes the transport alone, and ok() is
  // not what to test for a lost connection.
  EXPECT_EQ(res.failure, HttpFailure::None);
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body, R"({"error":"boom"})");
}

TEST(HttpClient, RefusedPortIsConnectFailedAndNothingSent) {
  HttpResponse res = http_send({.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/"});
  EXPECT_EQ(res.failure, HttpFailure::ConnectFailed);
  EXPECT_FALSE(res.sent());
  EXPECT_FALSE(res.timed_out);
  EXPECT_FALSE(res.error.empty());
}

TEST(HttpClient, SilentServerTimesOutAfterTheRequestLeft) {
  std::atomic<int> requests{0};
  // The handler reads the request and then keeps the connection open, so the only thing that can
  // end the call is the 300 ms limit. The count of 1 shows that the timed-out POST was not
  // repeated.
  LoopbackServer server([&](Connection& c) {
    if (c.read_request()) ++requests;
    c.wait_for_close();
  });
  HttpResponse res = http_send({.method = "POST", .url = server.url(), .body = "pay", .timeout = 300ms,
                                .idempotent = false});
  EXPECT_EQ(res.failure, HttpFailure::FailedAfterSend);
  EXPECT_TRUE(res.timed_out);
  EXPECT_TRUE(res.sent());
  EXPECT_EQ(requests.load(), 1);
}

TEST(HttpClient, ServerClosingAfterTheRequestIsFailedAfterSend) {
  // Returning from the handler closes the connection with no reply. The request had already been
  // read, so this counts as failed after sending, without a timeout.
  LoopbackServer server([](Connection& c) { c.read_request(); });
  HttpResponse res = http_send({.url = server.url()});
  EXPECT_EQ(res.failure, HttpFailure::FailedAfterSend);
  EXPECT_FALSE(res.timed_out);
  EXPECT_TRUE(res.body.empty());
}

TEST(HttpClient, ConnectThatNeverCompletesTimesOutBeforeSend) {
  // A listener whose accept queue is full drops new connection attempts,
  // so the client's connect never completes.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 0), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  // The sockets are non-blocking because those that find the queue full would otherwise hang the
  // test. They stay open until the request has finished, since closing them could make room in the
  // queue.
  for (int i = 0; i < 4; ++i) {
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(c);
  }
  // The connect limit of 300 ms runs out long before the 2000 ms for the whole request, so a
  // stalled connect is given up early.
  HttpResponse res = http_send({.url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/",
                                .timeout = 2000ms, .connect_timeout = 300ms});
  EXPECT_EQ(res.failure, HttpFailure::TimedOutBeforeSend) << res.error;
  EXPECT_TRUE(res.timed_out);
  EXPECT_FALSE(res.sent());
  for (int c : fillers) ::close(c);
  ::close(fd);
}

TEST(HttpClient, AnswerOverTheCapIsBodyTooLarge) {
  struct Case {
    const char* name;
    std::string reply;
    HttpFailure expected;
  };
  const std::string chunked_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The cap is 10 bytes and includes the tenth. A declared length can be judged from the header,
  // but chunks have to be added up as they arrive: 6 + 5 = 11 is over, 6 + 4 = 10 is not.
  const Case cases[] = {
      {"declared length over", http_answer(200, std::string(11, 'a')), HttpFailure::BodyTooLarge},
      {"declared length at cap", http_answer(200, std::string(10, 'a')), HttpFailure::None},
      {"chunked over", chunked_head + "6\r\naaaaaa\r\n5\r\naaaaa\r\n0\r\n\r\n", HttpFailure::BodyTooLarge},
      {"chunked at cap", chunked_head + "6\r\naaaaaa\r\n4\r\naaaa\r\n0\r\n\r\n", HttpFailure::None},
  };
  for (const auto& tc : cases) {
    LoopbackServer server(always(tc.reply));
    HttpResponse res = http_send({.url = server.url(), .max_body = 10});
    EXPECT_EQ(res.failure, tc.expected) << tc.name << ": " << res.error;
    // A body over the cap is discarded whole; the caller never gets a truncated one.
    EXPECT_EQ(res.body.size(), tc.expected == HttpFailure::None ? 10u : 0u) << tc.name;
    if (tc.expected == HttpFailure::BodyTooLarge) {
      EXPECT_TRUE(res.sent()) << tc.name;
    }
  }
}

TEST(HttpClient, BasicAuthHeaderIsSent) {
  std::mutex mu;
  std::optional<std::string> auth;
  LoopbackServer server([&](Connection& c) {
    while (auto r = c.read_request()) {
      {
        std::lock_guard lock(mu);
        auth = r->header("authorization");
      }
      c.write(http_answer(200, "{}"));
    }
  });
  HttpResponse res = http_send({.url = server.url(), .basic_auth = std::pair{"rpcuser", "p@ss:w0rd"}});
  EXPECT_EQ(res.status, 200) << res.error;
  std::lock_guard lock(mu);
  // The password contains a colon itself. It goes in as it is, because only the first colon
  // separates the user from the password.
  EXPECT_EQ(auth, "Basic " + base64_encode("rpcuser:p@ss:w0rd"));
}

TEST(HttpClient, RequestsThatCannotBeSentAreBadRequest) {
  // Schemes other than HTTP, a missing host, and line breaks in a header's name or value, which
  // would otherwise start a new header line. Each is turned down before a connection is tried, so
  // the last two report BadRequest and not a failure to reach port 1.
  const HttpRequest cases[] = {
      {.url = "file:///etc/hostname"},
      {.url = "ftp://127.0.0.1/x"},
      {.url = "http://"},
      {.url = "http://127.0.0.1:1/", .headers = {{"X-A", "b\r\nX-Injected: 1"}}},
      {.url = "http://127.0.0.1:1/", .headers = {{"X-A\n", "b"}}},
  };
  for (const auto& req : cases) {
    HttpResponse res = http_send(req);
    EXPECT_EQ(res.failure, HttpFailure::BadRequest) << req.url << ": " << res.error;
    EXPECT_FALSE(res.sent());
  }
}

// The server answers the first request of the first connection and keeps it
// open, then drops every later request unanswered once it has read it: the
// client's kept connection dies exactly when a request was in flight.
struct DroppingServer {
  // Both counters are declared before the server, whose handler uses them until it is destroyed.
  std::atomic<int> gets{0};
  std::atomic<int> posts{0};
  LoopbackServer server{[this](Connection& c) {
    while (auto r = c.read_request()) {
      // n is the number of requests of this method that came before this one. The first GET is 0
      // and gets "warm". A second GET on the same connection is dropped, and its repeat on a new
      // connection, with an index above 0, gets "again". A POST is never answered.
      int n = (r->method == "POST" ? posts : gets)++;
      if (r->method == "GET" && n == 0) {
        c.write(http_answer(200, "warm"));
        continue;
      }
      if (r->method == "GET" && c.index > 0) {
        c.write(http_answer(200, "again"));
        continue;
      }
      return;  // read, then drop the connection
    }
  }};
};

TEST(HttpClient, WriteRequestIsNeverSentTwice) {
  DroppingServer s;
  ASSERT_EQ(http_send({.url = s.server.url()}).status, 200);  // leaves a kept connection
  // This goes out on the connection the GET left open, which the server drops after reading. The
  // client cannot tell whether the payment was carried out, so it reports the failure and leaves
  // the repeat to the caller; the server has counted one POST.
  HttpResponse res = http_send({.method = "POST", .url = s.server.url(), .body = "send 5 RVN", .idempotent = false});
  EXPECT_EQ(res.failure, HttpFailure::FailedAfterSend);
  EXPECT_TRUE(res.sent());
  EXPECT_EQ(s.posts.load(), 1);
}

TEST(HttpClient, SafeRequestSurvivesAKeptConnectionDroppedUnderIt) {
  DroppingServer s;
  ASSERT_EQ(http_send({.url = s.server.url()}).status, 200);
  // A GET changes nothing, so the client may repeat it by itself. The two connections are the
  // dropped one and the one opened for the repeat.
  HttpResponse res = http_send({.url = s.server.url()});
  EXPECT_EQ(res.status, 200) << res.error;
  EXPECT_EQ(res.body, "again");
  EXPECT_EQ(s.server.connections(), 2);
}

TEST(HttpClient, ConcurrentRequestsFromRuntimeThreads) {
  std::atomic<int> served{0};
  LoopbackServer server([&](Connection& c) {
    while (auto r = c.read_request()) {
      ++served;
      c.write(http_answer(200, r->target));
    }
  });
  std::vector<std::future<void>> jobs;
  std::atomic<int> good{0};
  // Eight jobs send five requests each, 40 in all. Every path is unique and the server echoes it,
  // so an answer delivered to the wrong thread would show up as a wrong body.
  for (int t = 0; t < 8; ++t)
    jobs.push_back(rt_spawn_blocking([&, t] {
      for (int i = 0; i < 5; ++i) {
        std::string path = "/" + std::to_string(t) + "/" + std::to_string(i);
        HttpResponse res = http_send({.url = server.url(path)});
        if (res.status == 200 && res.body == path) ++good;
      }
    }));
  // Waiting for every job comes first: the counts are final only then, and the jobs hold
  // references to this function's locals. A served count of exactly 40 also shows that no request
  // was sent twice.
  for (auto& j : jobs) j.get();
  EXPECT_EQ(good.load(), 40);
  EXPECT_EQ(served.load(), 40);
}

}  // namespace
}  // namespace qs
