// The program's own shop server under load, side by side with nginx in the
// same run.
//
// The server is the program's: every subsystem installed and its routes
// added as the program's start adds them, the router built from that table
// with both gates, served with the program's limits. Both serve the
// program's own customer page (GET /, its bytes as this server answers
// them, written to a file for nginx) on loopback to `wrk` (kept-alive
// connections, a bounded request count). At 1, 16, 64 and 256
// connections: requests per second, the 99th percentile latency, failed or
// wrong answers, the CPU time and the context switches per request of each
// server, for the page, nginx's page and the public GET /api/shop, whose
// readiness comes from
// the node (a local responder that answers getblockchaininfo the way
// ravend does). Then the ratios beside their aims, each said met or not
// (the page at least nginx's rate up to 64 connections and 0.9 of it at
// 256, its 99th percentile at 64 no longer than nginx's, its CPU per
// request at most 1.3 times nginx's; the shop's answer at least half the
// page's), the node calls it took, the most threads the process ran
// during the runs against a fixed bound, the server's memory before and
// after the 64-connection run (aim: flat), the machine's load before and
// after, and the cost of building the router, which happens once per
// sealed request.
// Last, the legitimate GETs answered while 600 sockets trickle request
// bodies (one byte a second each), from one address and from 20 (30 each),
// on fresh connections and from phones on connections kept alive, beside
// nginx under the same sockets (aim: every one answered, as nginx).
// Not part of `make test`.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "base/json.h"
#include "net/http_client.h"
#include "net/http_server.h"
#include "net/router.h"
#include "platform/process.h"
#include "program/subsystems.h"
#include "shop_public/public_routes.h"
#include "shop_server/routes.h"
#include "shop_server/server_start.h"
#include "shop_server/server_state.h"

namespace {

namespace fs = std::filesystem;
using namespace qs;
using namespace qs::shop_server;
using Clock = std::chrono::steady_clock;

constexpr int kConnections = 64;
constexpr int kManyConnections = 256;
constexpr int kThreads = 4;
constexpr long kWarmRequests = 20'000;
constexpr long kRequests = 200'000;
// Memory grown over one run that still counts as flat: less than a byte
// kept per request.
constexpr long kFlatKib = 160;

void write_text(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool accepts(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

long rss_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// CPU seconds (user and system) this process has spent.
double own_cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of a process and its children now alive (nginx's master and
// workers), from /proc.
double tree_cpu_seconds(pid_t root) {
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  double total = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    const long pid = std::atol(name.c_str());
    if (pid != root && ppid != root) continue;
    std::string skip;
    for (int i = 0; i < 9; ++i) rest >> skip;  // pgrp .. cmajflt
    unsigned long utime = 0, stime = 0;
    rest >> utime >> stime;
    total += static_cast<double>(utime + stime) / tick;
  }
  return total;
}

// Times this process's threads (those gone included) went to sleep or
// were put off the processor.
double own_switches() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_nvcsw + u.ru_nivcsw);
}

// The same for a process and its children now alive (nginx's master and
// its single-threaded workers), from /proc.
double tree_switches(pid_t root) {
  double total = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream in(entry.path() / "status");
    long ppid = -1;
    double switches = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("PPid:", 0) == 0) ppid = std::strtol(line.c_str() + 5, nullptr, 10);
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        switches += std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    }
    const long pid = std::atol(name.c_str());
    if (pid == root || ppid == root) total += switches;
  }
  return total;
}

int own_threads() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Stops each wrk thread at its share of the count, timing it (wrk's own
// figure would take in the rest of its -d time), notes the stop in
// `marks` so the run can be ended, and counts answers that are not the page.
std::string wrk_script(long requests, int threads, std::size_t page_size, const fs::path& marks) {
  std::ostringstream s;
  s << "local ffi = require(\"ffi\")\n"
    << "ffi.cdef[[ typedef struct { long sec; long nsec; } qs_ts; int clock_gettime(int, qs_ts*); ]]\n"
    << "local function now() local t = ffi.new(\"qs_ts\"); ffi.C.clock_gettime(1, t);"
    << " return tonumber(t.sec) + tonumber(t.nsec) / 1e9 end\n"
    << "local limit = " << (requests / threads) << "\n"
    << "local size = " << page_size << "\n"
    << "local threads = {}\n"
    << "function setup(thread) table.insert(threads, thread) end\n"
    << "function init(args) done = 0; bad = 0; started = now(); finished = 0 end\n"
    << "function response(status, headers, body)\n"
    << "  done = done + 1\n"
    << "  if status ~= 200 or #body ~= size then bad = bad + 1 end\n"
    << "  if done == limit then\n"
    << "    finished = now()\n"
    << "    local f = io.open(\"" << marks.string() << "\", \"a\"); f:write(\"stopped\\n\"); f:close()\n"
    << "    wrk.thread:stop()\n"
    << "  end\n"
    << "end\n"
    << "function done(summary, latency, requests)\n"
    << "  local b, n, first, last = 0, 0, math.huge, 0\n"
    << "  for _, t in ipairs(threads) do\n"
    << "    b = b + t:get(\"bad\"); n = n + t:get(\"done\")\n"
    << "    first = math.min(first, t:get(\"started\")); last = math.max(last, t:get(\"finished\"))\n"
    << "  end\n"
    << "  io.write(string.format(\"answers: %d\\nbad answers: %d\\nseconds: %.6f\\n\", n, b, last - first))\n"
    << "end\n";
  return s.str();
}

struct Figures {
  double rps = 0;
  double cpu_us = 0;    // the server's CPU time per answer
  double switches = 0;  // the server's context switches per answer
  double p99_ms = 0;
  long answers = 0;
  long bad = 0;
  long non_2xx = 0;
  long socket_errors = 0;
  bool ran = false;
};

double to_ms(double v, const std::string& unit) {
  if (unit == "us") return v / 1000;
  if (unit == "s") return v * 1000;
  return v;
}

int lines_in(const fs::path& p) {
  std::ifstream in(p);
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// One bounded run; wrk is told to finish (SIGINT) once every thread stopped.
Figures run_wrk(const fs::path& dir, uint16_t port, long requests, std::size_t page_size, const std::string& path = "/",
                int connections = kConnections) {
  Figures f;
  const fs::path marks = dir / "stopped";
  const fs::path script = dir / "bounded.lua";
  fs::remove(marks);
  const int threads = std::min(kThreads, connections);
  write_text(script, wrk_script(requests, threads, page_size, marks));
  SpawnOptions o;
  o.out = ChildOutput::Capture;
  auto wrk = spawn_process("wrk",
                           {"-t" + std::to_string(threads), "-c" + std::to_string(connections), "-d600s", "--latency",
                            "-s", script.string(), "http://127.0.0.1:" + std::to_string(port) + path},
                           o);
  if (!wrk) {
    std::fprintf(stderr, "wrk did not start: %s\n", wrk.message().c_str());
    return f;
  }
  // A thread whose connections all failed never reaches its count.
  const auto give_up = Clock::now() + std::chrono::minutes(2);
  while (lines_in(marks) < threads && wrk.value().running() && Clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(wrk.value().pid(), SIGINT);
  const ExitStatus st = wrk.value().wait();
  const std::string out = wrk.value().captured_out(std::chrono::seconds(5));
  if (!st.success()) {
    std::fprintf(stderr, "wrk failed:\n%s\n", out.c_str());
    return f;
  }
  std::smatch m;
  double seconds = 0;
  if (std::regex_search(out, m, std::regex(R"(99%\s+([0-9.]+)(us|ms|s)\b)"))) f.p99_ms = to_ms(std::stod(m[1]), m[2]);
  if (std::regex_search(out, m, std::regex(R"(answers: (\d+))"))) f.answers = std::stol(m[1]);
  if (std::regex_search(out, m, std::regex(R"(bad answers: (\d+))"))) f.bad = std::stol(m[1]);
  if (std::regex_search(out, m, std::regex(R"(seconds: ([0-9.]+))"))) seconds = std::stod(m[1]);
  if (std::regex_search(out, m, std::regex(R"(Non-2xx or 3xx responses: (\d+))"))) f.non_2xx = std::stol(m[1]);
  if (std::regex_search(out, m, std::regex(R"(Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+))")))
    f.socket_errors = std::stol(m[1]) + std::stol(m[2]) + std::stol(m[3]) + std::stol(m[4]);
  if (seconds > 0) f.rps = static_cast<double>(f.answers) / seconds;
  f.ran = true;
  return f;
}

void print(const char* who, const Figures& f) {
  std::printf("%-12s %10.0f %9.2f %9ld %6ld %8ld %9ld %8.1f %7.2f\n", who, f.rps, f.p99_ms, f.answers, f.bad, f.non_2xx,
              f.socket_errors, f.cpu_us, f.switches);
  std::fflush(stdout);
}

struct Nginx {
  Child child;
  uint16_t port = 0;
};

std::optional<Nginx> start_nginx(const fs::path& dir, const std::string& page) {
  const fs::path www = dir / "www";
  fs::create_directories(www);
  write_text(www / "index.html", page);
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(www, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(www / "index.html", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::others_read);
  Nginx n;
  n.port = free_loopback_port();
  const std::string d = dir.string();
  // One worker a core this process may run on, as the server's lanes;
  // nginx's "auto" counts every core of the machine.
  cpu_set_t cores;
  CPU_ZERO(&cores);
  const int workers = ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 0;
  std::string conf = "worker_processes " + (workers > 0 ? std::to_string(workers) : std::string("auto")) + ";\n";
  conf += "daemon off;\npid " + d + "/nginx.pid;\nerror_log " + d + "/error.log warn;\n";
  conf += "events { worker_connections 1024; }\n";
  conf += "http {\n  access_log off;\n";
  conf += "  client_body_temp_path " + d + "/body;\n  proxy_temp_path " + d + "/proxy;\n";
  conf += "  fastcgi_temp_path " + d + "/fastcgi;\n  uwsgi_temp_path " + d + "/uwsgi;\n";
  conf += "  scgi_temp_path " + d + "/scgi;\n";
  conf += "  keepalive_requests 10000000;\n";
  conf += "  server {\n    listen 127.0.0.1:" + std::to_string(n.port) + ";\n";
  conf += "    location = / { root " + www.string() +
          "; try_files /index.html =404; default_type \"text/html; charset=utf-8\"; }\n";
  conf += "  }\n}\n";
  write_text(dir / "nginx.conf", conf);
  auto program = find_in_path("nginx");
  if (!program && fs::exists("/usr/sbin/nginx")) program = "/usr/sbin/nginx";
  if (!program) return std::nullopt;
  auto c = spawn_process(*program, {"-p", d + "/", "-e", d + "/error.log", "-c", d + "/nginx.conf"});
  if (!c) {
    std::fprintf(stderr, "nginx did not start: %s\n", c.message().c_str());
    return std::nullopt;
  }
  n.child = c.value();
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!accepts(n.port)) {
    if (Clock::now() > until || !n.child.running()) {
      std::fprintf(stderr, "nginx did not listen; see %s/error.log\n", d.c_str());
      n.child.kill();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return n;
}

// The node as GET /api/shop asks it: getblockchaininfo of a node in step
// with the chain, every call counted.
struct NodeResponder {
  std::shared_ptr<HttpServer> server;
  std::shared_ptr<std::atomic<long>> calls = std::make_shared<std::atomic<long>>(0);
  uint16_t port = 0;
};

NodeResponder start_node_responder() {
  NodeResponder n;
  auto r = std::make_shared<Router>();
  r->post("/", [calls = n.calls](ServerRequest& req) {
    ++*calls;
    const Json call = json_parse(req.read_body().bytes).value_or(Json::object());
    Json answer = Json::object();
    answer["result"] = Json{{"chain", "main"},
                            {"blocks", 3'400'000},
                            {"headers", 3'400'000},
                            {"bestblockhash", std::string(64, 'a')},
                            {"verificationprogress", 1}};
    answer["error"] = nullptr;
    answer["id"] = call.contains("id") ? call["id"] : Json(nullptr);
    return ServerResponse::json_text(HttpStatus::ok, json_write(answer));
  });
  HttpListener l = HttpListener::bind("127.0.0.1", 0);
  n.port = l.port();
  n.server = HttpServer::serve(std::move(l), r);
  return n;
}

// A data home whose node folder leads node_rpc to the responder; its files
// written an hour ago, as a running node's are.
void point_at_node(const fs::path& dir, uint16_t port) {
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "node");
  write_text(dir / "home" / "dorod-datadir.txt", (dir / "node").string() + "\n");
  write_text(dir / "node" / "dorod.conf", "server=1\nrpcport=" + std::to_string(port) + "\n");
  write_text(dir / "node" / ".cookie", "bench:bench-password");
  const auto settled = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& f : {dir / "home" / "dorod-datadir.txt", dir / "node" / "dorod.conf", dir / "node" / ".cookie"})
    fs::last_write_time(f, settled);
  ::setenv("QUORN_DOROD_HOME", (dir / "home").c_str(), 1);
}

// Microseconds per call of `fn` over `n` calls.
template <class F>
double micros_per(int n, F&& fn) {
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i) fn();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / n;
}

// A TCP connection to 127.0.0.1:port from `source` (any 127.x.y.z), or -1.
int connect_from(const char* source, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &local.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_text(int fd, const std::string& text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// One GET / on a fresh connection from 127.0.0.3: answered 200 within 2 s.
bool legit_get(uint16_t port) {
  const int fd = connect_from("127.0.0.3", port);
  if (fd < 0) return false;
  bool ok = send_text(fd, "GET / HTTP/1.1\r\nhost: 192.168.0.12:8790\r\nconnection: close\r\n\r\n");
  std::string got;
  const auto until = Clock::now() + std::chrono::seconds(2);
  while (ok && got.find("\r\n") == std::string::npos && Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok && got.starts_with("HTTP/1.1 200");
}

// One GET / on a kept-alive connection: answered 200 within 2 s. The
// connection is closed (and -1 left) when it ends without one.
bool kept_alive_get(int& fd) {
  if (fd < 0) return false;
  bool ok = send_text(fd, "GET / HTTP/1.1\r\nhost: 192.168.0.12:8790\r\n\r\n");
  std::string got;
  const auto until = Clock::now() + std::chrono::seconds(2);
  size_t want = std::string::npos;
  while (ok && Clock::now() < until && (want == std::string::npos || got.size() < want)) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[16 * 1024];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    const size_t head_end = got.find("\r\n\r\n");
    if (want != std::string::npos || head_end == std::string::npos) continue;
    std::string head = got.substr(0, head_end);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t length_at = head.find("content-length: ");
    if (length_at == std::string::npos) break;
    want = head_end + 4 + std::stoul(head.substr(length_at + 16));
  }
  ok = ok && got.starts_with("HTTP/1.1 200") && want != std::string::npos && got.size() >= want;
  if (!ok) {
    ::close(fd);
    fd = -1;
  }
  return ok;
}

struct Served {
  int fresh = 0;        // of 118 GETs each on a fresh connection
  int kept = 0;         // of 115 GETs from 5 phones on connections kept alive
  int kept_closed = 0;  // kept-alive connections that ended without an answer
};

// 600 sockets from `addresses` addresses, each trickling a POST body a byte
// a second, while 118 legitimate GETs are asked one after another on fresh
// connections, and 5 phones that were connected before them ask 23 each on
// their kept-alive connections (a new one after one ends): how many were
// answered.
Served served_beside_trickles(uint16_t port, int addresses) {
  Served out;
  std::vector<int> phones;
  for (int i = 0; i < 5; ++i) {
    int fd = connect_from(("127.0.0." + std::to_string(4 + i)).c_str(), port);
    if (fd >= 0) (void)kept_alive_get(fd);
    phones.push_back(fd);
  }
  std::vector<int> slow;
  for (int i = 0; i < 600; ++i) {
    const std::string source = "127.0.0." + std::to_string(10 + i % addresses);
    const int fd = connect_from(source.c_str(), port);
    if (fd < 0) continue;
    if (send_text(fd, "POST /upload HTTP/1.1\r\nhost: 192.168.0.12:8790\r\ncontent-length: 100000\r\n\r\na"))
      slow.push_back(fd);
    else
      ::close(fd);
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done.load()) {
      for (int fd : slow) (void)::send(fd, "b", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      for (int i = 0; i < 10 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(3));  // past the server's grace for a body
  for (int i = 0; i < 118; ++i)
    if (legit_get(port)) ++out.fresh;
  for (int round = 0; round < 23; ++round)
    for (size_t p = 0; p < phones.size(); ++p) {
      if (phones[p] < 0) phones[p] = connect_from(("127.0.0." + std::to_string(4 + p)).c_str(), port);
      if (kept_alive_get(phones[p]))
        ++out.kept;
      else
        ++out.kept_closed;
    }
  done = true;
  trickle.join();
  for (int fd : slow) ::close(fd);
  for (int fd : phones)
    if (fd >= 0) ::close(fd);
  return out;
}

// GET / and a POST /upload that reads its body, on the server facility
// with its own limits: what the shop server's routes stand on.
std::shared_ptr<HttpServer> serve_trickle_target(const std::string& page, uint16_t& port) {
  auto r = std::make_shared<Router>();
  r->get("/", [page](ServerRequest&) { return ServerResponse::text(HttpStatus::ok, page); });
  r->post("/upload", [](ServerRequest& req) {
    req.body_limit = 200'000;
    const BodyResult& b = req.read_body();
    return ServerResponse::text(b.ok() ? HttpStatus::ok : HttpStatus::bad_request, std::to_string(b.bytes.size()));
  });
  HttpListener l = HttpListener::bind("0.0.0.0", 0);
  port = l.port();
  return HttpServer::serve(std::move(l), r);
}

void trickle_table(const fs::path& dir, const std::string& page) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 4096) {
    lim.rlim_cur = std::min<rlim_t>(4096, lim.rlim_max);
    (void)::setrlimit(RLIMIT_NOFILE, &lim);
  }
  std::printf(
      "\nlegitimate GET / answered while 600 sockets trickle request bodies: 118 on fresh connections,\n"
      "115 from 5 phones on kept-alive ones (in brackets: their connections ended without an answer)\n");
  std::printf("%-12s %22s %22s\n", "server", "1 address", "20 addresses");
  const auto row = [](const char* name, const Served& one, const Served& twenty) {
    std::printf("%-12s %4d/118 %4d/115 (%2d) %4d/118 %4d/115 (%2d)\n", name, one.fresh, one.kept, one.kept_closed,
                twenty.fresh, twenty.kept, twenty.kept_closed);
  };
  uint16_t port = 0;
  auto ours = serve_trickle_target(page, port);
  const Served ours_one = served_beside_trickles(port, 1);
  const Served ours_twenty = served_beside_trickles(port, 20);
  ours->stop();
  row("shop server", ours_one, ours_twenty);
  if (auto nginx = start_nginx(dir / "nginx-trickle", page)) {
    const Served theirs_one = served_beside_trickles(nginx->port, 1);
    const Served theirs_twenty = served_beside_trickles(nginx->port, 20);
    row("nginx", theirs_one, theirs_twenty);
    nginx->child.terminate();
    if (!nginx->child.wait_for(std::chrono::seconds(5))) nginx->child.kill();
    (void)nginx->child.wait();
  } else {
    std::printf("nginx        not run (not installed or did not start)\n");
  }
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/qs-bench-shop-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  // nginx's workers may run as another user and must reach their page.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  ::setenv("QUORN_DOROD_HOME", (dir / "home").c_str(), 1);

  const std::string load_before = load_average();
  std::printf("load average before: %s (%u cores)\n", load_before.c_str(), std::thread::hardware_concurrency());

  // The program's route table, as its start makes it: every subsystem
  // installed, then every one's routes added.
  NodeResponder node = start_node_responder();
  point_at_node(dir / "public", node.port);
  for (const Subsystem& sub : program::program_subsystems())
    if (sub.install) sub.install();
  for (const Subsystem& sub : program::program_subsystems())
    if (sub.add_routes) sub.add_routes();
  ServerState state = empty_server_state();
  state.owner_token->set(std::string(64, 'a'));
  state.shop_profile->set(Json{{"name", "Bench Cafe"},
                               {"menu", Json::array({Json{{"name", "Latte"}, {"price", 4500}, {"stock", 20}},
                                                     Json{{"name", "Tea"}, {"price", 3000}}})}});

  // The router: built per sealed request, then one request through it.
  const Router router = build_router(state);
  const double build_us = micros_per(2'000, [&] { (void)build_router(state); });
  ServerRequest page_probe;
  page_probe.method = "GET";
  page_probe.target = "/";
  page_probe.headers.add("host", "127.0.0.1");
  page_probe.peer = PeerAddress{"127.0.0.1", 50000};
  const double dispatch_us = micros_per(20'000, [&] {
    ServerRequest req = page_probe;
    (void)serve_in_process(router, req);
  });
  std::printf("router: build %.2f us, one request in process %.2f us (%zu paths, %zu handlers)\n", build_us,
              dispatch_us, router.path_count(), router.handler_count());

  // The program's server: the page beside nginx's, and the shop's answer
  // beside the page, at each count of kept-alive connections. Loopback
  // connections come from the own computer, which has no per-address share,
  // so one address measures the server and not its shares.
  HttpListener listener = HttpListener::bind("127.0.0.1", 0);
  if (!listener.ok()) {
    std::fprintf(stderr, "bind: %s\n", listener.error_text().c_str());
    return 1;
  }
  const uint16_t port = listener.port();
  auto server =
      HttpServer::serve(std::move(listener), std::make_shared<Router>(build_router(state)), shop_server_limits());
  // The page as wrk gets it (the link-preview tags name the host it asked).
  const HttpResponse page_answer = http_send({.url = "http://127.0.0.1:" + std::to_string(port) + "/"});
  const std::string page = page_answer.body;
  if (page_answer.status != 200 || page.empty()) {
    std::fprintf(stderr, "the customer page did not answer (%ld)\n", page_answer.status);
    return 1;
  }
  if (!find_in_path("wrk")) {
    std::printf("shop server vs nginx: skipped, wrk is not installed (scripts/install-deps.sh)\n");
    trickle_table(dir, page);
    return 0;
  }
  ServerRequest probe = page_probe;
  probe.target = "/api/shop";
  const size_t shop_size = serve_in_process(router, probe).body.size();
  const int shop_calls = std::getenv("QS_BENCH_SHOP_CALLS") ? std::atoi(std::getenv("QS_BENCH_SHOP_CALLS")) : 20'000;
  const double shop_us = micros_per(shop_calls, [&] {
    ServerRequest req = probe;
    (void)serve_in_process(router, req);
  });
  std::printf("GET /api/shop in process %.2f us\n\n", shop_us);
  auto nginx = start_nginx(dir / "nginx", page);
  if (!nginx) std::printf("nginx not run (not installed or did not start)\n");

  // The most threads the process runs while the clients come.
  std::atomic<bool> sampling{true};
  std::atomic<int> most_threads{own_threads()};
  std::thread sampler([&] {
    while (sampling.load()) {
      const int now = own_threads();
      if (now > most_threads.load()) most_threads = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  std::printf("GET / (%zu bytes) beside nginx's, and GET /api/shop (%zu bytes) beside GET /, %ld requests each\n",
              page.size(), shop_size, kRequests);
  std::printf("%-6s %-12s %10s %9s %9s %6s %8s %9s %8s %7s\n", "conns", "server", "req/s", "p99 ms", "answers", "bad",
              "non-2xx", "sock err", "cpu us", "sw/req");
  struct Row {
    int connections;
    double page_ratio;
    double p99_ratio;
    double shop_ratio;
    double cpu_ratio;
  };
  std::vector<Row> rows;
  long rss_before = 0, rss_after = 0, errors = 0, node_calls = 0, shop_answers = 0;
  const auto per_answer = [](double seconds, const Figures& f) {
    return f.answers > 0 ? seconds * 1e6 / f.answers : 0;
  };
  const auto each_answer = [](double count, const Figures& f) { return f.answers > 0 ? count / f.answers : 0; };
  for (const int connections : {1, 16, kConnections, kManyConnections}) {
    (void)run_wrk(dir, port, kWarmRequests, page.size(), "/", connections);
    if (connections == kConnections) rss_before = rss_kib();
    double cpu = own_cpu_seconds();
    double switched = own_switches();
    Figures ours = run_wrk(dir, port, kRequests, page.size(), "/", connections);
    ours.cpu_us = per_answer(own_cpu_seconds() - cpu, ours);
    ours.switches = each_answer(own_switches() - switched, ours);
    if (connections == kConnections) rss_after = rss_kib();
    std::printf("%-6d ", connections);
    print("shop server", ours);
    Figures theirs;
    if (nginx) {
      (void)run_wrk(dir, nginx->port, kWarmRequests, page.size(), "/", connections);
      cpu = tree_cpu_seconds(nginx->child.pid());
      switched = tree_switches(nginx->child.pid());
      theirs = run_wrk(dir, nginx->port, kRequests, page.size(), "/", connections);
      theirs.cpu_us = per_answer(tree_cpu_seconds(nginx->child.pid()) - cpu, theirs);
      theirs.switches = each_answer(tree_switches(nginx->child.pid()) - switched, theirs);
      std::printf("%-6d ", connections);
      print("nginx", theirs);
    }
    (void)run_wrk(dir, port, kWarmRequests, shop_size, "/api/shop", connections);
    const long calls_before = node.calls->load();
    cpu = own_cpu_seconds();
    switched = own_switches();
    Figures shop = run_wrk(dir, port, kRequests, shop_size, "/api/shop", connections);
    shop.cpu_us = per_answer(own_cpu_seconds() - cpu, shop);
    shop.switches = each_answer(own_switches() - switched, shop);
    node_calls += node.calls->load() - calls_before;
    shop_answers += shop.answers;
    std::printf("%-6d ", connections);
    print("/api/shop", shop);
    errors += ours.bad + ours.non_2xx + ours.socket_errors + shop.bad + shop.non_2xx + shop.socket_errors;
    rows.push_back({connections, theirs.rps > 0 ? ours.rps / theirs.rps : 0,
                    theirs.p99_ms > 0 ? ours.p99_ms / theirs.p99_ms : 0, ours.rps > 0 ? shop.rps / ours.rps : 0,
                    theirs.cpu_us > 0 ? ours.cpu_us / theirs.cpu_us : 0});
  }
  sampling = false;
  sampler.join();
  if (nginx) {
    nginx->child.terminate();
    if (!nginx->child.wait_for(std::chrono::seconds(5))) nginx->child.kill();
    (void)nginx->child.wait();
  }
  const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
  std::printf("\n%-6s %30s %30s %30s %30s\n", "conns", "GET / to nginx's", "p99 to nginx's", "/api/shop to GET /",
              "CPU per GET / to nginx's");
  for (const Row& r : rows) {
    const double page_aim = r.connections > kConnections ? 0.90 : 1.00;
    char p99[64] = "";
    if (r.connections == kConnections)
      std::snprintf(p99, sizeof p99, "%.2f (aim <= 1.00: %s)", r.p99_ratio, verdict(r.p99_ratio <= 1.0));
    else
      std::snprintf(p99, sizeof p99, "%.2f", r.p99_ratio);
    std::printf("%-6d %6.2f (aim >= %.2f: %-7s) %30s %6.2f (aim >= 0.50: %-7s) %6.2f (aim <= 1.30: %-7s)\n",
                r.connections, r.page_ratio, page_aim, verdict(r.page_ratio >= page_aim), p99, r.shop_ratio,
                verdict(r.shop_ratio >= 0.5), r.cpu_ratio, verdict(r.cpu_ratio > 0 && r.cpu_ratio <= 1.3));
  }
  // The lanes (one a core, at most 16), the workers and the WebSocket
  // sessions the server's limits allow, and the runtime's and the program's
  // own few beside them.
  const HttpServerLimits limits = shop_server_limits();
  const int thread_bound = static_cast<int>(16 + limits.workers + limits.websocket_sessions) + 64;
  std::printf("threads: at most %d during the runs (aim under the fixed bound %d: %s)\n", most_threads.load(),
              thread_bound, verdict(most_threads.load() < thread_bound));
  std::printf("shop server errors %ld (aim 0: %s); %ld node calls for %ld answers of /api/shop\n", errors,
              verdict(errors == 0), node_calls, shop_answers);
  const long grown = rss_after - rss_before;
  std::printf(
      "shop server memory at %d connections: %ld KiB after warm-up, %ld KiB after the run (%+ld KiB; aim "
      "<= +%ld KiB: %s)\n",
      kConnections, rss_before, rss_after, grown, kFlatKib, verdict(grown <= kFlatKib));
  server->stop();
  node.server->stop();
  std::printf("load average after: %s\n", load_average().c_str());

  trickle_table(dir, page);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
