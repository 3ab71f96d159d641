#include "node_rpc/node_transport.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "base/files.h"
#include "base/text.h"
#include "crypto/secure.h"

namespace qs {

namespace {

namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::uint32_t kHeadLimit = 64 * 1024;

struct IdleConnection {
  int fd;
  int port;
  Clock::time_point since;
};

std::mutex g_idle_mu;
std::vector<IdleConnection> g_idle;

// The most recently used idle connection to the port; stale ones closed.
int take_idle(int port, std::chrono::seconds keep_idle) {
  const auto now = Clock::now();
  std::vector<int> stale;
  int found = -1;
  {
    std::lock_guard lock(g_idle_mu);
    for (auto it = g_idle.begin(); it != g_idle.end();) {
      if (now - it->since > keep_idle) {
        stale.push_back(it->fd);
        it = g_idle.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = g_idle.rbegin(); it != g_idle.rend(); ++it) {
      if (it->port == port) {
        found = it->fd;
        g_idle.erase(std::next(it).base());
        break;
      }
    }
  }
  for (int fd : stale) ::close(fd);
  return found;
}

void keep_idle_connection(int fd, int port) {
  std::lock_guard lock(g_idle_mu);
  g_idle.push_back({fd, port, Clock::now()});
}

int ms_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left);
}

// Waits for the socket to be ready; false when the time ran out.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, ms_until(deadline));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return true;  // let the next call report the error
  }
}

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
                                     int& fd_out) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Failure{HttpFailure::ConnectFailed, os_error_text(errno)};
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  arm_quick_ack(fd);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    if (errno != EINPROGRESS) {
      const int e = errno;
      ::close(fd);
      return Failure{HttpFailure::ConnectFailed, "Failed to connect to 127.0.0.1 port " + std::to_string(port) + ": " +
                                                     os_error_text(e)};
    }
    if (!wait_ready(fd, POLLOUT, deadline)) {
      ::close(fd);
      return Failure{HttpFailure::TimedOutBeforeSend, timed_out_text(limit), true};
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) {
      ::close(fd);
      return Failure{HttpFailure::ConnectFailed, "Failed to connect to 127.0.0.1 port " + std::to_string(port) + ": " +
                                                     os_error_text(err)};
    }
  }
  fd_out = fd;
  return std::nullopt;
}

// Overwrites and drops the first `n` characters: what the parser has taken
// may be part of a secret answer.
void wipe_front(std::string& s, std::size_t n) {
  if (n == 0) return;
  secure_wipe(s.data(), n);
  s.erase(0, n);
}

enum class Round { Done, DeadBeforeAnswer };

struct Exchange {
  int fd;
  bool reused;
  Clock::time_point deadline;
  std::chrono::milliseconds limit;
  std::size_t max_body;
  HttpResponse& resp;
  bool keep = false;   // the connection may serve another call
  bool sent = false;   // a byte of the request may have left
  bool answered = false;

  Round fail(HttpFailure kind, std::string text, bool timed_out = false) {
    resp.failure = kind;
    resp.error = std::move(text);
    resp.timed_out = timed_out;
    return Round::Done;
  }

  // A kept-alive connection the node had closed, found before any answer:
  // the request can go again on a fresh one when it may.
  bool dead_reuse(int err) const { return reused && !answered && (err == 0 || err == ECONNRESET || err == EPIPE); }

  Round send_request(std::string_view request) {
    while (!request.empty()) {
      const ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      if (n > 0) {
        sent = true;
        request.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!wait_ready(fd, POLLOUT, deadline))
          return fail(sent ? HttpFailure::FailedAfterSend : HttpFailure::TimedOutBeforeSend, timed_out_text(limit),
                      true);
        continue;
      }
      const int e = errno;
      if (!sent && dead_reuse(e)) return Round::DeadBeforeAnswer;
      return fail(sent ? HttpFailure::FailedAfterSend : HttpFailure::ConnectFailed,
                  "Send failure: " + os_error_text(e));
    }
    return Round::Done;
  }

  Round read_answer() {
    http::response_parser<http::string_body> parser;
    parser.eager(true);
    parser.header_limit(kHeadLimit);
    parser.body_limit(max_body);
    std::string pending;  // read and not yet taken by the parser
    struct WipePending {
      std::string& s;
      ~WipePending() { secure_wipe(s); }
    } wipe_pending{pending};
    char chunk[kReadChunk];
    for (;;) {
      if (!wait_ready(fd, POLLIN, deadline)) return fail(HttpFailure::FailedAfterSend, timed_out_text(limit), true);
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        answered = true;
        pending.append(chunk, static_cast<std::size_t>(n));
        secure_wipe(chunk, static_cast<std::size_t>(n));  // may be part of a secret answer
        boost::beast::error_code ec;
        const std::size_t used = parser.put(boost::asio::buffer(pending.data(), pending.size()), ec);
        wipe_front(pending, used);
        if (ec == http::error::body_limit)
          return fail(HttpFailure::BodyTooLarge, "Exceeded the maximum allowed file size (" +
                                                     std::to_string(max_body) + ") with more data");
        if (ec && ec != http::error::need_more)
          return fail(HttpFailure::FailedAfterSend, "Weird server reply: " + ec.message());
        if (parser.is_done()) break;
        // More is coming: Linux leaves quick-ACK mode on its own, and a
        // delayed ACK here would hold the rest of the answer.
        arm_quick_ack(fd);
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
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
    auto& message = parser.get();
    resp.status = static_cast<long>(message.result_int());
    resp.body = std::move(message.body());
    keep = message.keep_alive() && pending.empty();
    return Round::Done;
  }
};

}  // namespace

HttpResponse node_post(const NodePost& post) {
  const auto deadline = Clock::now() + post.limit;
  HttpResponse resp;

  std::string request;
  {
    std::string basic = base64_encode(post.credentials);
    request.reserve(160 + basic.size() + post.body.size());
    request.append("POST / HTTP/1.1\r\nHost: 127.0.0.1:")
        .append(std::to_string(post.port))
        .append("\r\nAuthorization: Basic ")
        .append(basic)
        .append("\r\nContent-Type: application/json\r\nContent-Length: ")
        .append(std::to_string(post.body.size()))
        .append("\r\n\r\n")
        .append(post.body);
    secure_wipe(basic);
  }
  struct WipeRequest {
    std::string& s;
    ~WipeRequest() { secure_wipe(s); }
  } wipe_request{request};

  // At most two rounds: the second only after a reused connection was found
  // closed before it answered.
  for (int round = 0; round < 2; ++round) {
    int fd = post.idempotent && round == 0 ? take_idle(post.port, post.keep_idle) : -1;
    const bool reused = fd >= 0;
    if (!reused) {
      if (auto failed = connect_fresh(post.port, deadline, post.limit, fd)) {
        resp.failure = failed->kind;
        resp.error = std::move(failed->text);
        resp.timed_out = failed->timed_out;
        return resp;
      }
    }
    Exchange x{fd, reused, deadline, post.limit, post.max_body, resp};
    Round r = x.send_request(request);
    if (r == Round::Done && resp.failure == HttpFailure::None) r = x.read_answer();
    if (r == Round::DeadBeforeAnswer) {
      ::close(fd);
      resp = HttpResponse{};
      continue;
    }
    if (resp.failure == HttpFailure::None && x.keep)
      keep_idle_connection(fd, post.port);
    else
      ::close(fd);
    return resp;
  }
  resp.failure = HttpFailure::FailedAfterSend;
  resp.error = "Connection closed by the node";
  return resp;
}

}  // namespace qs
