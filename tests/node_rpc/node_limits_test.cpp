// The call path's two bounds: its time limit covers the wait for a permit,
// and a node answer is bounded in size by method before it is parsed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "home/quit_gate.h"
#include "node_rpc/node_exchange.h"
#include "node_rpc/node_rpc.h"
#include "runtime/fair_semaphore.h"
#include "support/capture_node.h"
#include "support/node_sim_env.h"
#include "support/waiting.h"

namespace qs {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::wait_until;

std::string timed_out(const std::string& method) {
  return "노드가 20초 안에 답하지 않았습니다 (" + method + "). 따라잡는 중이거나 바쁠 수 있습니다.";
}

// A node on 127.0.0.1 that the data home names, each connection handed to
// `serve` on the listening thread (connections are taken one at a time).
class LoopbackNode {
 public:
  explicit LoopbackNode(std::function<void(int fd)> serve) : serve_(std::move(serve)), folder_("qs-loopback-node") {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 64);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    std::ofstream(folder_.path() / "dorod.conf")
        << "rpcuser=u\nrpcpassword=p\nrpcport=" << ntohs(a.sin_port) << "\n";
    home_ = std::make_unique<test::NodeHome>(folder_.path());
    thread_ = std::thread([this] {
      while (true) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        serve_(c);
      }
    });
  }
  ~LoopbackNode() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

 private:
  std::function<void(int)> serve_;
  test::TempDir folder_;
  std::unique_ptr<test::NodeHome> home_;
  int fd_ = -1;
  std::thread thread_;
};

// Accepts every connection and never answers (nor closes) it.
class SilentNode {
 public:
  SilentNode()
      : node_([this](int fd) {
          std::lock_guard lock(mu_);
          open_.push_back(fd);
        }) {}
  ~SilentNode() {
    std::lock_guard lock(mu_);
    for (int fd : open_) ::close(fd);
  }

 private:
  std::mutex mu_;
  std::vector<int> open_;
  LoopbackNode node_;
};

class NodeCallLimits : public ::testing::Test {
 protected:
  void TearDown() override { set_node_call_limits_for_tests(0ms, 0ms); }
};

TEST_F(NodeCallLimits, TheWaitForAPermitCountsTowardTheLimit) {
  SilentNode node;
  constexpr auto kLimit = 1000ms;
  set_node_call_limits_for_tests(kLimit, kLimit);
  // Three times as many callers as permits: without the wait counted, the
  // last ones would take three limits.
  constexpr std::size_t kCallers = 3 * kNodeCallSlots;
  std::vector<std::future<std::pair<Result<Json>, Clock::duration>>> calls;
  for (std::size_t i = 0; i < kCallers; ++i)
    calls.push_back(std::async(std::launch::async, [] {
      const auto start = Clock::now();
      auto r = node_rpc("getblockcount", Json::array());
      return std::make_pair(std::move(r), Clock::now() - start);
    }));
  for (auto& c : calls) {
    auto [r, took] = c.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), timed_out("getblockcount"));
    EXPECT_LT(took, 2 * kLimit);
  }
  EXPECT_EQ(node_call_slots().available(), kNodeCallSlots);
  EXPECT_EQ(node_call_slots().waiting(), 0u);
}

TEST_F(NodeCallLimits, AWriteThatNeverGotATurnWasNotSent) {
  SilentNode node;
  set_node_call_limits_for_tests(2s, 300ms);
  std::vector<std::future<Result<Json>>> reads;
  for (std::size_t i = 0; i < kNodeCallSlots; ++i)
    reads.push_back(std::async(std::launch::async, [] { return node_rpc("getblockcount", Json::array()); }));
  wait_until([] { return node_call_slots().available() == 0; });
  ASSERT_EQ(node_call_slots().available(), 0u);

  // Its limit ran out in the queue: the outcome is known (nothing left the
  // program), so it is the ordinary time-out, never the unknown-outcome text.
  auto send = node_rpc("freezeaddress", Json::array({"x", 1}));
  ASSERT_FALSE(send);
  EXPECT_EQ(send.message(), timed_out("freezeaddress"));
  EXPECT_EQ(quit_gate_view().in_flight, 0u);
  for (auto& r : reads) EXPECT_EQ(r.get().message(), timed_out("getblockcount"));
}

// An answer of `size` bytes that is valid JSON: {"result":"xxx…",…}.
constexpr std::string_view kHead = R"({"result":")";
constexpr std::string_view kTail = R"(","error":null,"id":"tessel-works"})";
std::string answer_of(std::size_t size) {
  return std::string(kHead) + std::string(size - kHead.size() - kTail.size(), 'x') + std::string(kTail);
}

std::string too_large(const std::string& method, int mib) {
  return "노드의 답이 너무 큽니다 (" + method + "). " + std::to_string(mib) + " MiB가 넘는 답은 읽지 않습니다.";
}

TEST(NodeAnswerBounds, BoundsByMethod) {
  EXPECT_EQ(node_answer_bound("getblockcount"), kNodeAnswerBound);
  EXPECT_EQ(node_answer_bound("sendtoaddress"), kNodeAnswerBound);
  for (auto m : {"listtransactions", "listsinceblock", "listassets", "listunspent", "getblock", "getrawmempool",
                 "listaddressgroupings", "listassetbalancesbyaddress", "getaddresstxids", "getaddressdeltas",
                 "getaddressutxos"})
    EXPECT_EQ(node_answer_bound(m), kNodeLargeAnswerBound) << m;
  for (auto m : {"getmywords", "walletpassphrase", "dumpprivkey"})
    EXPECT_EQ(node_answer_bound(m), kNodeSecretAnswerBound) << m;
  EXPECT_EQ(answer_too_large_text("listunspent"), too_large("listunspent", 64));
}

// Well-formed JSON just over the ordinary bound: a method of the ordinary
// class fails with the bound's text (it was never parsed, or it would have
// answered), a large-answer method gets it whole.
TEST(NodeAnswerBounds, AnAnswerOverItsMethodsBoundIsNotParsed) {
  test::CaptureNode node(answer_of(kNodeAnswerBound + 1));
  struct Case {
    const char* method;
    std::string expected;  // empty: the answer comes through
  };
  const Case cases[] = {
      {"getblockcount", too_large("getblockcount", 8)},
      {"getmywords", too_large("getmywords", 1)},
      // A write whose answer was cut still reached the node.
      {"freezeaddress", sent_unknown_text("freezeaddress", 180)},
      {"listtransactions", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    auto r = node_rpc(c.method, Json::array());
    if (c.expected.empty()) {
      ASSERT_TRUE(r) << r.message();
      EXPECT_EQ(r->get_ref<const std::string&>().size(), kNodeAnswerBound + 1 - kHead.size() - kTail.size());
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.message(), c.expected);
    }
  }
}

// An answer with no announced length that never ends: reading stops at the
// bound instead of running on until the time limit.
TEST(NodeAnswerBounds, AnEndlessAnswerIsCutAtTheBound) {
  std::atomic<std::size_t> streamed{0};
  LoopbackNode node([&](int fd) {
    char buf[4096];
    std::string in;
    while (in.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
    }
    std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
                      R"({"result":")";
    const std::string chunk(64 * 1024, 'x');
    while (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size())) {
      streamed += out.size();
      out = chunk;
    }
    ::close(fd);
  });
  set_node_call_limits_for_tests(30s, 30s);
  auto r = node_rpc("getblockcount", Json::array());
  set_node_call_limits_for_tests(0ms, 0ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), too_large("getblockcount", 8));
  // What the node got out before the program hung up: the bound and what
  // the socket buffers hold, far from the time limit's worth.
  EXPECT_LT(streamed.load(), 4 * kNodeAnswerBound);
}

}  // namespace
}  // namespace qs
