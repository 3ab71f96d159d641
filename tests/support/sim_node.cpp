/*
 * Runs helper server programs as child processes for tests and talks to them over loopback HTTP. A
 * port is drawn and claimed, a configuration file is written, the child is forked with its output
 * going to files, and the node is polled with JSON-RPC calls until it answers. SimNode and
 * SimService both build on SimProcess, which owns the child's process number and reaps it. The
 * node's calls go through one plain socket client that reports failure as status 0 instead of
 * throwing. Port claims and the random generator are shared by the whole process, so a drawn port
 * stays reserved after its socket is closed.
 */
#include "support/sim_node.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>

// POSIX leaves the declaration of this variable to the program; spawn() copies the environment
// from it.
extern char** environ;

namespace qs::test {

namespace {

using Clock = std::chrono::steady_clock;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Seconds since t on the steady clock, so a change of the system time cannot shorten or stretch a
// wait.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Packs three bytes into 24 bits and writes them as four 6-bit digits. "a:b" is 0x613a62, which
// splits into 24, 19, 41, 34 and gives "YTpi".
std::string base64(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  // One or two bytes left over are padded to four characters: "a" gives "YQ==", "a:" gives "YTo=".
  // With nothing left over, neither branch runs.
  if (i + 1 == in.size()) {
    unsigned v = (unsigned char)in[i] << 16;
    out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}

// The casts to unsigned char matter because isspace is undefined for negative values. A string of
// white space alone comes back empty.
std::string trim(std::string s) {
  while (!s.empty() && std::isspace((unsigned char)s.back())) s.pop_back();
  size_t b = 0;
  while (b < s.size() && std::isspace((unsigned char)s[b])) ++b;
  return s.substr(b);
}

std::string random_hex(size_t bytes) {
  std::ifstream in("/dev/urandom", std::ios::binary);
  std::string out;
  static const char* h = "0123456789abcdef";
  for (size_t i = 0; i < bytes; ++i) {
    unsigned char c = static_cast<unsigned char>(in.get());
    out += h[c >> 4];
    out += h[c & 15];
  }
  return out;
}

// True when some process holds a lock on the file (the node's ".lock").
bool file_locked(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
  // A file that cannot be opened, such as one that does not exist yet, counts as not locked.
  if (fd < 0) return false;
  // The zeroed fields are needed: l_pid must be 0 for this kind of lock query, and start and
  // length 0 cover the whole file.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // This only asks and takes no lock. The kernel sets l_type to F_UNLCK when a write lock would be
  // possible, and otherwise describes the lock in the way; asking for a write lock finds readers'
  // locks as well.
  bool locked = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

}  // namespace

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path sim_support_dir() {
  // The environment variable wins over the macro of the same name, which was fixed when the tests
  // were built.
  if (const char* d = std::getenv("QS_SOURCE_DIR")) return fs::path(d) / "tests" / "support";
  return fs::path(QS_SOURCE_DIR) / "tests" / "support";
}

namespace {
// A socket bound to `port` on 127.0.0.1 (0: one the kernel picks), and the
// port it got; {-1, 0} when that port is taken.
std::pair<int, int> bind_loopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {-1, 0};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  socklen_t len = sizeof a;
  // getsockname overwrites the address, so for port 0 the result holds the port the kernel chose.
  // The socket is not set listening here.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    return {fd, ntohs(a.sin_port)};
  ::close(fd);
  return {-1, 0};
}

// The lowest port the kernel hands out by itself, for outgoing connections
// and for servers that bind port 0.
int ephemeral_floor() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  // Just the first of the file's two numbers is read. If that fails, Linux's usual lower bound
  // stands in.
  return range >> low ? low : 32768;
}

}  // namespace

fs::path loopback_port_claim_file(int port) {
  // Being static, the folder is made once per process. The result of mkdir is ignored because an
  // earlier run has often made the folder already; the user number in the name keeps users apart.
  static const fs::path dir = [] {
    // One folder for the machine's test runs, whatever TMPDIR each sets.
    const fs::path d = "/tmp/qs-test-ports-" + std::to_string(::getuid());
    ::mkdir(d.c_str(), 0700);
    return d;
  }();
  return dir / std::to_string(port);
}

namespace {
// Whether this process now holds `port` against every other test process of
// the machine: a lock on a file named for it, kept until the process ends
// (the system drops the lock of one that died). A port drawn here is often
// closed again before its server binds it, or freed for a moment while its
// node restarts; without the claim a test beside it could draw it then, and
// one program would talk to another test's node.
bool claim_port(int port) {
  const fs::path file = loopback_port_claim_file(port);
  // O_CLOEXEC keeps the claim out of the programs started later, so a child that outlives this
  // process does not hold the port.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // no claims to be had here: the bind alone decides
  // A flock lock belongs to one opening of the file, so a second claim of the same port fails even
  // within this process. LOCK_NB makes a taken port fail at once instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;  // the descriptor stays open: it is the claim
}

// A socket bound to an unused port on 127.0.0.1 (-1 when none), and the port.
// Ports are drawn at random from below the kernel's own range: a port handed
// to a test server is then never the local end of some connection or the
// pick of a server binding port 0 in a test running beside it, and a port
// claimed is drawn by no other test process until this one ends.
std::pair<int, int> bind_loopback_port() {
  constexpr int kLowest = 10000;
  const int floor = ephemeral_floor();
  // Random drawing needs at least 2000 ports below the kernel's range. With a floor of 32768 the
  // choice is 10000 to 32767; with a floor of 11000 it is skipped and the kernel picks.
  if (floor - kLowest >= 2000) {
    static std::mt19937 draw{std::random_device{}()};
    // The generator is shared by all threads and is not safe to call from two at once, so each
    // draw is made under this lock.
    static std::mutex draw_lock;
    std::uniform_int_distribution<int> pick(kLowest, floor - 1);
    for (int attempt = 0; attempt < 64; ++attempt) {
      int port = 0;
      {
        std::lock_guard hold(draw_lock);
        port = pick(draw);
      }
      // Binding comes before claiming because a claim lasts until the process ends: claiming first
      // would use up ports that some other program already occupies.
      auto bound = bind_loopback(static_cast<uint16_t>(port));
      if (bound.first < 0) continue;
      if (claim_port(port)) return bound;
      ::close(bound.first);
    }
  }
  // The last resort after 64 failed draws, or when the range is too small. A port from here
  // carries no claim.
  return bind_loopback(0);
}
}  // namespace

int free_loopback_port() {
  const auto [fd, port] = bind_loopback_port();
  // The socket is closed so that the caller's server can bind the port; a claim made for it stays.
  // The port is 0 when none could be bound.
  if (fd >= 0) ::close(fd);
  return port;
}

// The descriptor is kept open, unlike in free_loopback_port(), because the bound socket is what
// keeps others off the port.
ClosedLoopbackPort::ClosedLoopbackPort() { std::tie(fd_, port_) = bind_loopback_port(); }

ClosedLoopbackPort::~ClosedLoopbackPort() {
  if (fd_ >= 0) ::close(fd_);
}

fs::path sim_bin_dir() {
  static TempDir dir("qs-sim-bin");
  // Later calls find the links already there; the error goes into ec and is ignored, so calling
  // again is harmless.
  std::error_code ec;
  fs::create_symlink(sim_support_dir() / "ravend-sim", dir.path() / "ravend", ec);
  fs::create_symlink(sim_support_dir() / "ipfs-sim", dir.path() / "ipfs", ec);
  return dir.path();
}

// ---------------------------------------------------------------- SimProcess

SimProcess::~SimProcess() { terminate(5); }

// True means that the fork worked, not that the program runs: a failed execve shows up later as
// exit status 127. An earlier child must have ended and been reaped first, since its process
// number is overwritten.
bool SimProcess::spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                       const fs::path& out_dir, std::string* error) {
  // The counter covers the whole process, so a restart or a second child in the same folder writes
  // to new files and earlier output stays readable.
  static std::atomic<int> counter{0};
  int serial = ++counter;
  out_ = out_dir / ("out-" + std::to_string(serial) + ".txt");
  err_ = out_dir / ("err-" + std::to_string(serial) + ".txt");
  status_ = -1;
  // Everything the child needs is built before fork: only async-signal-safe
  // calls happen in between fork and exec.
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    // Inherited entries that are about to be set again are left out, since a name listed twice
    // would leave it to the reader which value counts.
    if (eq != std::string::npos && (env.count(kv.substr(0, eq)) || kv.compare(0, eq, "PYTHONDONTWRITEBYTECODE") == 0))
      continue;
    envs.push_back(kv);
  }
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  // The doubles run from the source tree: keep it free of byte-code caches.
  if (!env.count("PYTHONDONTWRITEBYTECODE")) envs.push_back("PYTHONDONTWRITEBYTECODE=1");
  // These arrays point into the strings of argv and envs, so neither may change from here until
  // the fork.
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || err < 0 || devnull < 0) {
    if (error) *error = std::strerror(errno);
    for (int fd : {out, err, devnull})
      if (fd >= 0) ::close(fd);
    return false;
  }
  pid_t pid = ::fork();
  // The child gets its own session, away from the terminal's signals. dup2 clears the
  // close-on-exec flag on 0, 1 and 2, so those survive the exec while the originals close. _exit
  // skips the exit handlers and buffered output copied from the parent.
  if (pid == 0) {
    ::setsid();
    ::dup2(devnull, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(cargv[0], cargv.data(), cenv.data());
    ::_exit(127);
  }
  // The close calls below may change errno, so the fork's error is kept first.
  int saved = errno;
  ::close(out);
  ::close(err);
  ::close(devnull);
  if (pid < 0) {
    if (error) *error = std::strerror(saved);
    return false;
  }
  pid_ = pid;
  return true;
}

bool SimProcess::running() {
  if (pid_ <= 0) return false;
  int st = 0;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == 0) return true;
  // Exit code 3 is stored as 3, and death by SIGKILL (9) as 137. If waitpid fails, the old status
  // stays.
  if (r == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  // Once reaped, the number may be given to another process, so it is forgotten here and
  // terminate() cannot signal a stranger.
  pid_ = -1;
  return false;
}

// The child is checked before the clock, so even a time-out of 0 notices one that has ended. With
// no child left it returns the stored status at once, which is -1 if none was ever started.
int SimProcess::wait_exit(double timeout_seconds) {
  auto t0 = Clock::now();
  while (running()) {
    if (since(t0) > timeout_seconds) return -1;
    sleep_ms(20);
  }
  return status_;
}

void SimProcess::terminate(double grace_seconds) {
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  // A result below 0 means the grace period ran out, and SIGKILL follows, which a process cannot
  // catch or ignore.
  if (wait_exit(grace_seconds) >= 0) return;
  ::kill(pid_, SIGKILL);
  wait_exit(10);
}

std::string SimProcess::stdout_text() const { return out_.empty() ? "" : read_text(out_); }
std::string SimProcess::stderr_text() const { return err_.empty() ? "" : read_text(err_); }

// ---------------------------------------------------------------- HTTP

HttpReply http_request(int port, const std::string& method, const std::string& path, const std::string& body,
                       const std::string& auth, const std::string& content_type, double timeout_seconds) {
  HttpReply reply;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return reply;
  timeval tv{};
  tv.tv_sec = static_cast<long>(timeout_seconds);
  // The fraction becomes microseconds: 2.5 seconds gives 2 and 500000. The limit applies to each
  // send or receive, not to the exchange as a whole.
  tv.tv_usec = static_cast<long>((timeout_seconds - static_cast<double>(tv.tv_sec)) * 1e6);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return reply;
  }
  // "Connection: close" is essential: the reading loop below takes the end of the connection as
  // the end of the body and does not look at Content-Length.
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!auth.empty()) req += "Authorization: Basic " + base64(auth) + "\r\n";
  if (!content_type.empty()) req += "Content-Type: " + content_type + "\r\n";
  req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  size_t sent = 0;
  while (sent < req.size()) {
    // send may accept just part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE that would end the test program.
    ssize_t n = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      return reply;
    }
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  char buf[8192];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // A closed connection, an error and a time-out all end the reading; whatever arrived is then
    // judged by its header.
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  auto head_end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.", 0) != 0 || head_end == std::string::npos) return reply;
  // "HTTP/1.1 " is nine characters long, so the status digits start at offset 9.
  reply.status = std::atoi(raw.c_str() + 9);
  reply.body = raw.substr(head_end + 4);
  return reply;
}

// ---------------------------------------------------------------- SimNode

SimNode::SimNode(SimNodeOptions options) : options_(std::move(options)), dir_("qs-simnode") {
  datadir_ = dir_.path() / "node";
  fs::create_directories(datadir_);
  fs::create_directories(dir_.path() / "out");
  // The login is made once per object, so it stays the same over restarts.
  if (!options_.cookie_auth) {
    user_ = "sim";
    password_ = random_hex(16);
  }
}

SimNode::~SimNode() { stop(); }

fs::path SimNode::netdir() const {
  if (options_.chain == "regtest") return datadir_ / "regtest";
  if (options_.chain == "test") return datadir_ / "testnet7";
  return datadir_;
}

// The file is rewritten at each attempt to start because the port may have changed.
bool SimNode::write_conf() {
  std::ofstream f(datadir_ / "dorod.conf", std::ios::trunc);
  if (options_.chain == "regtest") f << "regtest=1\n";
  if (options_.chain == "test") f << "testnet=1\n";
  f << "rpcport=" << port_ << "\n";
  if (!options_.cookie_auth) f << "rpcuser=" << user_ << "\nrpcpassword=" << password_ << "\n";
  for (const auto& l : options_.conf_lines) f << l << "\n";
  return static_cast<bool>(f);
}

std::vector<std::string> SimNode::command_line() const {
  // The node's own default is raven.conf: name the file written here, as the program does.
  std::vector<std::string> argv = {(sim_support_dir() / "ravend-sim").string(), "-datadir=" + datadir_.string(),
                                   "-conf=" + (datadir_ / "dorod.conf").string(), "-server=1"};
  for (const auto& a : options_.args) argv.push_back(a);
  for (const auto& a : extra_args_) argv.push_back(a);
  if (options_.daemon_flag_zero) argv.push_back("-daemon=0");
  return argv;
}

bool SimNode::start() {
  error_.clear();
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A port from an earlier start is kept on the first attempt, so a restarted node is found at
    // the same address. Later attempts follow a port conflict and draw a new one.
    if (port_ == 0 || attempt > 0) port_ = free_loopback_port();
    if (!write_conf()) {
      error_ = "cannot write dorod.conf";
      return false;
    }
    std::string err;
    if (!proc_.spawn(command_line(), options_.env, dir_.path() / "out", &err)) {
      error_ = "cannot start the simulated node: " + err;
      return false;
    }
    auto t0 = Clock::now();
    bool detached = false;  // "-daemon": the started process returns at once
    while (since(t0) < 60) {
      if (!detached && !proc_.running()) {
        // A non-zero exit is a failed start. Zero means the node went on in the background, and
        // from then on just its answers are watched, not the child.
        if (proc_.exit_status() != 0) break;
        detached = true;
      }
      // Any other outcome, be it a refused connection (status 0) or an HTTP error, counts as not
      // ready yet and is tried again until the time is up.
      HttpReply r = call("getblockcount", "[]", 10);
      if (r.status == 200) return true;
      sleep_ms(50);
    }
    if (detached) {
      error_ = "the detached simulated node never answered: " + trim(read_text(netdir() / "debug.log"));
      return false;
    }
    if (proc_.running()) {
      error_ = "the simulated node never answered";
      proc_.terminate(5);
      return false;
    }
    // The message is set before the retry decision, so after three port conflicts last_error()
    // still tells of the last one.
    error_ = "the simulated node exited (" + std::to_string(proc_.exit_status()) + "): " + trim(stderr_text());
    // Another process may have taken the port in between: try a new one.
    if (stderr_text().find("Unable to start HTTP server") == std::string::npos) return false;
  }
  return false;
}

void SimNode::stop() {
  // The lock check catches a node running in the background, whose starting process has long ended
  // and been reaped.
  if (proc_.running() || file_locked(netdir() / ".lock")) {
    call("stop", "[]", 5);
  }
  if (proc_.wait_exit(20) < 0) proc_.terminate(20);
  // A background node is not this object's child and cannot be waited for, so the release of its
  // lock is the sign that it has ended. The wait is limited to 20 seconds.
  auto t0 = Clock::now();
  while (file_locked(netdir() / ".lock") && since(t0) < 20) sleep_ms(50);
}

bool SimNode::restart(const std::vector<std::string>& extra_args) {
  stop();
  // The extra arguments hold for this one start and are cleared afterwards; those in options_
  // apply to each start.
  extra_args_ = extra_args;
  bool ok = start();
  extra_args_.clear();
  return ok;
}

// The cookie is read afresh at each call, so a new one written after a restart is picked up. While
// the file is missing the result is empty and no Authorization header is sent.
std::string SimNode::credentials() const {
  if (!options_.cookie_auth) return user_ + ":" + password_;
  return trim(read_text(netdir() / ".cookie"));
}

HttpReply SimNode::call(const std::string& method, const std::string& params_json, double timeout_seconds) {
  // Method and parameters are pasted in unescaped, so both must already be valid JSON text.
  // result() relies on the id "test".
  std::string body = "{\"jsonrpc\":\"1.0\",\"id\":\"test\",\"method\":\"" + method + "\",\"params\":" +
                     params_json + "}";
  return http_request(port_, "POST", "/", body, credentials(), "application/json", timeout_seconds);
}

// Cuts the value out by matching the exact text around it, without parsing:
// {"result":5,"error":null,"id":"test"} gives 5. A null result gives the text null, which differs
// from the empty string of a failure.
std::string SimNode::result(const std::string& method, const std::string& params_json) {
  HttpReply r = call(method, params_json);
  const std::string key = "{\"result\":";
  const std::string tail = ",\"error\":null,\"id\":\"test\"}";
  std::string body = trim(r.body);
  // The length test comes before the comparison of the end, so the subtraction cannot wrap and the
  // two fixed parts cannot overlap.
  if (r.status != 200 || body.rfind(key, 0) != 0 || body.size() < key.size() + tail.size() ||
      body.compare(body.size() - tail.size(), tail.size(), tail) != 0)
    return "";
  return body.substr(key.size(), body.size() - key.size() - tail.size());
}

void SimNode::fault(const std::string& kind, const std::string& method, double seconds, int count,
                    const std::string& extra_json) {
  // Kind "error" with extra_json "code":-4 and the defaults gives
  // [{"kind":"error","method":"*","seconds":0,"count":1,"code":-4}].
  std::ostringstream p;
  p << "[{\"kind\":\"" << kind << "\",\"method\":\"" << method << "\",\"seconds\":" << seconds
    << ",\"count\":" << count;
  if (!extra_json.empty()) p << "," << extra_json;
  p << "}]";
  call("sim_fault", p.str());
}

void SimNode::clear_faults() { call("sim_clear_faults"); }

// Returns once a call gets no answer, so the caller meets a closed port. The wait is capped at the
// refusal time itself, because after that the node may be answering again.
void SimNode::refuse_for(double seconds) {
  call("sim_refuse", "[{\"seconds\":" + std::to_string(seconds) + "}]");
  // The listener closes right after the answer; wait until it has (on a
  // loaded machine that can take seconds).
  auto t0 = Clock::now();
  while (since(t0) < std::min(seconds, 20.0) && call("uptime", "[]", 2).status != 0) sleep_ms(20);
}

std::string SimNode::generate(int blocks) { return result("sim_generate", "[" + std::to_string(blocks) + "]"); }

// The amount travels as a JSON string, so its decimals are not rounded through a floating-point
// number.
std::string SimNode::receive(const std::string& address, const std::string& amount, int confirmations) {
  return result("sim_receive", "[{\"address\":\"" + address + "\",\"amount\":\"" + amount +
                                   "\",\"confirmations\":" + std::to_string(confirmations) + "}]");
}

void SimNode::set_sync(long headers, double blocks_per_second, bool stalled) {
  std::ostringstream p;
  p << "[{\"headers\":" << headers << ",\"rate\":" << blocks_per_second
    << ",\"stalled\":" << (stalled ? "true" : "false") << "}]";
  call("sim_sync", p.str());
}

void SimNode::set_peers(int count) { call("sim_peers", "[" + std::to_string(count) + "]"); }

// Shares its RPC with set_peers(), but the argument is itself an array and so ends up nested: []
// is sent as [[]].
void SimNode::set_peers_json(const std::string& peers_array_json) { call("sim_peers", "[" + peers_array_json + "]"); }

// ---------------------------------------------------------------- SimService

bool SimService::start(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env) {
  std::vector<std::string> argv = {(sim_support_dir() / program).string()};
  for (const auto& a : args) argv.push_back(a);
  if (!proc_.spawn(argv, env, dir_.path())) return false;
  const std::string mark = "listening on 127.0.0.1:";
  auto t0 = Clock::now();
  while (since(t0) < 60) {
    std::string out = proc_.stdout_text();
    auto at = out.find(mark);
    // The line break must have arrived too: the file may be read in the middle of a write, and
    // 12345 could otherwise be taken as 123.
    if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
      port_ = std::atoi(out.c_str() + at + mark.size());
      return port_ > 0;
    }
    if (!proc_.running()) return false;
    sleep_ms(50);
  }
  // On a time-out the child is left running, so its output can still be examined; stop() or the
  // destructor ends it.
  return false;
}

}  // namespace qs::test
