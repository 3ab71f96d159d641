// Per-request options of the HTTP client: host pins, dialling elsewhere,
// proxies off, allowed schemes, the head hook, form bodies, abandoning an
// exchange; and the system resolver.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "net/name_resolver.h"
#include "support/app_test_env.h"
#include "support/loopback_server.h"

namespace qs {
namespace {

using testing::Connection;
using testing::http_answer;
using testing::LoopbackServer;

// Answers every request with 200 "ok" and remembers each Host header.
struct HostLog {
  // Guards hosts, which the handler appends to while it serves and seen() reads from the test's
  // side.
  std::mutex mu;
  std::vector<std::string> hosts;
  // The handler keeps a pointer to this log, so the log must outlive the server. The tests declare
  // the log first, which destroys the server before it.
  LoopbackServer::Handler handler() {
    return [this](Connection& c) {
      while (auto r = c.read_request()) {
        {
          // The host is stored before the answer is written, so a test whose http_send has
          // returned can read seen() without waiting. The lock is dropped before the write.
          std::lock_guard lock(mu);
          // A request without a Host header still adds an entry, an empty one, so the size of
          // hosts is the number of requests read.
          hosts.push_back(r->header("host").value_or(""));
        }
        c.write(http_answer(200, "ok"));
      }
    };
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mu);
    return hosts;
  }
};

std::string opt_port_text(const LoopbackServer& s) { return std::to_string(s.port()); }

TEST(HttpRequestOptions, APinnedNameGoesOnlyToItsAddresses) {
  HostLog log;
  LoopbackServer server(log.handler());
  const std::string port = opt_port_text(server);

  // A name no resolver knows reaches the server through its pin alone.
  HttpResponse pinned = http_send(
      {.url = "http://photos.invalid:" + port + "/a.jpg", .resolve = {"photos.invalid:" + port + ":127.0.0.1"}});
  ASSERT_TRUE(pinned.ok()) << pinned.error;
  EXPECT_EQ(pinned.body, "ok");
  // The pin changes only where the client connects: the Host header still carries the name and
  // port of the URL, not 127.0.0.1.
  EXPECT_EQ(log.seen(), std::vector<std::string>{"photos.invalid:" + port});

  // "localhost" would reach the server; pinned elsewhere, it must not.
  HttpResponse elsewhere =
      http_send({.url = "http://localhost:" + port + "/", .resolve = {"localhost:" + port + ":127.0.0.2"}});
  EXPECT_EQ(elsewhere.failure, HttpFailure::ConnectFailed);
  // Still the one entry from the first request, so the second never arrived under any name.
  EXPECT_EQ(log.seen().size(), 1u);
}

TEST(HttpRequestOptions, PinsNeitherReuseNorLeaveConnectionsAndNames) {
  HostLog log;
  LoopbackServer server(log.handler());
  const std::string url = "http://localhost:" + opt_port_text(server) + "/";
  const std::string away = "localhost:" + opt_port_text(server) + ":127.0.0.2";

  // A kept-alive connection to the same host and port is not used by a
  // pinned request.
  ASSERT_TRUE(http_send({.url = url}).ok());
  // Reusing the open connection would give an ok answer here, so the connect failure shows that
  // the pin was obeyed and a new connection tried.
  EXPECT_EQ(http_send({.url = url, .resolve = {away}}).failure, HttpFailure::ConnectFailed);
  // And the pin is gone for the next plain request on this thread.
  HttpResponse plain = http_send({.url = url});
  EXPECT_TRUE(plain.ok()) << plain.error;
  // The two plain requests account for both entries; a third would mean that the pinned one had
  // reached the server.
  EXPECT_EQ(log.seen().size(), 2u);
}

TEST(HttpRequestOptions, DiallingAnotherPortKeepsTheNameOfTheAddress) {
  HostLog log;
  LoopbackServer server(log.handler());
  const std::string port = opt_port_text(server);
  // The form the photo tests use: the address says 443, the server listens
  // elsewhere, and the name resolves only through the pin.
  HttpResponse r = http_send({.url = "http://photos.invalid:443/p.png",
                              .resolve = {"photos.invalid:" + port + ":127.0.0.1"},
                              .connect_to = {"photos.invalid:443:photos.invalid:" + port}});
  ASSERT_TRUE(r.ok()) << r.error;
  // connect_to swaps only the port that is dialled, and the pin is keyed by that swapped port. The
  // Host header keeps 443 from the URL, written out because it is not the default port of http.
  EXPECT_EQ(log.seen(), std::vector<std::string>{"photos.invalid:443"});
}

TEST(HttpRequestOptions, ProxiesOffIgnoresTheEnvironmentsProxy) {
  HostLog log;
  LoopbackServer server(log.handler());
  // The "proxy" is a second server that would answer something else.
  LoopbackServer proxy([](Connection& c) {
    while (c.read_request()) c.write(http_answer(200, "from the proxy"));
  });
  qs::test::ScopedEnv http_proxy("http_proxy", proxy.url());
  // Both spellings of the exclusion list are overridden, so that one inherited from the machine
  // running the test cannot steer the first request past the proxy.
  qs::test::ScopedEnv no_proxy_list("no_proxy", "");
  qs::test::ScopedEnv no_proxy_upper("NO_PROXY", "");

  HttpResponse through = http_send({.url = server.url()});
  ASSERT_TRUE(through.ok()) << through.error;
  // Shows that the environment's proxy really is in force; without this the direct request below
  // would pass even if no_proxy did nothing.
  EXPECT_EQ(through.body, "from the proxy");

  HttpResponse direct = http_send({.url = server.url(), .no_proxy = true});
  ASSERT_TRUE(direct.ok()) << direct.error;
  EXPECT_EQ(direct.body, "ok");
}

TEST(HttpRequestOptions, ASchemeOutsideTheAllowedOnesIsNeverSent) {
  HostLog log;
  LoopbackServer server(log.handler());
  HttpResponse r = http_send({.url = server.url(), .protocols = "https"});
  EXPECT_EQ(r.failure, HttpFailure::BadRequest);
  EXPECT_FALSE(r.sent());
  // No connection at all, so the refusal comes before dialling and not merely before the request
  // is written.
  EXPECT_EQ(server.connections(), 0);
}

TEST(HttpRequestOptions, TheHeadHookSeesTheFinalHeadAndMayStopBeforeTheBody) {
  struct Seen {
    long status = 0;
    std::optional<std::string> type;
    // No value means that the head gave no length, which differs from a declared 0: the chunked
    // case expects the former, the redirect the latter.
    std::optional<std::uint64_t> declared;
    int calls = 0;
  };
  struct Case {
    const char* what;
    std::string reply;
    // What the hook returns. False ends the exchange, reported as FailedAfterSend because the
    // request had already gone out.
    bool go_on;
    long status;
    std::optional<std::uint64_t> declared;
    HttpFailure failure;
  } cases[] = {
      {"declared length, stopped", http_answer(200, std::string(5000, 'x'), "Content-Type: image/png\r\n"), false,
       200, 5000, HttpFailure::FailedAfterSend},
      {"after an interim head", "HTTP/1.1 100 Continue\r\n\r\n" + http_answer(200, "abc", "Content-Type: image/png\r\n"),
       true, 200, 3, HttpFailure::None},
      {"chunked, no length",
       "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", true,
       200, std::nullopt, HttpFailure::None},
      {"a redirect is the answer", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n",
       false, 302, 0, HttpFailure::FailedAfterSend},
  };
  for (const auto& c : cases) {
    // Each case has a server of its own, so a connection left by one case cannot serve the next.
    // The handler holds its own copy of the reply.
    LoopbackServer server([reply = c.reply](Connection& conn) {
      while (conn.read_request()) conn.write(reply);
    });
    Seen seen;
    HttpResponse r = http_send({.url = server.url(),
                                .on_head = [&](const HttpResponse& head, std::optional<std::uint64_t> declared) {
                                  ++seen.calls;
                                  seen.status = head.status;
                                  seen.type = head.header("content-type");
                                  seen.declared = declared;
                                  return c.go_on;
                                }});
    // Exactly one call, even where a 100 head precedes the 200, or where a Location header could
    // have led to a second exchange.
    EXPECT_EQ(seen.calls, 1) << c.what;
    EXPECT_EQ(seen.status, c.status) << c.what;
    EXPECT_EQ(seen.declared, c.declared) << c.what;
    EXPECT_EQ(r.failure, c.failure) << c.what << ": " << r.error;
    // The 302 reply carries no Content-Type, so the type is compared for the 200 replies alone.
    if (c.status == 200) {
      EXPECT_EQ(seen.type, std::optional<std::string>("image/png")) << c.what;
    }
    if (!c.go_on) {
      EXPECT_TRUE(r.body.empty()) << c.what;
    }
  }
}

TEST(HttpRequestOptions, WithAHeadHookOnlyTheArrivingBytesMeetTheCap) {
  // The hook judges the declared length; the cap still cuts what arrives.
  LoopbackServer declared([](Connection& c) {
    while (c.read_request()) c.write(http_answer(200, std::string(20, 'a')));
  });
  // Starts without a value, so the comparison with 20 also fails if the hook was never called.
  std::optional<std::uint64_t> told;
  HttpResponse r = http_send({.url = declared.url(), .max_body = 10, .on_head = [&](const HttpResponse&, auto n) {
                                told = n;
                                return true;
                              }});
  EXPECT_EQ(told, std::optional<std::uint64_t>(20));
  // The hook accepted 20 declared bytes, yet the transfer fails once more than the 10 of max_body
  // arrive.
  EXPECT_EQ(r.failure, HttpFailure::BodyTooLarge);

  LoopbackServer endless([](Connection& c) {
    if (!c.read_request()) return;
    c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    // Four bytes a chunk: the third brings the total to 12, past the cap of 10. No closing chunk
    // is sent, and the loop is finite so that the handler ends whatever the client does.
    for (int i = 0; i < 1000; ++i) c.write("4\r\naaaa\r\n");
  });
  HttpResponse cut = http_send({.url = endless.url(), .max_body = 10, .on_head = [](const HttpResponse&, auto) {
                                  return true;
                                }});
  EXPECT_EQ(cut.failure, HttpFailure::BodyTooLarge);
  // The bytes that fitted under the cap are not handed over as if they were a whole body.
  EXPECT_TRUE(cut.body.empty());
}

TEST(HttpRequestOptions, AFormBodyCarriesItsPartsInOrderWithTheirNamesAndTypes) {
  std::mutex mu;
  std::string type, body;
  LoopbackServer server([&](Connection& c) {
    while (auto r = c.read_request()) {
      {
        std::lock_guard lock(mu);
        type = r->header("content-type").value_or("");
        body = r->body;
      }
      c.write(http_answer(200, "ok"));
    }
  });
  // The length is given because the fifth byte is zero: built from the bare literal, the string
  // would stop after four bytes and the test would no longer cover binary content.
  const std::string audio("\x1a\x45\xdf\xa3\x00\xff", 6);
  HttpResponse r = http_send({.method = "POST", .url = server.url(), .form = {{"model", "m1"},
                                                                             {"file", audio, "voice.webm", "audio/webm"}}});
  ASSERT_TRUE(r.ok()) << r.error;
  std::lock_guard lock(mu);
  // Asserted first, since the boundary is cut out of this header on the next step.
  ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
  // Delimiters in the body are the header's boundary with two dashes in front: boundary=abc gives
  // --abc between parts and --abc-- at the end.
  const std::string boundary = "--" + type.substr(type.find('=') + 1);
  // The whole body is compared, so order, line ends and headers all count. The part given only a
  // name and a value must have neither a filename nor a Content-Type.
  EXPECT_EQ(body, boundary + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nm1\r\n" + boundary +
                      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"voice.webm\"\r\n"
                      "Content-Type: audio/webm\r\n\r\n" + audio + "\r\n" + boundary + "--\r\n");
}

TEST(HttpRequestOptions, AnExchangeIsAbandonedWhenItsCallerStopsWaiting) {
  std::atomic<bool> closed{false};
  LoopbackServer silent([&](Connection& c) {
    if (!c.read_request()) return;
    c.wait_for_close();
    closed = true;
  });
  std::atomic<bool> go_on{true};
  std::thread stopper([&] {
    // Leaves time for the request to go out first; stopping earlier could end in a different
    // failure from the FailedAfterSend expected below.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    go_on = false;
  });
  const auto start = std::chrono::steady_clock::now();
  // The timeout of 20 seconds lies far above the 5 allowed below, so a prompt return can only come
  // from keep_going and not from the timeout.
  HttpResponse r = http_send({.url = silent.url(), .timeout = std::chrono::seconds(20),
                              .keep_going = [&] { return go_on.load(); }});
  // Joined before the locals it refers to go away; destroying a std::thread that is still joinable
  // would end the process.
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(r.failure, HttpFailure::FailedAfterSend);
  EXPECT_FALSE(r.timed_out);
  // The connection went with it.
  for (int i = 0; i < 500 && !closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The handler sets the flag on its own thread, perhaps after http_send has returned, hence the
  // polling above for up to 500 times 10 ms, about five seconds.
  EXPECT_TRUE(closed);
}

TEST(SystemResolver, NumericAndLocalNamesGiveTheirAddresses) {
  auto resolver = system_resolver();
  struct Case {
    // An IPv6 address is accepted both bare and in the brackets a URL puts round it, and comes
    // back without them.
    const char* host;
    const char* expected;
  } cases[] = {{"127.0.0.1", "127.0.0.1"}, {"[::1]", "::1"}, {"::1", "::1"}, {"localhost", "127.0.0.1"}};
  for (const auto& c : cases) {
    Resolution r = resolver->resolve(c.host, 443, std::chrono::seconds(5));
    ASSERT_EQ(r.outcome, Resolution::Outcome::found) << c.host << ": " << r.error;
    // Looks for the address among those found instead of comparing the list, since localhost may
    // also resolve to ::1.
    EXPECT_NE(std::find(r.addresses.begin(), r.addresses.end(), c.expected), r.addresses.end()) << c.host;
    // One entry per address: the stream socket type alone is asked for.
    std::vector<std::string> sorted = r.addresses;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << c.host;
  }
}

}  // namespace
}  // namespace qs
