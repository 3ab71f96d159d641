// The program's shop server under load, side by side with nginx in the
// same run.
//
// The program runs as its owner runs it: its binary, started without a
// display (its headless shell) on a data home of its own in shop mode that
// names the simulated node, a fresh profile; it binds its shop port as
// ever, in a network namespace of the bench's own. nginx serves the bytes
// the program answered for its customer page (GET /). Both are loaded on
// loopback by `wrk` (8 threads, kept-alive connections, a bounded request
// count) placed on processors of its own, the servers on the other half.
// At 1, 16, 64 and 256 connections, in rounds whose first server changes
// each round: requests per second, the 99th percentile latency, failed or
// wrong answers, the CPU time and the context switches per request of
// each server, for the page, nginx's page and the public GET /api/shop,
// whose readiness comes from the node. Then each ratio's median over the
// rounds and their spread beside their aims, each said met or not (the
// page at least nginx's rate up to 64 connections and 0.9 of it at 256,
// its 99th percentile at 64 no longer than nginx's, its CPU per request at
// most 1.3 times nginx's; the shop's answer at least half the page's), the
// node calls it took, the most threads the program ran at each count of
// connections (its lanes and workers among them, by their names) and during
// all the runs against a fixed bound, its memory before and after its
// 64-connection rounds (aim: flat), the machine's load before and after.
// With QS_BENCH_LAST_PROGRAM naming a build of the last tree's program (the
// commit before), that program's rounds follow, beside nginx again, and
// its figures are printed under this tree's.
// Last, the legitimate GETs answered while 600 sockets trickle request
// bodies (one byte a second each), from one address and from 20 (30 each),
// on fresh connections and from phones on connections kept alive, on the
// server facility with its own limits beside nginx under the same sockets
// (aim: every one answered, as nginx).
// Not part of `make test`.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "net/http_client.h"
#include "net/http_server.h"
#include "net/router.h"
#include "platform/process.h"
#include "shop_server/server_start.h"
#include "support/sim_node.h"

namespace {

namespace fs = std::filesystem;
using namespace qs;
using namespace qs::shop_server;
using Clock = std::chrono::steady_clock;

constexpr int kConnections = 64;
constexpr int kManyConnections = 256;
constexpr int kThreads = 8;
constexpr int kRounds = 5;
// The program serves its shop where phones find it.
constexpr uint16_t kShopPort = kShopServerPort;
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

// CPU seconds of a process, with its children now alive when `children`
// (nginx's master and workers), from /proc.
double tree_cpu_seconds(pid_t root, bool children) {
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
    if (pid != root && (!children || ppid != root)) continue;
    std::string skip;
    for (int i = 0; i < 9; ++i) rest >> skip;  // pgrp .. cmajflt
    unsigned long utime = 0, stime = 0;
    rest >> utime >> stime;
    total += static_cast<double>(utime + stime) / tick;
  }
  return total;
}

// A number from /proc/<pid>/status ("VmRSS:", "Threads:"), -1 when gone.
long status_number(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const size_t len = std::strlen(key);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, len, key) == 0) return std::strtol(line.c_str() + len, nullptr, 10);
  return -1;
}

// Context switches of a process's threads, with its children now alive
// when `children` (nginx's master and its single-threaded workers), from
// each thread's /proc/<pid>/task/<tid>/status: a process's own status
// counts its first thread alone.
double tree_switches(pid_t root, bool children) {
  double total = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const long pid = std::atol(name.c_str());
    if (pid != root && (!children || status_number(static_cast<pid_t>(pid), "PPid:") != root)) continue;
    std::error_code task_ec;
    for (const auto& task : fs::directory_iterator(entry.path() / "task", task_ec)) {
      std::ifstream in(task.path() / "status");
      for (std::string line; std::getline(in, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
          total += std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    }
  }
  return total;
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
  fs::permissions(www, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  fs::permissions(www / "index.html",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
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

// A user and network namespace of the bench's own, its loopback up: the
// program binds its shop port as it does for a user, and no other program
// on this computer holds that port or shares the loopback's load. False
// when the kernel refuses one; the bench then runs on the shared loopback.
bool enter_private_loopback() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  if (uid == 0) {
    // Every user as outside, so that nginx's workers still become its
    // unprivileged user.
    write_text("/proc/self/uid_map", "0 0 4294967295\n");
    write_text("/proc/self/gid_map", "0 0 4294967295\n");
  } else {
    write_text("/proc/self/setgroups", "deny");
    write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n");
    write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq lo{};
  std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &lo) == 0;
  lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP | IFF_RUNNING);
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &lo) == 0;
  if (fd >= 0) ::close(fd);
  return up;
}

// The processors this process may run on, split in two halves: the servers
// on the first, the client on the second, so that neither takes the
// other's time. One set for both when fewer than four.
struct Placement {
  cpu_set_t servers;
  cpu_set_t client;
  int server_count = 0;
  int client_count = 0;
};

Placement split_processors() {
  Placement p;
  cpu_set_t all;
  CPU_ZERO(&all);
  CPU_ZERO(&p.servers);
  CPU_ZERO(&p.client);
  (void)::sched_getaffinity(0, sizeof all, &all);
  const int n = CPU_COUNT(&all);
  int seen = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && seen < n; ++cpu) {
    if (!CPU_ISSET(cpu, &all)) continue;
    if (n < 4 || seen < n / 2) CPU_SET(cpu, &p.servers);
    if (n < 4 || seen >= n / 2) CPU_SET(cpu, &p.client);
    ++seen;
  }
  p.server_count = CPU_COUNT(&p.servers);
  p.client_count = CPU_COUNT(&p.client);
  return p;
}

std::string cpu_list(const cpu_set_t& set) {
  std::string out;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) out += (out.empty() ? "" : ",") + std::to_string(cpu);
  return out;
}

// Children started from here on run where `set` says.
void place_children(const cpu_set_t& set) { (void)::sched_setaffinity(0, sizeof set, &set); }

// The program as its owner starts it: its binary, no display (so its
// headless shell), a data home of its own in shop mode that names the
// simulated node's folder, a fresh profile.
struct Program {
  Child child;
  fs::path home;
};

std::optional<Program> start_program(const std::string& binary, const fs::path& dir, const fs::path& node_dir) {
  Program p;
  p.home = dir / "program-home";
  const fs::path profile = dir / "program-profile";
  fs::create_directories(p.home);
  fs::create_directories(profile);
  write_text(p.home / "dorod-datadir.txt", node_dir.string() + "\n");
  write_text(p.home / "mode.json", R"({"mode": "shop"})");
  write_text(p.home / "shop.json",
             json_write(Json{{"name", "Bench Cafe"},
                             {"menu", Json::array({Json{{"name", "Latte"}, {"price", 4500}, {"stock", 20}},
                                                   Json{{"name", "Tea"}, {"price", 3000}}})}}));
  ::setenv("QUORN_DOROD_HOME", p.home.c_str(), 1);
  ::setenv("HOME", profile.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (profile / ".config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (profile / ".cache").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (profile / ".local" / "share").c_str(), 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  SpawnOptions o;
  o.err = ChildOutput::Capture;
  auto c = spawn_process(binary, {}, o);
  if (!c) {
    std::fprintf(stderr, "the program did not start: %s\n", c.message().c_str());
    return std::nullopt;
  }
  p.child = c.value();
  return p;
}

// GET `path` of the program's shop port; status 0 when nothing answered.
HttpResponse shop_get(const std::string& path) {
  return http_send({.url = "http://127.0.0.1:" + std::to_string(kShopPort) + path,
                    .timeout = std::chrono::milliseconds(5000),
                    .connect_timeout = std::chrono::milliseconds(1000)});
}

// How many calls of `method` the simulated node received so far.
long node_calls_of(qs::test::SimNode& node, const std::string& method) {
  const auto calls = json_parse(node.result("sim_calls"));
  long n = 0;
  if (calls && calls->is_array())
    for (const Json& m : *calls)
      if (m == method) ++n;
  return n;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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

// The threads of a process, and of them the shop server's lanes and
// workers by their names, from /proc/<pid>/task/<tid>/comm.
struct ThreadCount {
  long all = 0;
  long lanes = 0;
  long workers = 0;
};

ThreadCount thread_count(pid_t pid) {
  ThreadCount n;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    std::getline(in, name);
    ++n.all;
    if (name == "qs-lane") ++n.lanes;
    if (name == "qs-worker") ++n.workers;
  }
  return n;
}

// One count of connections: each round's ratios to nginx, and the
// program's threads.
struct Level {
  int connections = 0;
  std::vector<double> page, p99, shop, cpu;  // one ratio a round
  long most_threads = 0;                     // sampled while its rounds ran
  ThreadCount after;                         // once they ended
};

// One program's rounds at every count of connections beside nginx.
struct ProgramRun {
  std::vector<Level> levels;
  long most_threads = 0;
  long errors = 0;
  long node_calls = 0;
  long shop_answers = 0;
  long rss_before = 0;
  long rss_after = 0;
  std::string said;  // its standard error, read once it stopped
};

// A program started and answering its customer page and /api/shop.
struct Started {
  Program program;
  std::string page;
  size_t shop_size = 0;
};

void stop_program(Program& p) {
  p.child.terminate();
  if (!p.child.wait_for(std::chrono::seconds(30))) p.child.kill();
  (void)p.child.wait();
}

std::optional<Started> start_answering(const std::string& binary, const fs::path& dir, const fs::path& node_dir) {
  std::optional<Program> program = start_program(binary, dir, node_dir);
  if (!program) return std::nullopt;
  HttpResponse page_answer;
  for (const auto until = Clock::now() + std::chrono::seconds(60); Clock::now() < until;) {
    page_answer = shop_get("/");
    if (page_answer.status == 200 || !program->child.running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (page_answer.status != 200 || page_answer.body.empty()) {
    std::fprintf(stderr, "%s: the customer page did not answer (%ld); it said:\n%s\n", binary.c_str(),
                 page_answer.status, program->child.captured_err(std::chrono::seconds(1)).c_str());
    stop_program(*program);
    return std::nullopt;
  }
  HttpResponse shop_answer;
  for (const auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until;) {
    shop_answer = shop_get("/api/shop");
    if (shop_answer.status == 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (shop_answer.status != 200) {
    std::fprintf(stderr, "%s: /api/shop did not answer (%ld)\n", binary.c_str(), shop_answer.status);
    stop_program(*program);
    return std::nullopt;
  }
  return Started{std::move(*program), page_answer.body, shop_answer.body.size()};
}

// The rounds of a started program at 1, 16, 64 and 256 connections, the
// first server changing each round, each run's figures printed under `who`.
ProgramRun run_rounds(Started& started, const std::optional<Nginx>& nginx, const fs::path& dir, qs::test::SimNode& node,
                      const char* who) {
  ProgramRun run;
  const pid_t program_pid = started.program.child.pid();
  const std::string& page = started.page;
  const size_t shop_size = started.shop_size;
  // The most threads the program runs while the clients come, overall and
  // at the count of connections under way.
  std::atomic<bool> sampling{true};
  std::atomic<long> most_threads{status_number(program_pid, "Threads:")};
  std::atomic<long> level_threads{0};
  std::thread sampler([&] {
    while (sampling.load()) {
      const long now = status_number(program_pid, "Threads:");
      if (now > most_threads.load()) most_threads = now;
      if (now > level_threads.load()) level_threads = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const auto per_answer = [](double seconds, const Figures& f) {
    return f.answers > 0 ? seconds * 1e6 / f.answers : 0;
  };
  const auto each_answer = [](double count, const Figures& f) { return f.answers > 0 ? count / f.answers : 0; };
  // One measured run against the program (its own process alone, not its
  // children) or against nginx (its master and workers).
  const auto measured = [&](bool ours, const std::string& path, size_t size, int connections) {
    const pid_t pid = ours ? program_pid : nginx->child.pid();
    const uint16_t port = ours ? kShopPort : nginx->port;
    const double cpu = tree_cpu_seconds(pid, !ours);
    const double switched = tree_switches(pid, !ours);
    Figures f = run_wrk(dir, port, kRequests, size, path, connections);
    f.cpu_us = per_answer(tree_cpu_seconds(pid, !ours) - cpu, f);
    f.switches = each_answer(tree_switches(pid, !ours) - switched, f);
    return f;
  };
  const long node_calls_at_start = node_calls_of(node, "getblockchaininfo");
  for (const int connections : {1, 16, kConnections, kManyConnections}) {
    Level level;
    level.connections = connections;
    level_threads = status_number(program_pid, "Threads:");
    (void)run_wrk(dir, kShopPort, kWarmRequests, page.size(), "/", connections);
    (void)run_wrk(dir, kShopPort, kWarmRequests, shop_size, "/api/shop", connections);
    if (nginx) (void)run_wrk(dir, nginx->port, kWarmRequests, page.size(), "/", connections);
    if (connections == kConnections) run.rss_before = status_number(program_pid, "VmRSS:");
    for (int round = 0; round < kRounds; ++round) {
      Figures ours, theirs;
      const bool ours_first = round % 2 == 0 || !nginx;
      if (ours_first) ours = measured(true, "/", page.size(), connections);
      if (nginx) theirs = measured(false, "/", page.size(), connections);
      if (!ours_first) ours = measured(true, "/", page.size(), connections);
      Figures shop = measured(true, "/api/shop", shop_size, connections);
      run.shop_answers += shop.answers;
      for (const auto& [name, f] :
           {std::pair<const char*, const Figures&>{who, ours}, {"nginx", theirs}, {"/api/shop", shop}}) {
        if (!f.ran) continue;
        std::printf("%-6d %-5d ", connections, round + 1);
        print(name, f);
      }
      run.errors += ours.bad + ours.non_2xx + ours.socket_errors + shop.bad + shop.non_2xx + shop.socket_errors;
      if (!ours.ran || !shop.ran) ++run.errors;
      if (theirs.rps > 0) level.page.push_back(ours.rps / theirs.rps);
      if (theirs.p99_ms > 0) level.p99.push_back(ours.p99_ms / theirs.p99_ms);
      if (ours.rps > 0) level.shop.push_back(shop.rps / ours.rps);
      if (theirs.cpu_us > 0) level.cpu.push_back(ours.cpu_us / theirs.cpu_us);
    }
    if (connections == kConnections) run.rss_after = status_number(program_pid, "VmRSS:");
    level.most_threads = level_threads.load();
    level.after = thread_count(program_pid);
    run.levels.push_back(std::move(level));
  }
  run.node_calls = node_calls_of(node, "getblockchaininfo") - node_calls_at_start;
  sampling = false;
  sampler.join();
  run.most_threads = most_threads.load();
  run.said = started.program.child.captured_err(std::chrono::seconds(1));
  stop_program(started.program);
  return run;
}

}  // namespace

int main() {
  // Before any thread starts: a namespace is entered single-threaded.
  const bool private_loopback = enter_private_loopback();
  char tmpl[] = "/tmp/qs-bench-shop-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  // nginx's workers may run as another user and must reach their page.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);

  const Placement place = split_processors();
  const std::string load_before = load_average();
  std::printf("load average before: %s (%u cores)\n", load_before.c_str(), std::thread::hardware_concurrency());
  std::printf("loopback: %s; servers on processors %s, the client (wrk, %d threads) on %s\n",
              private_loopback ? "the bench's own network namespace" : "the computer's (no namespace could be made)",
              cpu_list(place.servers).c_str(), kThreads, cpu_list(place.client).c_str());
  // The last tree's program (a build of the commit before this one), run
  // the same way after this tree's, beside nginx again.
  const char* last_program = std::getenv("QS_BENCH_LAST_PROGRAM");
  if (last_program && !*last_program) last_program = nullptr;
  if (!find_in_path("wrk")) {
    std::printf("shop server vs nginx: skipped, wrk is not installed (scripts/install-deps.sh)\n");
    return 0;
  }
  if (!private_loopback && accepts(kShopPort)) {
    std::printf("shop server vs nginx: skipped, port %u is taken on this computer's loopback\n", kShopPort);
    return 0;
  }

  // The node double and the program, each started as its own process.
  place_children(place.servers);
  qs::test::SimNodeOptions node_options;
  node_options.chain = "main";
  qs::test::SimNode node(node_options);
  if (!node.start()) {
    std::fprintf(stderr, "the simulated node did not start: %s\n", node.last_error().c_str());
    return 1;
  }
  std::optional<Started> started = start_answering(QS_PROGRAM, dir, node.datadir());
  if (!started) return 1;
  // The bytes the program served, for nginx to serve.
  const std::string page = started->page;
  auto nginx = start_nginx(dir / "nginx", page);
  if (!nginx) std::printf("nginx not run (not installed or did not start)\n");
  place_children(place.client);

  std::printf(
      "GET / (%zu bytes) beside nginx serving the same bytes, and GET /api/shop (%zu bytes) beside GET /;\n"
      "%ld requests a run, %d rounds a count of connections, the first server changing each round\n",
      page.size(), started->shop_size, kRequests, kRounds);
  std::printf("%-6s %-5s %-12s %10s %9s %9s %6s %8s %9s %8s %7s\n", "conns", "round", "server", "req/s", "p99 ms",
              "answers", "bad", "non-2xx", "sock err", "cpu us", "sw/req");
  const ProgramRun ours = run_rounds(*started, nginx, dir, node, "shop server");
  std::optional<ProgramRun> last;
  if (last_program) {
    place_children(place.servers);
    std::optional<Started> last_started = start_answering(last_program, dir / "last-tree", node.datadir());
    place_children(place.client);
    if (last_started) last = run_rounds(*last_started, nginx, dir, node, "last tree");
  }
  if (nginx) {
    nginx->child.terminate();
    if (!nginx->child.wait_for(std::chrono::seconds(5))) nginx->child.kill();
    (void)nginx->child.wait();
  }
  node.stop();

  const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
  // The median of the rounds' ratios, and their spread.
  const auto spread = [](const std::vector<double>& v, char* out, size_t size) {
    if (v.empty()) {
      std::snprintf(out, size, "%s", "-");
      return 0.0;
    }
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    const double m = median(v);
    std::snprintf(out, size, "%.2f (%.2f-%.2f)", m, *lo, *hi);
    return m;
  };
  std::printf(
      "\nratios: the median of the rounds (their spread); threads: the most while the rounds ran (of them\n"
      "the lanes and the workers once they ended, by their names: 0 where a program names none); under\n"
      "each count, the last tree's figures\n");
  std::printf("%-6s %-10s %-44s %-40s %-40s %-40s %s\n", "conns", "tree", "GET / to nginx's", "p99 to nginx's",
              "/api/shop to GET /", "CPU per GET / to nginx's", "threads (lanes, workers)");
  const auto level_row = [&](const Level& r, const char* tree) {
    const double page_aim = r.connections > kConnections ? 0.90 : 1.00;
    char page_text[48], p99_text[48], shop_text[48], cpu_text[48];
    const double page_ratio = spread(r.page, page_text, sizeof page_text);
    const double p99_ratio = spread(r.p99, p99_text, sizeof p99_text);
    const double shop_ratio = spread(r.shop, shop_text, sizeof shop_text);
    const double cpu_ratio = spread(r.cpu, cpu_text, sizeof cpu_text);
    char p99[64];
    if (r.connections == kConnections)
      std::snprintf(p99, sizeof p99, "%s <= 1.00: %s", p99_text, verdict(p99_ratio > 0 && p99_ratio <= 1.0));
    else
      std::snprintf(p99, sizeof p99, "%s", p99_text);
    char page_col[80], shop_col[80], cpu_col[80], threads_col[48];
    std::snprintf(page_col, sizeof page_col, "%s >= %.2f: %s", page_text, page_aim,
                  verdict(page_ratio > 0 && page_ratio >= page_aim));
    std::snprintf(shop_col, sizeof shop_col, "%s >= 0.50: %s", shop_text, verdict(shop_ratio >= 0.5));
    std::snprintf(cpu_col, sizeof cpu_col, "%s <= 1.30: %s", cpu_text, verdict(cpu_ratio > 0 && cpu_ratio <= 1.3));
    std::snprintf(threads_col, sizeof threads_col, "%ld (%ld, %ld)", r.most_threads, r.after.lanes, r.after.workers);
    std::printf("%-6d %-10s %-44s %-40s %-40s %-40s %s\n", r.connections, tree, page_col, p99, shop_col, cpu_col,
                threads_col);
  };
  for (size_t i = 0; i < ours.levels.size(); ++i) {
    level_row(ours.levels[i], "this");
    if (last && i < last->levels.size()) level_row(last->levels[i], "last");
  }
  if (!last_program)
    std::printf("the last tree: not run (QS_BENCH_LAST_PROGRAM names no build of its program)\n");
  else if (!last)
    std::printf("the last tree: its program %s did not answer\n", last_program);
  // The lanes (one a core, at most 16), the workers and the WebSocket
  // sessions the server's limits allow, and the runtime's and the program's
  // own few beside them.
  const HttpServerLimits limits = shop_server_limits();
  const long thread_bound = static_cast<long>(16 + limits.workers + limits.websocket_sessions) + 64;
  for (const auto& [tree, run] :
       {std::pair<const char*, const ProgramRun*>{"this tree", &ours}, {"last tree", last ? &*last : nullptr}}) {
    if (!run) continue;
    std::printf("%s: program threads at most %ld during the runs (aim under the fixed bound %ld: %s)\n", tree,
                run->most_threads, thread_bound, verdict(run->most_threads < thread_bound));
    std::printf("%s: shop server errors %ld (aim 0: %s); %ld node calls for %ld answers of /api/shop\n", tree,
                run->errors, verdict(run->errors == 0), run->node_calls, run->shop_answers);
    if (run->errors > 0) std::printf("the program said:\n%s\n", run->said.c_str());
    const long grown = run->rss_after - run->rss_before;
    std::printf(
        "%s: program memory at %d connections: %ld KiB after warm-up, %ld KiB after its rounds (%+ld KiB; aim "
        "<= +%ld KiB: %s)\n",
        tree, kConnections, run->rss_before, run->rss_after, grown, kFlatKib, verdict(grown <= kFlatKib));
  }
  std::printf("load average after: %s\n", load_average().c_str());

  place_children(place.servers);
  trickle_table(dir, page);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
