#include "node_rpc/node_transport.h"

#include "node_rpc/loopback_http.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/basic_parser.hpp>

#include "base/files.h"
#include "base/never_destroyed.h"
#include "base/text.h"
#include "crypto/secure.h"

namespace qs {

namespace {

namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::uint32_t kHeadLimit = 64 * 1024;

// A connection with the time limit last set on its socket (SO_RCVTIMEO and
// SO_SNDTIMEO, in milliseconds): the socket blocks, so a call costs only its
// send and its reads, and the limit is set again only when the call's time
// left is shorter than the one set.
struct Conn {
  int fd = -1;
  int timeout_ms = 0;
};

struct IdleConnection {
  Conn conn;
  int port;
  Clock::time_point since;
  std::thread::id last_user;
};

// Idle connections beside the threads' own: enough for the calls the node
// is given at once and a few more. A write goes out on a fresh connection
// and gives it back here like any other, so without a bound every write
// would leave one more connection open (and in CLOSE-WAIT once the node
// drops it); past the bound the longest idle is closed.
constexpr std::size_t kIdleKept = 8;

std::mutex g_idle_mu;
// Never destroyed: a node call on a runtime thread may still read it as the process ends.
std::vector<IdleConnection>& idle_connections() {
  static NeverDestroyed<std::vector<IdleConnection>> value;
  return *value;
}

// The threads that may keep a connection of their own, so the shop
// server's many workers do not each hold one open: the first to call keep
// theirs, and a thread whose own went stale or that ended makes room.
constexpr int kOwnKept = 8;
std::atomic<int> g_own_kept{0};

// The connection this thread gave back last, kept apart from the others:
// a thread calling the node again and again takes it back and gives it back
// without the lock the callers share, whose cache line otherwise goes from
// processor to processor on every call. A thread that ends closes it.
struct OwnIdle {
  IdleConnection idle{Conn{}, 0, {}, {}};
  bool kept = false;  // one of the kOwnKept places is this thread's
  ~OwnIdle() { let_go(); }
  bool take_place() {
    if (kept) return true;
    if (g_own_kept.fetch_add(1, std::memory_order_relaxed) < kOwnKept) return kept = true;
    g_own_kept.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  void let_go() {
    if (idle.conn.fd >= 0) ::close(idle.conn.fd);
    idle.conn = Conn{};
    if (kept) g_own_kept.fetch_sub(1, std::memory_order_relaxed);
    kept = false;
  }
};
thread_local OwnIdle t_own_idle;

// An idle connection to the port, stale ones closed: the one this thread
// used last when it is there, else the most recently used. A thread that
// keeps its connection keeps talking to the same thread of the node, and
// the scheduler keeps the two close; passing connections around costs a
// cross-processor wake-up per answer.
Conn take_idle(int port, std::chrono::seconds keep_idle, Clock::time_point now) {
  if (IdleConnection& own = t_own_idle.idle; own.conn.fd >= 0) {
    if (now - own.since > keep_idle) {
      t_own_idle.let_go();
    } else if (own.port == port) {
      return std::exchange(own.conn, Conn{});
    }
  }
  const auto me = std::this_thread::get_id();
  std::vector<int> stale;
  Conn found;
  {
    std::lock_guard lock(g_idle_mu);
    std::vector<IdleConnection>& idle = idle_connections();
    for (auto it = idle.begin(); it != idle.end();) {
      if (now - it->since > keep_idle) {
        stale.push_back(it->conn.fd);
        it = idle.erase(it);
      } else {
        ++it;
      }
    }
    auto pick = idle.rend();
    for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
      if (it->port != port) continue;
      if (pick == idle.rend()) pick = it;
      if (it->last_user == me) {
        pick = it;
        break;
      }
    }
    if (pick != idle.rend()) {
      found = pick->conn;
      idle.erase(std::next(pick).base());
    }
  }
  for (int fd : stale) ::close(fd);
  return found;
}

// `now`: a reading of the clock taken after the answer's last wait began.
void keep_idle_connection(Conn conn, int port, Clock::time_point now) {
  if (IdleConnection& own = t_own_idle.idle; own.conn.fd < 0 && t_own_idle.take_place()) {
    own = {conn, port, now, {}};
    return;
  }
  int dropped = -1;
  {
    std::lock_guard lock(g_idle_mu);
    std::vector<IdleConnection>& idle = idle_connections();
    if (idle.size() >= kIdleKept) {
      dropped = idle.front().conn.fd;
      idle.erase(idle.begin());
    }
    idle.push_back({conn, port, now, std::this_thread::get_id()});
  }
  if (dropped >= 0) ::close(dropped);
}

int ms_until(Clock::time_point deadline, Clock::time_point now = Clock::now()) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
  if (left <= 0) return 0;
  return left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left);
}

// Makes the socket's own time limit no longer than the time left; false
// when no time is left. Rounded down to whole milliseconds, so that calls
// under the same limit find it set and need no system call for it. `looked`:
// set to the clock's reading it was judged on.
bool limit_socket(Conn& c, Clock::time_point deadline, Clock::time_point* looked = nullptr) {
  const Clock::time_point now = Clock::now();
  if (looked) *looked = now;
  const int left = ms_until(deadline, now);
  if (left <= 0) return false;
  if (c.timeout_ms > 0 && c.timeout_ms <= left) return true;
  timeval tv{};
  tv.tv_sec = left / 1000;
  tv.tv_usec = (left % 1000) * 1000;
  ::setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(c.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  c.timeout_ms = left;
  return true;
}

// A blocking send or receive that gave up: its own limit ran out (the
// call's time may not have), or a signal came.
bool gave_up(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == EINPROGRESS; }

void arm_quick_ack(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

struct Failure {
  HttpFailure kind;
  std::string text;
  bool timed_out = false;
};

std::string timed_out_text(std::chrono::milliseconds limit) {
  return "Operation timed out after " + std::to_string(limit.count()) + " milliseconds";
}

std::optional<Failure> connect_fresh(int port, Clock::time_point deadline, std::chrono::milliseconds limit,
                                     Conn& out) {
  Conn c;
  c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (c.fd < 0) return Failure{HttpFailure::ConnectFailed, os_error_text(errno)};
  int on = 1;
  ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  arm_quick_ack(c.fd);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  for (;;) {
    if (!limit_socket(c, deadline)) {
      ::close(c.fd);
      return Failure{HttpFailure::TimedOutBeforeSend, timed_out_text(limit), true};
    }
    // A blocking connect gives up after the socket's send limit.
    if (::connect(c.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) break;
    const int e = errno;
    if (e == EINTR || e == EINPROGRESS || e == EALREADY) {
      // Still connecting: wait out the rest, then look at the outcome.
      pollfd p{c.fd, POLLOUT, 0};
      const int r = ::poll(&p, 1, ms_until(deadline));
      if (r == 0) {
        ::close(c.fd);
        return Failure{HttpFailure::TimedOutBeforeSend, timed_out_text(limit), true};
      }
      int err = 0;
      socklen_t len = sizeof err;
      if (::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      if (err == 0 && r > 0) break;
      if (err == 0) continue;
      ::close(c.fd);
      return Failure{HttpFailure::ConnectFailed,
                     "Failed to connect to 127.0.0.1 port " + std::to_string(port) + ": " + os_error_text(err)};
    }
    ::close(c.fd);
    return Failure{HttpFailure::ConnectFailed,
                   "Failed to connect to 127.0.0.1 port " + std::to_string(port) + ": " + os_error_text(e)};
  }
  out = c;
  return std::nullopt;
}

// Drops the first `n` characters, overwritten first when they may be part
// of a secret answer.
void drop_front(std::string& s, std::size_t n, bool wipe) {
  if (n == 0) return;
  if (wipe) secure_wipe(s.data(), n);
  s.erase(0, n);
}

// Beast's parser keeping of the answer only its status and body: the head's
// fields are read and let go (storing them took an allocation each), and
// the parser itself tells the length and keep-alive.
class AnswerParser final : public http::basic_parser<false> {
 public:
  explicit AnswerParser(std::string& body) : body_(body) {}
  int status() const { return status_; }

 private:
  using sv = boost::beast::string_view;
  using ec_t = boost::beast::error_code;
  void on_request_impl(http::verb, sv, sv, int, ec_t&) override {}
  void on_response_impl(int code, sv, int, ec_t&) override { status_ = code; }
  void on_field_impl(http::field, sv, sv, ec_t&) override {}
  void on_header_impl(ec_t&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, ec_t&) override {
    // The parser has held the length to the body limit already.
    if (length) body_.reserve(static_cast<std::size_t>(*length));
  }
  std::size_t on_body_impl(sv piece, ec_t&) override {
    body_.append(piece.data(), piece.size());
    return piece.size();
  }
  void on_chunk_header_impl(std::uint64_t, sv, ec_t&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, sv piece, ec_t& ec) override { return on_body_impl(piece, ec); }
  void on_finish_impl(ec_t&) override {}

  std::string& body_;
  int status_ = 0;
};

enum class Round { Done, DeadBeforeAnswer };

struct Exchange {
  Conn& conn;
  bool reused;
  Clock::time_point deadline;
  std::chrono::milliseconds limit;
  std::size_t max_body;
  bool secret_answer;
  HttpResponse& resp;
  bool keep = false;   // the connection may serve another call
  bool sent = false;   // a byte of the request may have left
  bool answered = false;
  Clock::time_point looked{};  // the clock as the last wait for the answer began

  Round fail(HttpFailure kind, std::string text, bool timed_out = false) {
    resp.failure = kind;
    resp.error = std::move(text);
    resp.timed_out = timed_out;
    return Round::Done;
  }

  // A kept-alive connection the node had closed, found before any answer:
  // the request can go again on a fresh one when it may.
  bool dead_reuse(int err) const { return reused && !answered && (err == 0 || err == ECONNRESET || err == EPIPE); }

  // Sends the pieces in order as one request; sendmsg takes them without
  // joining them first.
  Round send_request(std::span<std::string_view> pieces) {
    iovec iov[3];  // a head, a length, a body
    for (;;) {
      while (!pieces.empty() && pieces.front().empty()) pieces = pieces.subspan(1);
      if (pieces.empty()) return Round::Done;
      if (!limit_socket(conn, deadline))
        return fail(sent ? HttpFailure::FailedAfterSend : HttpFailure::TimedOutBeforeSend, timed_out_text(limit), true);
      msghdr msg{};
      msg.msg_iov = iov;
      for (std::string_view p : pieces.first(std::min(pieces.size(), std::size(iov))))
        iov[msg.msg_iovlen++] = {const_cast<char*>(p.data()), p.size()};
      const ssize_t n = ::sendmsg(conn.fd, &msg, MSG_NOSIGNAL);
      if (n > 0) {
        sent = true;
        for (auto left = static_cast<std::size_t>(n); left > 0;) {
          const std::size_t took = std::min(left, pieces.front().size());
          pieces.front().remove_prefix(took);
          left -= took;
          if (pieces.front().empty()) pieces = pieces.subspan(1);
        }
        continue;
      }
      if (n < 0 && gave_up(errno)) continue;  // the deadline decides, above
      const int e = errno;
      if (!sent && dead_reuse(e)) return Round::DeadBeforeAnswer;
      return fail(sent ? HttpFailure::FailedAfterSend : HttpFailure::ConnectFailed,
                  "Send failure: " + os_error_text(e));
    }
  }

  Round read_answer() {
    std::string body;     // handed on whole, else wiped with the rest
    std::string pending;  // read and not yet taken by the parser
    struct WipeLeft {
      std::string& body;
      std::string& pending;
      bool on;
      ~WipeLeft() {
        if (!on) return;
        secure_wipe(body);
        secure_wipe(pending);
      }
    } wipe_left{body, pending, secret_answer};
    AnswerParser parser(body);
    parser.eager(true);
    parser.header_limit(kHeadLimit);
    parser.body_limit(max_body);
    char chunk[kReadChunk];
    for (;;) {
      if (!limit_socket(conn, deadline, &looked))
        return fail(HttpFailure::FailedAfterSend, timed_out_text(limit), true);
      const ssize_t n = ::recv(conn.fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        answered = true;
        const auto got = static_cast<std::size_t>(n);
        boost::beast::error_code ec;
        if (pending.empty()) {
          // Most answers are taken whole from the chunk they came in.
          const std::size_t used = parser.put(boost::asio::buffer(chunk, got), ec);
          if (!ec || ec == http::error::need_more) pending.append(chunk + used, got - used);
        } else {
          pending.append(chunk, got);
          drop_front(pending, parser.put(boost::asio::buffer(pending.data(), pending.size()), ec), secret_answer);
        }
        if (secret_answer) secure_wipe(chunk, got);
        if (ec == http::error::body_limit)
          return fail(HttpFailure::BodyTooLarge, "Exceeded the maximum allowed file size (" +
                                                     std::to_string(max_body) + ") with more data");
        if (ec && ec != http::error::need_more)
          return fail(HttpFailure::FailedAfterSend, "Weird server reply: " + ec.message());
        if (parser.is_done()) break;
        // More is coming: Linux leaves quick-ACK mode on its own, and a
        // delayed ACK here would hold the rest of the answer.
        arm_quick_ack(conn.fd);
        continue;
      }
      if (n < 0 && gave_up(errno)) continue;  // the deadline decides, above
      const int e = n == 0 ? 0 : errno;
      if (dead_reuse(e)) return Round::DeadBeforeAnswer;
      if (n == 0 && parser.got_some()) {
        boost::beast::error_code ec;
        parser.put_eof(ec);
        if (!ec && parser.is_done()) break;
      }
      return fail(HttpFailure::FailedAfterSend,
                  n == 0 ? std::string("Empty reply from server") : "Recv failure: " + os_error_text(e));
    }
    resp.status = parser.status();
    resp.body = std::move(body);
    keep = parser.keep_alive() && pending.empty();
    return Round::Done;
  }
};

}  // namespace

HttpResponse node_post(const NodePost& post) {
  const Clock::time_point start = post.start == Clock::time_point{} ? Clock::now() : post.start;
  const auto deadline = start + post.limit;
  HttpResponse resp;

  // The head holds the credentials: one made here is wiped as it is
  // released; a kept one is its keeper's to wipe.
  SecretText own_head;
  std::string_view head = post.head;
  if (head.empty()) {
    own_head = node_post_head(post.port, post.credentials);
    head = own_head;
  }
  char length[32];
  const auto printed = std::to_chars(length, length + 20, post.body.size()).ptr;
  std::memcpy(printed, "\r\n\r\n", 4);
  const std::string_view length_line(length, static_cast<std::size_t>(printed + 4 - length));

  // At most two rounds: the second only after a reused connection was found
  // closed before it answered.
  for (int round = 0; round < 2; ++round) {
    Conn conn = post.idempotent && round == 0 ? take_idle(post.port, post.keep_idle, start) : Conn{};
    const bool reused = conn.fd >= 0;
    if (!reused) {
      if (auto failed = connect_fresh(post.port, deadline, post.limit, conn)) {
        resp.failure = failed->kind;
        resp.error = std::move(failed->text);
        resp.timed_out = failed->timed_out;
        return resp;
      }
    }
    Exchange x{conn, reused, deadline, post.limit, post.max_body, post.secret_answer, resp};
    std::string_view pieces[] = {head, length_line, post.body};
    Round r = x.send_request(pieces);
    if (r == Round::Done && resp.failure == HttpFailure::None) r = x.read_answer();
    if (r == Round::DeadBeforeAnswer) {
      ::close(conn.fd);
      resp = HttpResponse{};
      continue;
    }
    if (resp.failure == HttpFailure::None && x.keep)
      keep_idle_connection(conn, post.port, x.looked);
    else
      ::close(conn.fd);
    return resp;
  }
  resp.failure = HttpFailure::FailedAfterSend;
  resp.error = "Connection closed by the node";
  return resp;
}

HttpResponse loopback_request(const LoopbackRequest& request) {
  const auto deadline = Clock::now() + request.limit;
  HttpResponse resp;
  Conn conn;
  if (auto failed = connect_fresh(request.port, deadline, request.limit, conn)) {
    resp.failure = failed->kind;
    resp.error = std::move(failed->text);
    resp.timed_out = failed->timed_out;
    return resp;
  }
  std::string head;
  head.append(request.method)
      .append(" ")
      .append(request.path)
      .append(" HTTP/1.1\r\nHost: 127.0.0.1:")
      .append(std::to_string(request.port))
      .append("\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
  Exchange x{conn, false, deadline, request.limit, request.max_body, false, resp};
  std::string_view pieces[] = {head};
  if (x.send_request(pieces) == Round::Done && resp.failure == HttpFailure::None) x.read_answer();
  ::close(conn.fd);
  return resp;
}

std::optional<int> loopback_port(std::string_view root) {
  constexpr std::string_view kLoopback = "http://127.0.0.1:";
  if (!root.starts_with(kLoopback)) return std::nullopt;
  root.remove_prefix(kLoopback.size());
  if (root.ends_with('/')) root.remove_suffix(1);
  int port = 0;
  const auto [end, ec] = std::from_chars(root.data(), root.data() + root.size(), port);
  if (ec != std::errc{} || end != root.data() + root.size() || port < 1 || port > 65535) return std::nullopt;
  return port;
}

NodeTransportHeld node_transport_held_for_tests() {
  std::lock_guard lock(g_idle_mu);
  return {idle_connections().size(), g_own_kept.load(std::memory_order_relaxed)};
}

SecretText node_post_head(int port, std::string_view credentials) {
  std::string basic = base64_encode(credentials);
  SecretText head;
  head.reserve(128 + basic.size());
  head.append("POST / HTTP/1.1\r\nHost: 127.0.0.1:")
      .append(std::to_string(port))
      .append("\r\nAuthorization: Basic ")
      .append(basic)
      .append("\r\nContent-Type: application/json\r\nContent-Length: ");
  secure_wipe(basic);
  return head;
}

}  // namespace qs
