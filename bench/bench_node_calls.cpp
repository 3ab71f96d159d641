// Calls to the node on a kept-alive connection, against a local responder
// that answers the way ravend does: HTTP/1.1 keep-alive, the head and the
// body in two write() calls, Nagle left on. On such a connection the body
// waits for our ACK of the head; with the ACK delayed that is ~40 ms a call.
//
// Clients, all in one run and against the same responder:
//   bare            a plain socket client, one connection per caller
//   bare+quickack   the same, re-arming TCP_QUICKACK every call
//   http            http_send as it was before quick ACK (quick_ack off)
//   http+quickack   http_send with quick_ack on
//   http fresh      http_send on a fresh connection per call (the other way out)
//   transport       the call path's loopback transport alone (node_post):
//                   no credentials to look up, no permits, no JSON
//   node_rpc        the program's call path: its own loopback transport
//                   (quick ACK), permits, credentials
//
// Each line: calls per second over all callers, the 99th percentile latency
// and the CPU a call takes in the calling thread. A second table runs the
// bare client and the call path against the responder paced like the node
// (it works ~150 us on each request before answering), where the call
// path's own cost weighs as it would against ravend; the last lines put the
// call path's CPU per call beside the bare client's at each number of
// callers (more callers than the four permits wait their turn, and the
// waiting must not cost the processor much). The aims at 4 callers for the
// 20 B and 2 KB answers are judged on rounds of their own after each table:
// the call path and the bare client in turns, 21 rounds of 200 ms runs, the
// median of the rounds' ratios. The last table runs the call
// path against the simulated node the tests use (tests/support/ravend-sim)
// beside a bare keep-alive client and one that also parses each answer,
// for getblockcount and getblockchaininfo at 1 and 4 callers, and prints
// the ratios beside their goals: at least 0.9x the bare client's calls a
// second, at most 1.5x the parsing client's CPU a call. Not part of
// `make test`.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "net/http_client.h"
#include "node_rpc/node_rpc.h"
#include "node_rpc/node_transport.h"
#include "runtime/fair_semaphore.h"
#include "support/sim_node.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kRunFor = std::chrono::milliseconds(400);
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-password";

struct Size {
  const char* label;
  const char* method;  // the responder picks the answer by method
  size_t result_bytes;
};
constexpr Size kSizes[] = {
    {"20 B", "getblockcount", 20},
    {"2 KB", "getnetworkinfo", 2 * 1024},
    {"44 KB", "listtransactions", 44 * 1024},
};
constexpr int kCallers[] = {1, 4, 8, 16};
// Work per request for the responder paced like the node: ravend 4.6.1
// answered getblockcount at about 22,000 calls/s to a bare client at 4
// callers, ~180 us a call, of which ~30 us is the client and the loopback.
constexpr auto kNodeLikeWork = std::chrono::microseconds(150);

// ---------------------------------------------------------------- responder

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

size_t content_length(std::string_view head) {
  for (std::string_view key : {"Content-Length:", "content-length:"}) {
    auto at = head.find(key);
    if (at != std::string_view::npos) return std::strtoul(head.data() + at + key.size(), nullptr, 10);
  }
  return 0;
}

// Reads one HTTP message (head and Content-Length body) from `fd`, keeping
// what follows in `buf`. False once the peer closed.
bool read_message(int fd, std::string& buf, std::string& head, std::string& body) {
  char chunk[65536];
  size_t end;
  while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<size_t>(n));
  }
  head = buf.substr(0, end + 4);
  size_t need = content_length(head);
  buf.erase(0, end + 4);
  while (buf.size() < need) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<size_t>(n));
  }
  body = buf.substr(0, need);
  buf.erase(0, need);
  return true;
}

std::string answer_body(size_t result_bytes) {
  return R"({"result":")" + std::string(result_bytes, 'x') + R"(","error":null,"id":"tessel-works"})";
}

class Responder {
 public:
  Responder() {
    for (const auto& s : kSizes) bodies_[s.method] = answer_body(s.result_bytes);
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 128) != 0) {
      std::perror("responder");
      std::exit(1);
    }
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~Responder() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    {
      std::lock_guard lock(mu_);
      for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& [t, done] : threads_) t.join();
    for (int fd : fds_) ::close(fd);
    ::close(listen_fd_);
  }
  int port() const { return port_; }
  // CPU time spent on each request before answering (none: at once).
  void pace(std::chrono::microseconds work) { work_us_ = work.count(); }

 private:
  void accept_loop() {
    for (;;) {
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      std::vector<std::thread> finished;
      {
        std::lock_guard lock(mu_);
        fds_.push_back(fd);
        // The threads of connections gone are joined as new ones come: the
        // fresh-connection clients open thousands, and their threads kept
        // to the end ran the process out of threads.
        for (auto it = threads_.begin(); it != threads_.end();) {
          if (it->second->load()) {
            finished.push_back(std::move(it->first));
            it = threads_.erase(it);
          } else {
            ++it;
          }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads_.emplace_back(std::thread([this, fd, done] {
                                serve(fd);
                                done->store(true);
                              }),
                              done);
      }
      for (std::thread& t : finished) t.join();
    }
  }
  void serve(int fd) {
    std::string buf, head, body;
    while (read_message(fd, buf, head, body)) {
      const auto work = std::chrono::microseconds(work_us_.load());
      for (const auto t0 = Clock::now(); Clock::now() - t0 < work;) {
      }
      const std::string* answer = &bodies_.begin()->second;
      for (const auto& [method, text] : bodies_)
        if (body.find("\"" + method + "\"") != std::string::npos) answer = &text;
      std::string answer_head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(answer->size()) + "\r\n\r\n";
      // Two writes, as the node does them.
      if (!write_all(fd, answer_head) || !write_all(fd, *answer)) break;
    }
    // Closed as soon as the peer is done: the fresh-connection clients
    // open thousands, and kept until the end they ran the process out of
    // descriptors, after which no caller was ever answered again.
    std::lock_guard lock(mu_);
    fds_.erase(std::find(fds_.begin(), fds_.end(), fd));
    ::close(fd);
  }
  std::map<std::string, std::string> bodies_;
  std::atomic<long> work_us_{0};
  int listen_fd_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::vector<int> fds_;
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads_;
  std::thread acceptor_;
};

// ---------------------------------------------------------------- clients

std::string request_body(const char* method) {
  return std::string(R"({"jsonrpc":"1.0","id":"tessel-works","method":")") + method + R"(","params":[]})";
}

class BareClient {
 public:
  // `authorization`: a whole header line ("Authorization: Basic ...\r\n"),
  // for a responder that checks it; `parse`: the answer is parsed as JSON,
  // as any client that uses it must.
  BareClient(int port, bool quick_ack, std::string authorization = "", bool parse = false)
      : quick_ack_(quick_ack), parse_(parse), authorization_(std::move(authorization)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::perror("connect");
  }
  ~BareClient() { ::close(fd_); }
  bool call(const char* method) {
    std::string body = request_body(method);
    std::string req = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authorization_ +
                      "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                      body;
    arm();
    if (!write_all(fd_, req)) return false;
    // Read the head first, re-arm, then the body: what http_send does.
    char chunk[65536];
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<size_t>(n));
    }
    arm();
    size_t need = end + 4 + content_length(std::string_view(buf_).substr(0, end + 4));
    while (buf_.size() < need) {
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<size_t>(n));
    }
    if (parse_ && !qs::json_parse(std::string_view(buf_).substr(end + 4, need - end - 4))) return false;
    buf_.erase(0, need);
    return true;
  }

 private:
  void arm() {
    if (!quick_ack_) return;
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
  }
  bool quick_ack_;
  bool parse_;
  std::string authorization_;
  int fd_ = -1;
  std::string buf_;
};

enum class Kind { Bare, BareQuick, BareParse, Http, HttpQuick, HttpFresh, Transport, NodeRpc };
struct KindInfo {
  Kind kind;
  const char* label;
};
constexpr KindInfo kKinds[] = {
    {Kind::Bare, "bare"},           {Kind::BareQuick, "bare+quickack"}, {Kind::Http, "http"},
    {Kind::HttpQuick, "http+quickack"}, {Kind::HttpFresh, "http fresh"}, {Kind::Transport, "transport"},
    {Kind::NodeRpc, "node_rpc"},
};

// The Authorization line the bare clients send; none for the local
// responder, which does not look.
std::string g_authorization;

bool http_call(int port, const char* method, bool quick_ack, bool fresh) {
  qs::HttpRequest req;
  req.method = "POST";
  req.url = "http://127.0.0.1:" + std::to_string(port) + "/";
  req.headers = {{"Content-Type", "application/json"}};
  req.body = request_body(method);
  req.basic_auth = std::make_pair(std::string(kUser), std::string(kPassword));
  req.quick_ack = quick_ack;
  req.idempotent = !fresh;
  return http_send(req).ok();
}

bool transport_call(int port, const char* method) {
  const std::string body = request_body(method);
  const std::string credentials = std::string(kUser) + ":" + kPassword;
  qs::NodePost post;
  post.port = port;
  post.body = body;
  post.credentials = credentials;
  post.secret_answer = false;
  qs::HttpResponse r = qs::node_post(post);
  return r.ok() && r.status == 200;
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Figures {
  double calls_per_s = 0;
  double p99_ms = 0;
  double cpu_us = 0;
  long failures = 0;
  // The call path's turns: the share of calls whose wait for a permit
  // watched for it, and that slept.
  bool turns = false;
  double watched = 0, slept = 0;
};

void print_line(const char* size, int callers, const char* client, const Figures& f) {
  std::printf("%-6s %7d  %-14s %10.0f %9.2f %12.1f", size, callers, client, f.calls_per_s, f.p99_ms, f.cpu_us);
  if (f.turns) std::printf("  watched %.0f%%, slept %.0f%%", 100 * f.watched, 100 * f.slept);
  std::printf("%s\n", f.failures ? "  (failures)" : "");
  std::fflush(stdout);
}

Figures run(Kind kind, const Size& size, int callers, int port, std::chrono::milliseconds run_for = kRunFor) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false}, stop{false};
  std::mutex mu;
  std::vector<double> latencies;
  long calls = 0, failures = 0;
  double cpu = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < callers; ++i) {
    threads.emplace_back([&] {
      std::unique_ptr<BareClient> bare;
      if (kind == Kind::Bare || kind == Kind::BareQuick || kind == Kind::BareParse)
        bare = std::make_unique<BareClient>(port, kind != Kind::Bare, g_authorization, kind == Kind::BareParse);
      auto one_call = [&]() -> bool {
        switch (kind) {
          case Kind::Bare:
          case Kind::BareQuick:
          case Kind::BareParse: return bare->call(size.method);
          case Kind::Http: return http_call(port, size.method, false, false);
          case Kind::HttpQuick: return http_call(port, size.method, true, false);
          case Kind::HttpFresh: return http_call(port, size.method, true, true);
          case Kind::Transport: return transport_call(port, size.method);
          case Kind::NodeRpc: return qs::node_rpc(size.method, qs::Json::array()).ok();
        }
        return false;
      };
      one_call();  // opens the connection
      std::vector<double> mine;
      long bad = 0;
      ++ready;
      while (!go.load()) std::this_thread::yield();
      const double cpu0 = thread_cpu_seconds();
      while (!stop.load()) {
        auto t0 = Clock::now();
        if (!one_call()) ++bad;
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
      const double used = thread_cpu_seconds() - cpu0;
      std::lock_guard lock(mu);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
      calls += static_cast<long>(mine.size());
      failures += bad;
      cpu += used;
    });
  }
  while (ready.load() < callers) std::this_thread::yield();
  qs::FairSemaphore& slots = qs::node_call_slots();
  const std::size_t spins0 = slots.spins(), sleeps0 = slots.sleeps();
  const auto start = Clock::now();
  go = true;
  std::this_thread::sleep_for(run_for);
  stop = true;
  for (auto& t : threads) t.join();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();

  Figures f;
  f.failures = failures;
  if (calls == 0) return f;
  if (kind == Kind::NodeRpc) {
    f.turns = true;
    f.watched = static_cast<double>(slots.spins() - spins0) / static_cast<double>(calls);
    f.slept = static_cast<double>(slots.sleeps() - sleeps0) / static_cast<double>(calls);
  }
  std::sort(latencies.begin(), latencies.end());
  f.calls_per_s = static_cast<double>(calls) / wall;
  f.p99_ms = latencies[std::min(latencies.size() - 1, static_cast<size_t>(0.99 * static_cast<double>(latencies.size())))];
  f.cpu_us = cpu / static_cast<double>(calls) * 1e6;
  return f;
}

// A data home naming a node folder whose dorod.conf and .cookie lead
// node_rpc to the responder.
struct NodeHome {
  explicit NodeHome(int port) {
    root = fs::temp_directory_path() / ("qs-bench-node-" + std::to_string(::getpid()));
    fs::create_directories(root / "home");
    fs::create_directories(root / "node");
    std::ofstream(root / "home" / "dorod-datadir.txt") << (root / "node").string() << "\n";
    std::ofstream(root / "node" / "dorod.conf") << "server=1\nrpcport=" << port << "\n";
    std::ofstream(root / "node" / ".cookie") << kUser << ":" << kPassword;
    // Written an hour ago, as a running node's files are: a file written
    // moments before is read again on every call until it settles.
    const auto settled = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& f : {root / "home" / "dorod-datadir.txt", root / "node" / "dorod.conf", root / "node" / ".cookie"})
      fs::last_write_time(f, settled);
    ::setenv("QUORN_DOROD_HOME", (root / "home").c_str(), 1);
  }
  ~NodeHome() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Names `node_dir` as the node folder instead, its files settled too.
  void point_at(const fs::path& node_dir) const {
    std::ofstream(root / "home" / "dorod-datadir.txt", std::ios::trunc) << node_dir.string() << "\n";
    const auto settled = fs::file_time_type::clock::now() - std::chrono::hours(1);
    std::error_code ec;
    for (const auto& f : {root / "home" / "dorod-datadir.txt", node_dir / "dorod.conf", node_dir / ".cookie"})
      fs::last_write_time(f, settled, ec);
  }
  fs::path root;
};

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Against the project's simulated node: the call path beside a bare
// keep-alive client and one that also parses the answer, alternating, a few
// rounds each; the ratios of the medians beside their goals.
int run_against_sim(NodeHome& home) {
  qs::test::SimNodeOptions options;
  options.chain = "main";  // its files lie in the data folder itself
  qs::test::SimNode node(options);
  if (!node.start()) {
    std::fprintf(stderr, "the simulated node did not start: %s %s\n", node.last_error().c_str(),
                 node.stderr_text().c_str());
    return 1;
  }
  home.point_at(node.datadir());
  g_authorization = "Authorization: Basic " + qs::base64_encode(node.credentials()) + "\r\n";
  if (!qs::node_rpc("getblockcount", qs::Json::array())) {
    std::fprintf(stderr, "node_rpc cannot reach the simulated node\n");
    return 1;
  }
  constexpr int kRounds = 7;
  constexpr Kind kContenders[] = {Kind::BareQuick, Kind::BareParse, Kind::NodeRpc};
  const auto label = [](Kind k) {
    return k == Kind::NodeRpc ? "node_rpc" : k == Kind::BareParse ? "bare+parse" : "bare";
  };
  std::printf("\nAgainst the simulated node (tests/support/ravend-sim), medians of %d alternating rounds:\n", kRounds);
  std::printf("%-18s %7s  %-14s %10s %9s %12s\n", "method", "callers", "client", "calls/s", "p99 ms", "CPU us/call");
  struct Row {
    const char* method;
    int callers;
    std::map<Kind, Figures> median;
    // The call path's figure over its contender's in the same round: the
    // node's pace drifts with the machine's load, a round's pair much less.
    double rate_ratio = 0, cpu_ratio = 0;
  };
  std::vector<Row> rows;
  for (const char* method : {"getblockcount", "getblockchaininfo"}) {
    const Size size{method, method, 0};
    for (int callers : {1, 4}) {
      std::map<Kind, std::vector<double>> rate, p99, cpu;
      std::vector<double> rate_ratios, cpu_ratios;
      for (int round = 0; round < kRounds; ++round) {
        for (Kind k : kContenders) {
          Figures f = run(k, size, callers, node.port());
          if (f.failures) std::printf("  (%s had failures)\n", label(k));
          rate[k].push_back(f.calls_per_s);
          p99[k].push_back(f.p99_ms);
          cpu[k].push_back(f.cpu_us);
        }
        rate_ratios.push_back(rate[Kind::NodeRpc].back() / rate[Kind::BareQuick].back());
        cpu_ratios.push_back(cpu[Kind::NodeRpc].back() / cpu[Kind::BareParse].back());
      }
      Row row{method, callers, {}, median_of(rate_ratios), median_of(cpu_ratios)};
      for (Kind k : kContenders) {
        Figures& m = row.median[k];
        m.calls_per_s = median_of(rate[k]);
        m.p99_ms = median_of(p99[k]);
        m.cpu_us = median_of(cpu[k]);
        std::printf("%-18s %7d  %-14s %10.0f %9.2f %12.1f\n", method, callers, label(k), m.calls_per_s, m.p99_ms,
                    m.cpu_us);
      }
      rows.push_back(std::move(row));
      std::fflush(stdout);
    }
  }
  std::printf("\nThe call path against the simulated node (medians of the rounds' ratios):\n");
  bool all_met = true;
  for (const Row& r : rows) {
    const double rate = r.rate_ratio;
    const double cpu = r.cpu_ratio;
    const bool met = rate >= 0.9 && cpu <= 1.5;
    all_met = all_met && met;
    std::printf(
        "  %-18s %d caller%s: %.2fx the bare client's calls/s (goal >= 0.9x), CPU %.2fx the parsing "
        "client's (goal <= 1.5x): %s\n",
        r.method, r.callers, r.callers == 1 ? " " : "s", rate, cpu, met ? "ok" : "MISSED");
  }
  std::printf("  %s\n", all_met ? "all goals met" : "a goal missed");
  return 0;
}

// The aims at 4 callers, judged on rounds of their own: the call path and
// the bare client taking turns, many short rounds, and the median of the
// rounds' ratios. A single run of each, seconds apart, swung by a fifth
// with the machine's load; a round's pair sees much the same load. Seven
// rounds of 400 ms runs still put single rounds from 0.75 to 1.08 on a
// machine shared with other benches, and their median moved by several
// points from one run to the next: the pair of a round is now closer in
// time (200 ms each) and there are three times as many, and the middle
// half of the rounds' ratios is printed beside their median.
struct FourCallerAim {
  double share = 0;                      // node_rpc calls/s over bare+quickack's
  double p99 = 0;                        // node_rpc p99 over bare+quickack's
  double share_low = 0, share_high = 0;  // the middle half of the rounds' shares
};
constexpr int kAimRounds = 21;
constexpr auto kAimRunFor = std::chrono::milliseconds(200);

// The value a share `q` of the way through the sorted values.
double quantile_of(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// Each round's figures printed as well (the "aims" run alone).
bool g_show_rounds = false;

FourCallerAim four_caller_rounds(const Size& size, int port) {
  std::vector<double> shares, p99s;
  for (int round = 0; round < kAimRounds; ++round) {
    // Who goes first alternates, so neither always meets the machine as
    // the other left it.
    Figures b, n;
    if (round % 2 == 0) {
      b = run(Kind::BareQuick, size, 4, port, kAimRunFor);
      n = run(Kind::NodeRpc, size, 4, port, kAimRunFor);
    } else {
      n = run(Kind::NodeRpc, size, 4, port, kAimRunFor);
      b = run(Kind::BareQuick, size, 4, port, kAimRunFor);
    }
    if (b.calls_per_s <= 0 || b.p99_ms <= 0) continue;
    shares.push_back(n.calls_per_s / b.calls_per_s);
    p99s.push_back(n.p99_ms / b.p99_ms);
    if (g_show_rounds)
      std::printf("  round %d: bare %.0f, node_rpc %.0f calls/s, %.0f%%\n", round, b.calls_per_s, n.calls_per_s,
                  100.0 * shares.back());
  }
  return {median_of(shares), median_of(p99s), quantile_of(shares, 0.25), quantile_of(shares, 0.75)};
}

}  // namespace

// Arguments, for profiling: "sim" for the simulated node's table alone,
// "aims" for the rounds behind the aims at 4 callers alone (then "paced" or
// not), or one client to run alone (e.g. "node_rpc"), then
// one number of callers, then "paced" for the responder paced like the node
// (anything else: not paced), then one answer size ("20", "2" or "44").
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const int only_callers = argc > 2 ? std::atoi(argv[2]) : 0;
  const std::string only_size = argc > 4 ? argv[4] : "";
  Responder responder;
  NodeHome home(responder.port());
  if (argc > 3 && std::string_view(argv[3]) == "paced") responder.pace(kNodeLikeWork);
  if (!qs::node_rpc("getblockcount", qs::Json::array())) {
    std::fprintf(stderr, "node_rpc cannot reach the responder\n");
    return 1;
  }
  if (only == "aims") {
    g_show_rounds = true;
    if (argc > 2 && std::string_view(argv[2]) == "paced") responder.pace(kNodeLikeWork);
    for (int s = 0; s < 2; ++s) {
      const FourCallerAim aim = four_caller_rounds(kSizes[s], responder.port());
      std::printf("%-6s node_rpc %.0f%% of bare+quickack calls/s at 4 callers (middle half %.0f-%.0f%%), p99 %.2fx\n",
                  kSizes[s].label, 100.0 * aim.share, 100.0 * aim.share_low, 100.0 * aim.share_high, aim.p99);
    }
    return 0;
  }

  std::map<std::pair<int, int>, std::map<Kind, Figures>> all;  // (size, callers) -> kind
  std::printf("%-6s %7s  %-14s %10s %9s %12s\n", "answer", "callers", "client", "calls/s", "p99 ms", "CPU us/call");
  for (int s = 0; s < static_cast<int>(std::size(kSizes)); ++s) {
    if (!only_size.empty() && std::string_view(kSizes[s].label) != only_size + (only_size == "20" ? " B" : " KB"))
      continue;
    for (int callers : kCallers) {
      if (only_callers != 0 && callers != only_callers) continue;
      for (const auto& k : kKinds) {
        if (!only.empty() && only != k.label) continue;
        Figures f = run(k.kind, kSizes[s], callers, responder.port());
        all[{s, callers}][k.kind] = f;
        print_line(kSizes[s].label, callers, k.label, f);
      }
    }
  }

  if (only == "sim") return run_against_sim(home);
  if (!only.empty()) return 0;

  // The rounds behind the aims at 4 callers, for the 20 B and 2 KB answers.
  std::map<int, FourCallerAim> aims, paced_aims;
  for (int s = 0; s < 2; ++s) aims[s] = four_caller_rounds(kSizes[s], responder.port());

  // The same against a responder that takes as long as the node does.
  std::map<std::pair<int, int>, std::map<Kind, Figures>> paced;
  responder.pace(kNodeLikeWork);
  std::printf("\nResponder paced like the node (%lld us of work a request):\n",
              static_cast<long long>(kNodeLikeWork.count()));
  for (int s = 0; s < static_cast<int>(std::size(kSizes)); ++s) {
    for (int callers : kCallers) {
      for (Kind kind : {Kind::BareQuick, Kind::NodeRpc}) {
        Figures f = run(kind, kSizes[s], callers, responder.port());
        paced[{s, callers}][kind] = f;
        print_line(kSizes[s].label, callers, kind == Kind::NodeRpc ? "node_rpc" : "bare+quickack", f);
      }
    }
  }

  for (int s = 0; s < 2; ++s) paced_aims[s] = four_caller_rounds(kSizes[s], responder.port());

  // The aims: at 4 callers, and the CPU a call takes at each number of callers.
  const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
  for (const auto* table : {&all, &paced}) {
    std::printf(table == &all ? "\nAt 4 callers (medians of %d alternating rounds' ratios):\n"
                              : "\nAt 4 callers, paced like the node (medians of %d alternating rounds' ratios):\n",
                kAimRounds);
    for (int s = 0; s < 2; ++s) {
      const FourCallerAim& aim = (table == &all ? aims : paced_aims).at(s);
      const double share = aim.share, p99 = aim.p99;
      std::printf(
          "  %-6s node_rpc %.0f%% of bare+quickack calls/s (aim >= 90%%) %s (middle half of the rounds %.0f-%.0f%%), "
          "p99 %.2fx (aim <= 2x) %s\n",
          kSizes[s].label, 100.0 * share, verdict(share >= 0.9), 100.0 * aim.share_low, 100.0 * aim.share_high, p99,
          verdict(p99 <= 2.0));
    }
    std::printf("  CPU per call, node_rpc / bare+quickack (aim <= 2x):");
    bool cpu_met = true;
    for (int callers : kCallers) {
      const auto& row = table->at({0, callers});
      const double ratio = row.at(Kind::NodeRpc).cpu_us / row.at(Kind::BareQuick).cpu_us;
      cpu_met = cpu_met && ratio <= 2.0;
      std::printf("  %d: %.1f/%.1f us %.1fx", callers, row.at(Kind::NodeRpc).cpu_us, row.at(Kind::BareQuick).cpu_us,
                  ratio);
    }
    std::printf(" %s\n", verdict(cpu_met));
    if (table != &all) continue;
    const auto& big = all.at({2, 4});
    const double ratio = big.at(Kind::NodeRpc).calls_per_s / big.at(Kind::Bare).calls_per_s;
    std::printf("  %-6s node_rpc %.1fx the calls/s of bare without quick ACK (aim >= 5x) %s\n", kSizes[2].label, ratio,
                verdict(ratio >= 5.0));
  }
  return run_against_sim(home);
}
