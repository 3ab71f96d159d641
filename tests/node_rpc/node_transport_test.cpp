#include "node_rpc/node_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/text.h"
#include "node_rpc/loopback_http.h"
#include "support/loopback_server.h"
#include "support/waiting.h"

namespace qs {
namespace {

using namespace std::chrono_literals;
using testing::Connection;
using testing::http_answer;
using testing::LoopbackServer;

NodePost post_to(const LoopbackServer& server, std::string_view body = R"({"method":"getblockcount"})") {
  NodePost p;
  p.port = server.port();
  p.body = body;
  p.credentials = "user:p@ss:word";
  p.limit = 5000ms;
  return p;
}

// A loopback node that keeps every request it reads and answers each with
// what `answer` makes of it.
class RequestLog {
 public:
  explicit RequestLog(std::function<std::string(const testing::RawRequest&)> answer)
      : server_([this, answer = std::move(answer)](Connection& c) {
          while (auto r = c.read_request()) {
            {
              std::lock_guard lock(mu_);
              seen_.push_back(*r);
            }
            c.write(answer(*r));
          }
        }) {}
  const LoopbackServer& server() const { return server_; }
  std::vector<testing::RawRequest> take_seen() {
    std::lock_guard lock(mu_);
    return std::exchange(seen_, {});
  }

 private:
  std::mutex mu_;
  std::vector<testing::RawRequest> seen_;
  LoopbackServer server_;  // last: its connections use the members above
};

TEST(NodeTransport, RequestCarriesCredentialsAndBodyOnAKeptConnection) {
  RequestLog node([](const testing::RawRequest&) { return http_answer(200, R"({"result":7,"error":null,"id":"x"})"); });
  const LoopbackServer& server = node.server();
  for (int i = 0; i < 3; ++i) {
    HttpResponse r = node_post(post_to(server));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"result":7,"error":null,"id":"x"})");
  }
  EXPECT_EQ(server.connections(), 1);
  const auto seen = node.take_seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/");
  EXPECT_EQ(seen[0].header("authorization"), "Basic " + base64_encode("user:p@ss:word"));
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].body, R"({"method":"getblockcount"})");
}

// A node that answers every request and keeps which connections ended,
// by the order it accepted them.
struct CountingNode {
  std::mutex mu;
  std::set<int> ended;
  LoopbackServer server{[this](Connection& c) {
    while (c.read_request()) c.write(http_answer(200, R"({"result":1,"error":null,"id":"x"})"));
    std::lock_guard lock(mu);
    ended.insert(c.index);
  }};
  std::set<int> ended_now() {
    std::lock_guard lock(mu);
    return ended;
  }
  bool wait_ended(std::size_t n) {
    return test::eventually([&] { return ended_now().size() >= n; });
  }
};

TEST(NodeTransport, AThreadsKeptConnectionServesItsNextCallsAndEndsWithIt) {
  CountingNode node;
  std::thread caller([&] {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(node_post(post_to(node.server)).ok());
    EXPECT_EQ(node.server.connections(), 1);
    // Idle past the call's keep-alive: closed, and a fresh one made.
    NodePost later = post_to(node.server);
    later.keep_idle = 0s;
    EXPECT_TRUE(node_post(later).ok());
    EXPECT_EQ(node.server.connections(), 2);
    EXPECT_TRUE(node.wait_ended(1));
  });
  caller.join();
  // The thread is gone, and so is the connection it kept.
  EXPECT_TRUE(node.wait_ended(2));
  EXPECT_EQ(node.ended_now(), (std::set<int>{0, 1}));
  EXPECT_EQ(node.server.connections(), 2);
}

// A node that keeps every idle connection open, as the double does: each
// write goes out on a fresh connection and is given back to the pool the
// threads share, which keeps eight, closing the longest idle past them;
// reads still reuse the thread's own.
TEST(NodeTransport, ThePoolKeepsEightIdleConnectionsAndClosesTheLongestIdle) {
  CountingNode node;
  std::thread caller([&] {
    const int places = node_transport_held_for_tests().own_places;
    ASSERT_TRUE(node_post(post_to(node.server)).ok());
    ASSERT_EQ(node_transport_held_for_tests().own_places, places + 1) << "the first call kept no connection of its own";
    for (int i = 0; i < 20; ++i) {
      NodePost write = post_to(node.server, R"({"method":"sendrawtransaction"})");
      write.idempotent = false;
      ASSERT_TRUE(node_post(write).ok()) << i;
    }
    EXPECT_EQ(node.server.connections(), 21);
    EXPECT_EQ(node_transport_held_for_tests().shared_idle, 8u);
    // The twelve writes idle longest are closed; the thread's own and the
    // last eight stay.
    ASSERT_TRUE(node.wait_ended(12));
    std::set<int> longest_idle;
    for (int i = 1; i <= 12; ++i) longest_idle.insert(i);
    EXPECT_EQ(node.ended_now(), longest_idle);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(node_post(post_to(node.server)).ok());
    EXPECT_EQ(node.server.connections(), 21);
    EXPECT_EQ(node_transport_held_for_tests().shared_idle, 8u);
  });
  caller.join();
}

// At most eight threads keep a connection of their own; a thread gives its
// place back when its connection goes stale and when it ends, so the next
// threads find the places free.
TEST(NodeTransport, EightThreadsKeepAConnectionOfTheirOwnAndEachGivesItsPlaceBack) {
  CountingNode node;
  // This thread may keep one from an earlier test: it counts among the eight.
  const int before = node_transport_held_for_tests().own_places;
  ASSERT_LT(before, 8) << "other threads hold every place";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    constexpr int kThreads = 12;
    std::latch called(kThreads);
    std::latch go(1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&] {
        EXPECT_TRUE(node_post(post_to(node.server)).ok());
        called.count_down();
        go.wait();
      });
    called.wait();
    EXPECT_EQ(node_transport_held_for_tests().own_places, 8);
    go.count_down();
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(node_transport_held_for_tests().own_places, before);
  }
  // A thread whose own connection went stale gives that place back and
  // takes one again for the fresh connection: one place, however often.
  std::thread stale([&] {
    for (int i = 0; i < 3; ++i) {
      NodePost p = post_to(node.server);
      p.keep_idle = 0s;
      EXPECT_TRUE(node_post(p).ok());
      EXPECT_EQ(node_transport_held_for_tests().own_places, before + 1) << i;
    }
  });
  stale.join();
  EXPECT_EQ(node_transport_held_for_tests().own_places, before);
}

TEST(NodeTransport, RequestsOfEverySizeArriveWhole) {
  RequestLog node([](const testing::RawRequest& r) { return http_answer(200, std::to_string(r.body.size())); });
  const LoopbackServer& server = node.server();
  const SecretText kept = node_post_head(server.port(), "kept:head");
  struct Case {
    const char* name;
    std::string body;
    std::string_view head;  // empty: made from the credentials
    std::string credentials;
  };
  const Case cases[] = {
      {"empty body", "", {}, "user:p@ss:word"},
      {"small body", R"({"method":"getblockcount"})", {}, "user:p@ss:word"},
      {"body of many sends", std::string(6 * 1024 * 1024, 'q') + "end", {}, "user:p@ss:word"},
      {"kept head", R"({"method":"getblockcount"})", kept, "kept:head"},
      {"kept head, body of many sends", std::string(6 * 1024 * 1024, 'k') + "end", kept, "kept:head"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NodePost p = post_to(server, c.body);
    p.head = c.head;
    HttpResponse r = node_post(p);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.body, std::to_string(c.body.size()));
    const auto seen = node.take_seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("authorization"), "Basic " + base64_encode(c.credentials));
    EXPECT_EQ(seen[0].header("host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(seen[0].header("content-length"), std::to_string(c.body.size()));
    EXPECT_TRUE(seen[0].body == c.body);  // not printed: megabytes
  }
}

TEST(NodeTransport, AnswerFormsAndBounds) {
  struct Case {
    const char* name;
    std::string reply;
    HttpFailure failure;
    std::string body;
    // Where the node's first write ends: by default after the head.
    std::size_t split = std::string::npos;
  };
  const std::string big(44 * 1024, 'b');
  const std::string huge(300 * 1024, 'h');
  const Case cases[] = {
      {"status kept with its body", http_answer(401, ""), HttpFailure::None, ""},
      {"head and a large body written apart", http_answer(200, big), HttpFailure::None, big},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       HttpFailure::None, "abcde"},
      {"ended by closing", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end", HttpFailure::None,
       "until the end"},
      {"over the bound", http_answer(200, std::string(11, 'a')), HttpFailure::BodyTooLarge, ""},
      {"at the bound", http_answer(200, std::string(10, 'a')), HttpFailure::None, std::string(10, 'a')},
      {"chunked over the bound",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\naaaaaa\r\n5\r\naaaaa\r\n0\r\n\r\n",
       HttpFailure::BodyTooLarge, ""},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", HttpFailure::FailedAfterSend, ""},
      {"head written in two", http_answer(200, "whole"), HttpFailure::None, "whole", 20},
      {"body larger than one read", http_answer(200, huge), HttpFailure::None, huge},
  };
  // An answer that may hold a secret is read on a path that wipes what it
  // took; both paths give the same answers.
  for (const bool secret : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (secret ? ", secret" : ""));
      LoopbackServer server([&](Connection& conn) {
        if (!conn.read_request()) return;
        const std::string_view reply = c.reply;
        // The head alone first, as the node writes it.
        const auto head_end = reply.find("\r\n\r\n");
        const std::size_t split = c.split != std::string::npos ? c.split : head_end + 4;
        if (head_end == std::string_view::npos) {
          conn.write(reply);
        } else {
          conn.write(reply.substr(0, split));
          conn.write(reply.substr(split));
        }
      });
      NodePost p = post_to(server);
      p.secret_answer = secret;
      if (std::string_view(c.name).find("bound") != std::string_view::npos) p.max_body = 10;
      HttpResponse r = node_post(p);
      EXPECT_EQ(r.failure, c.failure) << r.error;
      EXPECT_TRUE(r.sent());
      if (c.failure == HttpFailure::None) {
        EXPECT_EQ(r.body, c.body);
      }
    }
  }
}

// Answers the first request of the first connection and keeps it open,
// then reads every later request there and drops the connection without an
// answer; requests on later connections are answered.
struct DroppingNode {
  std::atomic<int> requests{0};
  LoopbackServer server{[this](Connection& c) {
    while (auto r = c.read_request()) {
      const int n = requests++;
      if (n == 0 || c.index > 0) {
        c.write(http_answer(200, "{}"));
        continue;
      }
      return;
    }
  }};
};

TEST(NodeTransport, KeptConnectionClosedUnderARequest) {
  {
    // A read goes again, once, on a fresh connection.
    DroppingNode node;
    ASSERT_TRUE(node_post(post_to(node.server)).ok());
    HttpResponse r = node_post(post_to(node.server));
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(node.requests.load(), 3);
    EXPECT_EQ(node.server.connections(), 2);
  }
  {
    // A write never goes twice: it takes a fresh connection of its own.
    DroppingNode node;
    ASSERT_TRUE(node_post(post_to(node.server)).ok());
    NodePost write = post_to(node.server, R"({"method":"sendtoaddress"})");
    write.idempotent = false;
    HttpResponse r = node_post(write);
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(node.requests.load(), 2);
    EXPECT_EQ(node.server.connections(), 2);
  }
}

TEST(NodeTransport, FailuresTellWhetherTheRequestLeft) {
  // Nothing listening.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  NodePost refused;
  refused.port = ntohs(addr.sin_port);
  refused.credentials = "u:p";
  HttpResponse r = node_post(refused);
  EXPECT_EQ(r.failure, HttpFailure::ConnectFailed);
  EXPECT_FALSE(r.sent());
  EXPECT_FALSE(r.error.empty());

  // A node that reads and never answers: the limit ends it, after sending.
  LoopbackServer silent([](Connection& c) {
    c.read_request();
    c.wait_for_close();
  });
  NodePost slow = post_to(silent);
  slow.limit = 300ms;
  slow.idempotent = false;
  r = node_post(slow);
  EXPECT_EQ(r.failure, HttpFailure::FailedAfterSend);
  EXPECT_TRUE(r.timed_out);
  EXPECT_TRUE(r.sent());

  // A node that reads and closes: no answer, the request had left.
  LoopbackServer closing([](Connection& c) { c.read_request(); });
  r = node_post(post_to(closing));
  EXPECT_EQ(r.failure, HttpFailure::FailedAfterSend);
  EXPECT_FALSE(r.timed_out);
}

// A loopback service asked without the general client: the request line,
// the host and an empty body go on a fresh connection that is closed after
// the answer, and a closed port fails before sending.
TEST(LoopbackRequest, AsksOnAFreshConnectionAndClosesIt) {
  std::mutex mu;
  std::vector<testing::RawRequest> seen;
  std::atomic<int> closed{0};
  LoopbackServer server([&](Connection& c) {
    while (auto r = c.read_request()) {
      {
        std::lock_guard lock(mu);
        seen.push_back(*r);
      }
      c.write(r->target == "/api/shop" ? http_answer(200, R"({"name":"x"})") : http_answer(404, "no"));
    }
    ++closed;
  });
  HttpResponse shop = loopback_request({.port = server.port(), .path = "/api/shop"});
  ASSERT_TRUE(shop.ok()) << shop.error;
  EXPECT_EQ(shop.status, 200);
  EXPECT_EQ(shop.body, R"({"name":"x"})");
  HttpResponse id = loopback_request({.port = server.port(), .method = "POST", .path = "/api/v0/id"});
  ASSERT_TRUE(id.ok()) << id.error;
  EXPECT_EQ(id.status, 404);
  // Each request had a connection of its own, which the asking side closed.
  EXPECT_TRUE(test::eventually([&] { return closed.load() == 2; }));
  EXPECT_EQ(server.connections(), 2);
  std::lock_guard lock(mu);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].target, "/api/v0/id");
  EXPECT_EQ(seen[1].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(seen[1].header("Content-Length"), "0");
  EXPECT_EQ(seen[1].body, "");
}

TEST(LoopbackRequest, ASilentServiceEndsAtTheLimit) {
  LoopbackServer silent([](Connection& c) {
    c.read_request();
    c.wait_for_close();
  });
  HttpResponse slow = loopback_request({.port = silent.port(), .limit = 300ms});
  EXPECT_EQ(slow.failure, HttpFailure::FailedAfterSend);
  EXPECT_TRUE(slow.timed_out);
}

TEST(LoopbackRequest, OnlyAPlainLoopbackRootNamesAPort) {
  const std::pair<std::string_view, std::optional<int>> cases[] = {
      {"http://127.0.0.1:5001", 5001},          {"http://127.0.0.1:5001/", 5001},
      {"http://127.0.0.1:", std::nullopt},      {"http://127.0.0.1:0", std::nullopt},
      {"http://127.0.0.1:70000", std::nullopt}, {"http://127.0.0.1:5001/api", std::nullopt},
      {"https://127.0.0.1:5001", std::nullopt}, {"http://localhost:5001", std::nullopt},
      {"http://127.0.0.10:5001", std::nullopt}, {"http://127.0.0.1:50x1", std::nullopt},
  };
  for (const auto& [root, port] : cases) EXPECT_EQ(loopback_port(root), port) << root;
}

}  // namespace
}  // namespace qs
