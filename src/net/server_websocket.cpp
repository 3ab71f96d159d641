#include "net/server_websocket.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "base/log.h"
#include "base/reader_reach.h"

namespace qs {
namespace serving {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

// The session's socket, driven by asynchronous reads and writes on the
// connection's own thread, so that a read can wait while another thread's
// wake-up is let in, and a write can go out while that read is pending.
// A session with nothing passing either way for half the idle time is
// pinged; one that then sends nothing, not even the pong every WebSocket
// client answers with, by the idle time, or a peer that does not take a
// message within the write time, is cut. A quiet subscriber that still
// reads stays.
class SocketWebSocket final : public WebSocket {
 public:
  using Stream = beast::websocket::stream<asio::ip::tcp::socket>;
  SocketWebSocket(asio::io_context& io, Stream& ws, const HttpServerLimits& limits)
      : io_(io),
        ws_(ws),
        idle_time_(limits.websocket_idle_time),
        write_time_(limits.websocket_write_time),
        last_passed_(Clock::now()) {
    ws_.control_callback([this](beast::websocket::frame_type kind, beast::string_view) {
      if (kind == beast::websocket::frame_type::pong) {
        last_passed_ = Clock::now();
        awaiting_pong_ = false;
      }
    });
  }

  std::optional<std::string> read() override {
    for (;;) {
      Next n = next();
      if (n.kind == Next::Kind::ended) return std::nullopt;
      if (n.kind != Next::Kind::woken) return std::move(n.message);
    }
  }

  Next next() override {
    for (;;) {
      if (ready_) {
        Next out = std::move(*ready_);
        ready_.reset();
        return out;
      }
      if (broken_) return Next{};
      if (woken_.exchange(false)) return Next{Next::Kind::woken, {}};
      if (!reading_) start_read();
      const auto idle_end = last_passed_ + idle_time_;
      const auto ping_at = last_passed_ + idle_time_ / 2;
      if (!awaiting_pong_ && !pinging_ && Clock::now() >= ping_at) start_ping();
      const auto wait_end = awaiting_pong_ ? idle_end : std::min(idle_end, ping_at);
      io_.restart();
      if (Clock::now() >= idle_end) {
        cut(nullptr);
        return Next{};
      }
      if (io_.run_one_until(wait_end) == 0) {
        if (Clock::now() >= wait_end) continue;  // time to ping, or the idle time is up
        return Next{};
      }
    }
  }

  void wake() override {
    woken_ = true;
    asio::post(io_, [] {});
  }

  bool write(std::string_view message, bool binary) override {
    if (broken_ || closing_) return false;
    bool done = false;
    beast::error_code result;
    ws_.binary(binary);
    ws_.async_write(asio::buffer(message.data(), message.size()), [&](beast::error_code ec, size_t) {
      result = ec;
      done = true;
    });
    const auto deadline = Clock::now() + write_time_;
    io_.restart();
    while (!done && io_.run_one_until(deadline) > 0) {
    }
    if (!done) {
      cut(&done);
      return false;
    }
    if (result) broken_ = true;
    if (!broken_) last_passed_ = Clock::now();
    return !broken_;
  }

  bool write_all(const std::vector<std::string>& messages) override {
    // The socket holds back partial packets until the last is written.
    const int fd = beast::get_lowest_layer(ws_).native_handle();
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    const bool sent = WebSocket::write_all(messages);
    int off = 0;
    if (!broken_) ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
    return sent;
  }

  void close() override {
    if (broken_ || closing_) return;
    closing_ = true;
    bool done = false;
    ws_.async_close(beast::websocket::close_reason(beast::websocket::close_code::none),
                    [&](beast::error_code) { done = true; });
    run_until(done);
    // The pending read (and a ping) end with the close; let their handlers run.
    while ((reading_ || pinging_) && io_.run_one() > 0) {
    }
  }

 private:
  void start_read() {
    reading_ = true;
    buffer_.clear();
    ws_.async_read(buffer_, [this](beast::error_code ec, size_t) {
      reading_ = false;
      if (ec) {
        broken_ = true;
        return;
      }
      last_passed_ = Clock::now();
      awaiting_pong_ = false;
      const auto kind = ws_.got_text() ? Next::Kind::text : Next::Kind::binary;
      ready_ = Next{kind, beast::buffers_to_string(buffer_.data())};
    });
  }

  void start_ping() {
    pinging_ = true;
    awaiting_pong_ = true;
    ws_.async_ping({}, [this](beast::error_code ec) {
      pinging_ = false;
      if (ec) broken_ = true;
    });
  }

  void run_until(const bool& done) {
    io_.restart();
    while (!done && io_.run_one() > 0) {
    }
  }

  // Drops the connection without a closing handshake and lets the pending
  // operations (the read, the write behind `write_done`) end.
  void cut(const bool* write_done) {
    broken_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close(ignored);
    io_.restart();
    while ((reading_ || pinging_ || (write_done && !*write_done)) && io_.run_one_for(std::chrono::seconds(1)) > 0) {
    }
  }

  asio::io_context& io_;
  Stream& ws_;
  const std::chrono::milliseconds idle_time_;
  const std::chrono::milliseconds write_time_;
  Clock::time_point last_passed_;  // the last message read or written
  beast::flat_buffer buffer_;
  std::optional<Next> ready_;
  bool reading_ = false;
  bool pinging_ = false;        // a ping is being written
  bool awaiting_pong_ = false;  // a ping went out and nothing came back since
  bool broken_ = false;
  bool closing_ = false;
  std::atomic<bool> woken_{false};
};

}  // namespace

void run_websocket(int fd, const ServerRequest& req, const ServerResponse& resp, const HttpServerLimits& limits) {
  int dup_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return;
  int flags = ::fcntl(dup_fd, F_GETFL);
  if (flags >= 0) ::fcntl(dup_fd, F_SETFL, flags & ~O_NONBLOCK);  // shares the file status with fd
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  ::getsockname(dup_fd, reinterpret_cast<sockaddr*>(&ss), &len);
  beast::error_code ec;
  socket.assign(ss.ss_family == AF_INET6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), dup_fd, ec);
  if (ec) {
    ::close(dup_fd);
    return;
  }
  beast::websocket::stream<asio::ip::tcp::socket> ws(std::move(socket));
  ws.read_message_max(resp.websocket_message_limit);
  // Bounds the closing handshake; the session keeps its own idle and write limits.
  ws.set_option(
      beast::websocket::stream_base::timeout{std::chrono::seconds(5), beast::websocket::stream_base::none(), false});
  http::request<http::empty_body> upgrade;
  upgrade.method_string(req.method);
  upgrade.target(req.target);
  upgrade.version(11);
  for (const auto& [name, value] : req.headers.entries()) upgrade.insert(name, value);
  ws.accept(upgrade, ec);
  if (ec) return;
  SocketWebSocket session(io, ws, limits);
  try {
    resp.websocket(session);
  } catch (const std::exception& e) {
    log_line("http", std::string("websocket session failed: ") + e.what());
  }
  session.close();
}

}  // namespace serving

std::string serve_websocket_bytes(std::string_view frames, size_t message_limit,
                                  std::function<void(WebSocket&)> session) {
  if (!frames.empty()) QS_READS_OUTSIDE_INPUT();
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return {};
  const int server = ends[0];
  const int client = ends[1];
  ServerRequest req;
  req.method = "GET";
  req.target = "/";
  req.headers.add("host", "shop.local");
  req.headers.add("upgrade", "websocket");
  req.headers.add("connection", "Upgrade");
  req.headers.add("sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ==");
  req.headers.add("sec-websocket-version", "13");
  // The client sends and takes at once, as a client would, so that neither
  // side waits on a full socket.
  std::string sent;
  std::thread peer([client, frames, &sent]() mutable {
    ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) | O_NONBLOCK);
    char block[4096];
    for (;;) {
      pollfd p{client, static_cast<short>(POLLIN | (frames.empty() ? 0 : POLLOUT)), 0};
      if (::poll(&p, 1, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (!frames.empty() && (p.revents & POLLOUT) != 0) {
        const ssize_t n = ::send(client, frames.data(), frames.size(), MSG_NOSIGNAL);
        if (n > 0) frames.remove_prefix(static_cast<size_t>(n));
        if (n < 0 && errno != EAGAIN && errno != EINTR) frames = {};
        if (frames.empty()) ::shutdown(client, SHUT_WR);
      }
      if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const ssize_t n = ::recv(client, block, sizeof block, 0);
        if (n > 0) sent.append(block, static_cast<size_t>(n));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
      }
    }
  });
  if (frames.empty()) ::shutdown(client, SHUT_WR);
  serving::run_websocket(server, req, websocket_upgrade(message_limit, std::move(session)), HttpServerLimits{});
  ::close(server);
  peer.join();
  ::close(client);
  return sent;
}

}  // namespace qs
