// Requests with quick_ack on: answers whose head and body the server writes
// apart, connections that close, writes that must go out once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "net/http_client.h"
#include "support/loopback_server.h"
#include "support/open_descriptors.h"

namespace qs {
namespace {

using testing::Connection;
using testing::http_answer;
using testing::LoopbackServer;

// The server writes the head, then the body in a second write, Nagle left on:
// on a kept connection the body waits for the client's ACK of the head.
LoopbackServer::Handler head_then_body(std::string body) {
  return [body](Connection& c) {
    while (auto r = c.read_request()) {
      const std::string answer = r->body + body;
      c.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string(answer.size()) + "\r\n\r\n");
      c.write(answer);
    }
  };
}

std::string big_body() {
  std::string b(44 * 1024, 'x');
  for (size_t i = 0; i < b.size(); i += 97) b[i] = static_cast<char>('a' + i % 26);  // a cut or a shift shows
  return b;
}

TEST(HttpQuickAck, SplitAnswerArrivesWholeOnAReusedConnection) {
  for (bool quick : {true, false}) {
    SCOPED_TRACE(quick ? "quick_ack" : "no quick_ack");
    const std::string body = big_body();
    LoopbackServer server(head_then_body(body));
    for (std::string call : {"1", "2", "3"}) {
      HttpResponse res = http_send({.method = "POST", .url = server.url(), .body = call, .quick_ack = quick});
      ASSERT_TRUE(res.ok()) << res.error;
      EXPECT_EQ(res.status, 200);
      EXPECT_EQ(res.header("content-type"), "application/json");
      EXPECT_EQ(res.body.size(), 1 + body.size());
      EXPECT_TRUE(res.body == call + body) << "call " << call << " came back altered";
    }
    EXPECT_EQ(server.connections(), 1);
  }
}

// The sockets kept for re-arming follow libcurl's own: a server that closes
// after every answer leaves no more sockets to it open here with quick_ack
// than without. Only the sockets to that server count, never another
// thread's (a name lookup's).
TEST(HttpQuickAck, ConnectionsClosedByTheServerAreClosedHereToo) {
  auto closing_server = [] {
    return std::make_unique<LoopbackServer>([](Connection& c) {
      if (auto r = c.read_request()) c.write(http_answer(200, "bye " + r->body, "Connection: close\r\n"));
    });
  };
  auto descriptors_left = [&](bool quick) {
    {
      // The first call of a kind sets up what every later call shares.
      auto warm = closing_server();
      EXPECT_TRUE(http_send({.method = "POST", .url = warm->url(), .body = "0", .quick_ack = quick}).ok());
    }
    auto server = closing_server();
    for (int i = 1; i <= 20; ++i) {
      HttpResponse res =
          http_send({.method = "POST", .url = server->url(), .body = std::to_string(i), .quick_ack = quick});
      EXPECT_TRUE(res.ok()) << res.error;
      EXPECT_EQ(res.body, "bye " + std::to_string(i));
    }
    EXPECT_EQ(server->connections(), 20);
    return test::sockets_to_port(server->port());
  };
  // Only more than plain calls leave is a fault.
  const int plain = descriptors_left(false);
  EXPECT_LE(descriptors_left(true), plain);
  EXPECT_LE(descriptors_left(false), plain);
}

// Ordinary exchanges with quick_ack on: each request gets its own answer,
// in order, with what its server sent.
TEST(HttpQuickAck, OrdinaryRequestsAreUnchanged) {
  LoopbackServer server([](Connection& c) {
    while (auto r = c.read_request()) {
      if (r->target == "/missing") {
        c.write(http_answer(404, "no such thing"));
      } else if (r->target == "/chunked") {
        c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n");
        c.write("2\r\nde\r\n0\r\n\r\n");
      } else {
        c.write(http_answer(200, r->method + " " + r->body));
      }
    }
  });
  struct Case {
    HttpRequest req;
    long status;
    std::string body;
  };
  const Case cases[] = {
      {{.url = server.url()}, 200, "GET "},
      {{.method = "POST", .url = server.url(), .body = "{\"a\":1}"}, 200, "POST {\"a\":1}"},
      {{.method = "PUT", .url = server.url(), .body = "put"}, 200, "PUT put"},
      {{.url = server.url("/missing")}, 404, "no such thing"},
      {{.url = server.url("/chunked")}, 200, "abcde"},
      {{.url = server.url()}, 200, "GET "},
  };
  for (Case c : cases) {
    c.req.quick_ack = true;
    HttpResponse res = http_send(c.req);
    ASSERT_TRUE(res.ok()) << c.req.url << ": " << res.error;
    EXPECT_EQ(res.status, c.status) << c.req.url;
    EXPECT_EQ(res.body, c.body) << c.req.url;
  }
  EXPECT_EQ(server.connections(), 1);
}

// A write still goes out once, on a fresh connection, with quick_ack on:
// when the connection dies after the request was read, it is not resent.
TEST(HttpQuickAck, WriteIsStillNeverSentTwice) {
  std::atomic<int> posts{0};
  LoopbackServer server([&posts](Connection& c) {
    while (auto r = c.read_request()) {
      if (r->method == "POST") {
        ++posts;
        return;  // read, then drop the connection unanswered
      }
      c.write(http_answer(200, "warm"));
    }
  });
  ASSERT_EQ(http_send({.url = server.url(), .quick_ack = true}).status, 200);
  HttpResponse res =
      http_send({.method = "POST", .url = server.url(), .body = "send 5 RVN", .idempotent = false, .quick_ack = true});
  EXPECT_EQ(res.failure, HttpFailure::FailedAfterSend);
  EXPECT_TRUE(res.sent());
  EXPECT_EQ(posts.load(), 1);
  EXPECT_EQ(server.connections(), 2);  // the write did not ride the kept connection
}

}  // namespace
}  // namespace qs
