#include "net/http_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "base/files.h"
#include "base/log.h"
#include "base/reader_reach.h"
#include "base/shares.h"
#include "base/text.h"
#include "runtime/wait_cancel.h"

namespace qs {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

}  // namespace

// What a connection does once a request is answered: read the next, end,
// or end once the client had a moment to take the last answer.
enum class AfterAnswer { next, end, linger };

// One of a server's I/O lanes: an I/O context run by one thread, which
// accepts, reads and parses, and never runs a handler.
struct ServerLane {
  asio::io_context io{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::thread thread;
  // The connections it serves, counted by the accepting lane and by each
  // connection as it ends.
  std::atomic<size_t> connections{0};
};

namespace {

int ms_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left);
}

// Waits until the socket has something to read (or was closed); false on
// timeout or error.
bool wait_readable(int fd, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, ms_left(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool send_all(int fd, const iovec* parts, int count, Clock::time_point deadline) {
  std::vector<iovec> v(parts, parts + count);
  size_t i = 0;
  while (i < v.size()) {
    msghdr msg{};
    msg.msg_iov = v.data() + i;
    msg.msg_iovlen = v.size() - i;
    ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      pollfd p{fd, POLLOUT, 0};
      int r = ::poll(&p, 1, ms_left(deadline));
      if (r <= 0 && !(r < 0 && errno == EINTR)) return false;
      continue;
    }
    size_t left = static_cast<size_t>(n);
    while (i < v.size() && left >= v[i].iov_len) {
      left -= v[i].iov_len;
      ++i;
    }
    if (i < v.size() && left > 0) {
      v[i].iov_base = static_cast<char*>(v[i].iov_base) + left;
      v[i].iov_len -= left;
    }
  }
  return true;
}

// Whether a request may run on its connection: yes; no, the connection was
// closed to make room; no, its forwarded client is past its share.
enum class RequestStart { go, closed, over_share };

// One connection's bytes: its socket, or a text held in memory.
class Wire {
 public:
  virtual ~Wire() = default;
  // Some bytes into `data`, or 0 with the end, a timeout or a failure in `ec`.
  virtual size_t receive(void* data, size_t size, Clock::time_point deadline, beast::error_code& ec) = 0;
  virtual bool send(const iovec* parts, int count, Clock::time_point deadline) = 0;
  // Hands the connection to the WebSocket session of the answer; false
  // when the server has no room for another session.
  virtual bool run_websocket(const ServerRequest& req, const ServerResponse& resp) = 0;
  // The server's count of its connections: the wait for a head, shorter as
  // places run out; whether a request may run (see HttpServer::Core).
  virtual std::chrono::milliseconds wait_for(std::chrono::milliseconds base) const { return base; }
  virtual RequestStart start_request(const ServerRequest&) { return RequestStart::go; }
  virtual void end_request() {}
  // A request body begins or ends coming, and its bytes as they come.
  virtual void body_coming(bool) {}
  virtual void body_bytes(size_t) {}
  // Whether the client is gone while its handler runs (nothing in memory).
  virtual std::function<bool()> gone_check() { return {}; }
};

// The connection as Beast's synchronous read stream, every read bounded by
// the current deadline.
struct ConnStream {
  Wire& wire;
  Clock::time_point deadline;
  uint64_t received = 0;  // bytes read from the connection so far
  bool in_body = false;   // reads are of a request body

  template <class MutableBuffers>
  size_t read_some(const MutableBuffers& buffers, beast::error_code& ec) {
    asio::mutable_buffer b;
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
      if (asio::mutable_buffer(*it).size() > 0) {
        b = *it;
        break;
      }
    }
    if (b.size() == 0) {
      ec = {};
      return 0;
    }
    const size_t n = wire.receive(b.data(), b.size(), deadline, ec);
    received += n;
    if (in_body && n > 0) wire.body_bytes(n);
    return n;
  }
  template <class MutableBuffers>
  size_t read_some(const MutableBuffers& buffers) {
    beast::error_code ec;
    size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
};

using RequestParser = http::request_parser<http::buffer_body>;

// The body of one request on the wire, read when the handler asks.
class WireBody final : public BodySource {
 public:
  WireBody(ConnStream& stream, beast::flat_buffer& buffer, RequestParser& parser, const HttpServerLimits& limits,
           bool expect_continue)
      : stream_(stream), buffer_(buffer), parser_(parser), limits_(limits), expect_continue_(expect_continue) {}

  BodyResult read_all(size_t limit) override {
    if (parser_.is_done()) return {BodyError::none, {}};
    if (auto cl = parser_.content_length(); cl && *cl > limit) {
      broken_ = true;
      return {BodyError::too_large, {}};
    }
    if (!send_continue()) {
      broken_ = true;
      return {BodyError::failed, {}};
    }
    std::string out;
    bool too_large = false;
    if (!pump(limit, &out, &too_large)) {
      broken_ = true;
      return {too_large ? BodyError::too_large : BodyError::failed, {}};
    }
    return {BodyError::none, std::move(out)};
  }

  // Whether the rest of the body, if any, can be read and dropped so that
  // the connection carries the next request.
  bool can_drain(size_t limit) const {
    if (parser_.is_done()) return true;
    if (broken_) return false;
    // A client waiting for "100 Continue" sends no body unasked.
    if (expect_continue_ && !continued_) return false;
    if (!parser_.chunked()) {
      auto left = parser_.content_length_remaining();
      if (left && *left > limit) return false;
    }
    return true;
  }

  // After the answer: the rest of the body, at most `limit` bytes, read
  // and dropped; false when the connection cannot go on.
  bool drain(size_t limit) {
    if (!can_drain(limit)) return false;
    if (parser_.is_done()) return true;
    bool too_large = false;
    return pump(limit, nullptr, &too_large);
  }

 private:
  bool send_continue() {
    if (!expect_continue_ || continued_) return true;
    continued_ = true;
    static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    iovec part{const_cast<char*>(kContinue), sizeof(kContinue) - 1};
    return stream_.wire.send(&part, 1, Clock::now() + limits_.write_time);
  }

  // Reads the rest of the body into `out` (or drops it), at most `limit` bytes.
  bool pump(size_t limit, std::string* out, bool* too_large) {
    stream_.deadline = Clock::now() + limits_.body_time;
    struct Coming {
      ConnStream& stream;
      explicit Coming(ConnStream& s) : stream(s) {
        stream.in_body = true;
        stream.wire.body_coming(true);
      }
      ~Coming() {
        stream.in_body = false;
        stream.wire.body_coming(false);
      }
    } coming(stream_);
    char chunk[16 * 1024];
    size_t total = 0;
    while (!parser_.is_done()) {
      parser_.get().body().data = chunk;
      parser_.get().body().size = sizeof(chunk);
      beast::error_code ec;
      http::read(stream_, buffer_, parser_, ec);
      if (ec == http::error::need_buffer) ec = {};
      if (ec) return false;
      size_t got = sizeof(chunk) - parser_.get().body().size;
      total += got;
      if (total > limit) {
        *too_large = true;
        return false;
      }
      if (out) out->append(chunk, got);
    }
    return true;
  }

  ConnStream& stream_;
  beast::flat_buffer& buffer_;
  RequestParser& parser_;
  const HttpServerLimits& limits_;
  bool expect_continue_;
  bool continued_ = false;
  bool broken_ = false;
};

bool header_safe(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

// How the length of an answer's body is told.
enum class BodyFraming { length, chunked, until_close };

std::string response_head(const ServerResponse& r, BodyFraming framing, uint64_t length, bool keep_alive,
                          bool http10) {
  const bool no_body = http_status_bodiless(r.status);
  std::string head;
  head.reserve(256);
  head += "HTTP/1.1 ";
  head += std::to_string(http_status_code(r.status));
  head += ' ';
  auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(http_status_code(r.status))));
  head.append(reason.data(), reason.size());
  head += "\r\n";
  for (const auto& [name, value] : r.headers) {
    if (name == "content-length" || name == "connection" || name == "transfer-encoding") continue;
    if (!header_safe(name) || !header_safe(value)) continue;
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  }
  if (!no_body && framing == BodyFraming::length) {
    head += "content-length: ";
    head += std::to_string(length);
    head += "\r\n";
  } else if (!no_body && framing == BodyFraming::chunked) {
    head += "transfer-encoding: chunked\r\n";
  }
  if (!keep_alive) {
    head += "connection: close\r\n";
  } else if (http10) {
    head += "connection: keep-alive\r\n";
  }
  head += "\r\n";
  return head;
}

bool write_response(Wire& wire, const ServerResponse& r, bool head_only, bool keep_alive, bool http10,
                    const HttpServerLimits& limits) {
  const bool no_body = http_status_bodiless(r.status);
  std::string head = response_head(r, BodyFraming::length, r.body.size(), keep_alive, http10);
  iovec parts[2] = {{head.data(), head.size()}, {const_cast<char*>(r.body.data()), r.body.size()}};
  int count = (head_only || no_body || r.body.empty()) ? 1 : 2;
  return wire.send(parts, count, Clock::now() + limits.write_time);
}

// A streamed answer on the connection: each write is on the wire before it
// returns, so the producer goes at the client's pace.
class WireStream final : public BodyStream {
 public:
  WireStream(Wire& wire, bool head_only, bool keep_alive, bool http10, const HttpServerLimits& limits)
      : wire_(wire), head_only_(head_only), keep_alive_(keep_alive), http10_(http10), limits_(limits) {}

  bool begin(const ServerResponse& head, std::optional<uint64_t> length) override {
    if (began_) return false;
    began_ = true;
    const bool no_body = http_status_bodiless(head.status);
    if (length) {
      framing_ = BodyFraming::length;
      length_ = *length;
    } else {
      framing_ = http10_ ? BodyFraming::until_close : BodyFraming::chunked;
    }
    if (framing_ == BodyFraming::until_close) keep_alive_ = false;
    if (no_body || head_only_) done_ = true;
    std::string text = response_head(head, framing_, length_, keep_alive_, http10_);
    iovec part{text.data(), text.size()};
    if (!wire_.send(&part, 1, Clock::now() + limits_.write_time)) broken_ = true;
    return !broken_;
  }

  bool write(std::string_view bytes) override {
    if (!began_ || broken_ || done_) return false;
    if (bytes.empty()) return true;
    if (framing_ == BodyFraming::length && bytes.size() > length_ - written_) {
      broken_ = true;
      return false;
    }
    char size_line[24];
    const int n = std::snprintf(size_line, sizeof size_line, "%zx\r\n", bytes.size());
    static constexpr char kCrlf[] = "\r\n";
    const bool chunked = framing_ == BodyFraming::chunked;
    iovec parts[3] = {{size_line, static_cast<size_t>(n)},
                      {const_cast<char*>(bytes.data()), bytes.size()},
                      {const_cast<char*>(kCrlf), 2}};
    if (!wire_.send(chunked ? parts : parts + 1, chunked ? 3 : 1, Clock::now() + limits_.write_time)) {
      broken_ = true;
      return false;
    }
    written_ += bytes.size();
    return true;
  }

  // A HEAD answer is whole once its head is out.
  void abort() override {
    if (!done_) broken_ = true;
  }
  bool began() const override { return began_; }
  // The answer did not reach the client whole.
  bool broken() const { return broken_; }

  // The body's end told to the client; false when the connection must end.
  bool finish() {
    if (broken_) return false;
    if (done_) return keep_alive_;
    if (framing_ == BodyFraming::length && written_ != length_) broken_ = true;
    if (framing_ == BodyFraming::chunked) {
      static constexpr char kLast[] = "0\r\n\r\n";
      iovec part{const_cast<char*>(kLast), sizeof(kLast) - 1};
      if (!wire_.send(&part, 1, Clock::now() + limits_.write_time)) broken_ = true;
    }
    return !broken_ && framing_ != BodyFraming::until_close && keep_alive_;
  }

 private:
  Wire& wire_;
  bool head_only_;
  bool keep_alive_;
  bool http10_;
  const HttpServerLimits& limits_;
  BodyFraming framing_ = BodyFraming::length;
  uint64_t length_ = 0;
  uint64_t written_ = 0;
  bool began_ = false;
  bool done_ = false;
  bool broken_ = false;
};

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

// Hands the connection to the WebSocket session. The socket is duplicated
// so that the server's own close of `fd` stays the one close of that number.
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
  ws.set_option(beast::websocket::stream_base::timeout{std::chrono::seconds(5), beast::websocket::stream_base::none(),
                                                       false});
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

// What a client sent, then its end, handed out at most `piece` bytes a read;
// the answers collected.
class MemoryWire final : public Wire {
 public:
  MemoryWire(std::string_view received, size_t piece) : left_(received), piece_(piece) {}

  size_t receive(void* data, size_t size, Clock::time_point, beast::error_code& ec) override {
    if (left_.empty()) {
      ec = asio::error::eof;
      return 0;
    }
    size_t n = std::min(size, left_.size());
    if (piece_ > 0) n = std::min(n, piece_);
    std::memcpy(data, left_.data(), n);
    left_.remove_prefix(n);
    ec = {};
    return n;
  }
  bool send(const iovec* parts, int count, Clock::time_point) override {
    for (int i = 0; i < count; ++i) sent_.append(static_cast<const char*>(parts[i].iov_base), parts[i].iov_len);
    return true;
  }
  bool run_websocket(const ServerRequest&, const ServerResponse&) override { return true; }

  std::string take_sent() { return std::move(sent_); }

 private:
  std::string_view left_;
  size_t piece_;
  std::string sent_;
};

// The answer when the server has no worker, queue place or session left
// for a request: the client is told to come back shortly.
ServerResponse server_busy_answer() {
  ServerResponse r = ServerResponse::text(HttpStatus::unavailable, "Server busy; retry shortly.");
  r.set_header("retry-after", "1");
  r.close = true;
  return r;
}

// The answer to a head that did not read: 431 for one too long, 400 for
// one that is not HTTP; nothing when the client went or took too long.
AfterAnswer refuse_head(Wire& wire, const beast::error_code& ec, const HttpServerLimits& limits) {
  if (ec == http::error::header_limit) {
    write_response(wire, ServerResponse::empty(HttpStatus::header_fields_too_large), false, false, false, limits);
    return AfterAnswer::linger;
  }
  if (ec.category() == beast::error_code(http::error::bad_target).category() && ec != http::error::end_of_stream &&
      ec != http::error::partial_message) {
    write_response(wire, ServerResponse::empty(HttpStatus::bad_request), false, false, false, limits);
    return AfterAnswer::linger;
  }
  return AfterAnswer::end;
}

// Answers the request whose head `parser` holds: the handler runs, its
// answer is written, and the body it left unread is drained.
AfterAnswer answer_request(Wire& wire, ConnStream& stream, beast::flat_buffer& buffer, RequestParser& parser,
                           const Router& router, const HttpServerLimits& limits, const std::atomic<bool>& stopping,
                           const std::optional<PeerAddress>& peer) {
  auto& head = parser.get();
  ServerRequest req;
  req.method = std::string(head.method_string());
  req.target = std::string(head.target());
  for (const auto& field : head) req.headers.add(field.name_string(), std::string(field.value()));
  req.peer = peer;
  bool expect_continue = false;
  if (auto expect = req.headers.first("expect")) expect_continue = iequals_ascii(*expect, "100-continue");
  auto body = std::make_shared<WireBody>(stream, buffer, parser, limits, expect_continue);
  req.body = body;
  req.client_gone = wire.gone_check();
  const bool http10 = head.version() < 11;
  bool keep = head.keep_alive();

  const RequestStart start = wire.start_request(req);
  if (start == RequestStart::closed) return AfterAnswer::end;
  ServerResponse resp;
  if (start == RequestStart::over_share) {
    resp = ServerResponse::text(HttpStatus::too_many_requests, "Too many requests at once from one client");
    resp.close = true;
  } else if (!take_target_as_path(req.method, req.target)) {
    // What is routed and what the gates judge is a path, or nothing.
    resp = ServerResponse::empty(HttpStatus::bad_request);
    resp.close = true;
  } else {
    try {
      resp = router.handle(req);
    } catch (const std::exception& e) {
      log_line("http", std::string("handler failed: ") + e.what());
      resp = ServerResponse::text(HttpStatus::internal_error, "Internal error");
    }
  }
  if (resp.websocket) {
    if (is_websocket_upgrade(req) && !stopping.load()) {
      auto session = std::move(resp);
      req.body.reset();
      if (wire.run_websocket(req, session)) return AfterAnswer::end;
      resp = server_busy_answer();
    } else {
      resp = ServerResponse::text(HttpStatus::bad_request, "WebSocket upgrade expected");
    }
  }
  // A body that cannot be drained ends the connection after this answer.
  keep = keep && !resp.close && !stopping.load() && body->can_drain(req.body_limit);
  const bool head_only = req.method == "HEAD";
  if (resp.streamed) {
    WireStream out(wire, head_only, keep, http10, limits);
    ServerResponse unstarted;
    try {
      unstarted = resp.streamed(out);
    } catch (const std::exception& e) {
      log_line("http", std::string("streamed answer failed: ") + e.what());
      out.abort();
      unstarted = ServerResponse::text(HttpStatus::internal_error, "Internal error");
    }
    if (out.began()) {
      keep = out.finish();
      wire.end_request();
      // A whole answer that ends with the connection still reaches the client.
      if (!keep) return out.broken() ? AfterAnswer::end : AfterAnswer::linger;
      return body->drain(req.body_limit) ? AfterAnswer::next : AfterAnswer::end;
    }
    resp = std::move(unstarted);
    keep = keep && !resp.close;
  }
  const bool written = write_response(wire, resp, head_only, keep, http10, limits);
  wire.end_request();
  if (!written) return AfterAnswer::end;
  if (!keep) return AfterAnswer::linger;
  return body->drain(req.body_limit) ? AfterAnswer::next : AfterAnswer::end;
}

// Reads and answers the requests of one connection held in memory until it
// ends: what a served connection does, with no waiting.
void serve_requests(Wire& wire, const Router& router, const HttpServerLimits& limits, const std::atomic<bool>& stopping,
                    const std::optional<PeerAddress>& peer) {
  ConnStream stream{wire, Clock::now()};
  beast::flat_buffer buffer;
  AfterAnswer after = AfterAnswer::next;
  while (after == AfterAnswer::next && !stopping.load()) {
    RequestParser parser;
    parser.header_limit(static_cast<std::uint32_t>(limits.head_bytes));
    parser.body_limit(boost::none);  // each route's limit is applied when its handler reads
    stream.deadline = Clock::now() + limits.head_time;
    beast::error_code ec;
    // Beast holds only the part of a head not yet parsed to its limit, so
    // the head as a whole is measured here: read_header takes the head's
    // bytes alone out of the buffer.
    const uint64_t before = stream.received - buffer.size();
    http::read_header(stream, buffer, parser, ec);
    if (!ec && stream.received - buffer.size() - before > limits.head_bytes) ec = http::error::header_limit;
    after = ec ? refuse_head(wire, ec, limits)
               : answer_request(wire, stream, buffer, parser, router, limits, stopping, peer);
  }
}

std::optional<PeerAddress> peer_of(const sockaddr_storage& ss) {
  char text[INET6_ADDRSTRLEN] = {0};
  if (ss.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    if (!::inet_ntop(AF_INET, &a->sin_addr, text, sizeof(text))) return std::nullopt;
    return PeerAddress{text, ntohs(a->sin_port)};
  }
  if (ss.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    if (!::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof(text))) return std::nullopt;
    return PeerAddress{text, ntohs(a->sin6_port)};
  }
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- listener

HttpListener::~HttpListener() {
  if (fd_ >= 0) ::close(fd_);
}

HttpListener::HttpListener(HttpListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_), errno_(other.errno_), error_(std::move(other.error_)) {}

HttpListener& HttpListener::operator=(HttpListener&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
    errno_ = other.errno_;
    error_ = std::move(other.error_);
  }
  return *this;
}

int HttpListener::release() { return std::exchange(fd_, -1); }

HttpListener HttpListener::bind(std::string_view address, uint16_t port) {
  HttpListener out;
  auto failed = [&](int err) {
    out.errno_ = err;
    out.error_ = os_error_text(err);
    if (out.fd_ >= 0) ::close(out.fd_);
    out.fd_ = -1;
    return std::move(out);
  };
  sockaddr_storage ss{};
  socklen_t len = 0;
  std::string addr(address);
  if (auto* v4 = reinterpret_cast<sockaddr_in*>(&ss); ::inet_pton(AF_INET, addr.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    len = sizeof(sockaddr_in);
  } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss); ::inet_pton(AF_INET6, addr.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    len = sizeof(sockaddr_in6);
  } else {
    return failed(EINVAL);
  }
  out.fd_ = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (out.fd_ < 0) return failed(errno);
  int one = 1;
  ::setsockopt(out.fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  if (ss.ss_family == AF_INET6) ::setsockopt(out.fd_, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
  if (::bind(out.fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0) return failed(errno);
  if (::listen(out.fd_, 1024) != 0) return failed(errno);
  sockaddr_storage bound{};
  socklen_t blen = sizeof(bound);
  if (::getsockname(out.fd_, reinterpret_cast<sockaddr*>(&bound), &blen) == 0) {
    out.port_ = bound.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port)
                                           : ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  }
  return out;
}

// ---------------------------------------------------------------- server

// One open connection as the server counts it. Its thread marks it busy
// and idle again without the table's lock; one closing it to make room
// takes an idle one only while it stays idle, so a request that starts
// then either runs whole or never begins.
struct ConnSlot {
  static constexpr uint8_t kBusy = 1;     // a request is being answered
  static constexpr uint8_t kClosing = 2;  // closed to make room; its reads are ending

  std::string client;   // the address it is counted under; empty: this computer itself
  bool local = false;   // from 127.0.0.1 or ::1
  std::atomic<uint8_t> state{0};
  std::atomic<Clock::rep> idle_since{0};
  Clock::time_point opened;
  bool in_body = false;  // a request body is being read
  Clock::time_point body_since;
  uint64_t body_bytes = 0;
  // Its request's client speaks for a forwarded one (`client`, until the
  // request ends); touched by that request's thread, and under the lock.
  bool speaks_for = false;
  // The waits of the handler running for it, called off when it is closed
  // or its client goes.
  WaitCancel cancel;

  bool busy() const { return (state.load() & kBusy) != 0; }
  bool closing() const { return (state.load() & kClosing) != 0; }
  Clock::time_point idle_at() const { return Clock::time_point(Clock::duration(idle_since.load())); }
  void idle_now() { idle_since.store(Clock::now().time_since_epoch().count()); }
};

class Conn;

// The server's connections are served on lanes, each an I/O context run by
// one thread, as a web server's workers are: a connection stays on the lane
// it was given at accept, where its requests are read and parsed. A lane
// never runs a handler, which may wait (on its client's body, on a client
// slow to take the answer, on the node, on a file): a parsed request goes
// to a fixed pool of workers, in turn round by round across clients (the
// earliest of the client with the fewest running first, one client's at
// most `kClientWorkers` at once), and when the turns are full it is
// answered 503 with a Retry-After on its lane. A WebSocket session keeps the worker that
// upgraded it, and another takes its place in the pool, up to a fixed
// number of sessions. So the threads stay under a bound whatever the
// clients do, and no handler holds up the reading of other connections.
struct HttpServer::Core : std::enable_shared_from_this<HttpServer::Core> {
  uint16_t port = 0;
  std::shared_ptr<const Router> router;
  HttpServerLimits limits;
  std::atomic<bool> stopping{false};
  mutable std::mutex mu;
  std::condition_variable idle;
  std::map<int, ConnSlot> connections;
  // The connections not closing, kept by admit and end_connection so that a
  // request's wait reads it without the lock or a walk of the table.
  std::atomic<size_t> live{0};

  std::vector<std::unique_ptr<ServerLane>> lanes;
  std::optional<asio::ip::tcp::acceptor> acceptor;  // on the first lane
  std::optional<asio::steady_timer> accept_pause;

  // The workers and the requests waiting for one, in the order they came.
  struct Turn {
    std::shared_ptr<Conn> conn;
    std::string client;  // empty: this computer's own
  };
  std::mutex pool_mu;
  std::condition_variable pool_wake;
  std::condition_variable pool_changed;
  std::deque<Turn> turns;
  std::map<std::string, size_t, std::less<>> running;  // workers busy per outside client
  size_t workers = 0;                                  // worker threads alive, sessions' included
  size_t sessions = 0;                                 // of them, running a WebSocket session
  bool pool_stop = false;

  // Under `mu`: sets `live` from the table.
  // Under `mu`: sets `live` from the table.
  void recount();
  // The lane a new connection goes to (on the accepting lane).
  ServerLane& lane_for_new();
  void accept_next();
  void accept_ready();
  // Under `mu`: the new connection's place, after closing an idle one if
  // need be; null when it has none.
  ConnSlot* admit(int fd, const std::optional<PeerAddress>& peer);
  // Drops the connection from the table and closes its socket.
  void end_connection(int fd, asio::ip::tcp::socket& socket);
  // Hands the parsed request of `conn` to the workers; false when no turn
  // is left for it.
  bool submit(std::shared_ptr<Conn> conn, const std::string& client);
  // Under `pool_mu`: starts one more worker; false when none could start.
  bool start_worker_locked();
  void run_worker();
  // Under `pool_mu`: the turn a worker takes next, if any may run now.
  std::optional<Turn> next_turn();
  // The worker running a handler turns to a WebSocket session (false when
  // there is no room for one), and back when it ends.
  bool session_begins();
  void session_ends();
  // Under `mu`: the waiting requests of connections closed to make room go
  // unrun, their connections ended on their lanes.
  void drop_closed_turns();
  // The wait for a head (or its first byte), shorter as the places run out.
  std::chrono::milliseconds wait_for(std::chrono::milliseconds base) const;
  // Marks the connection busy with a request; false when it must end (closed
  // to make room, or its forwarded client is past its share).
  RequestStart start_request(ConnSlot& slot, const ServerRequest& req);
  void end_request(ConnSlot& slot);
  void body_coming(int fd, bool coming);
  void body_bytes(int fd, size_t n);
  // Under `mu`: closes the oldest idle connection of those `which` picks,
  // else the one whose body comes slowest; false when neither is there.
  bool make_room(const std::function<bool(const ConnSlot&)>& which);
  // Under `mu`: room for a connection of an outside `client` holding `mine`
  // places, made by the client (of those `which` picks) holding the most
  // when that is at least two and more than `mine`, else by `client` itself
  // when it holds two or more: its oldest idle connection, else its slowest
  // body, else its longest-held. So a handful of addresses cannot hold every
  // place against a newcomer, and a client holding one keeps it while any
  // other holds more. Otherwise as make_room.
  bool make_room_from_the_most(const std::function<bool(const ConnSlot&)>& which, const std::string& client,
                               size_t mine);
};

namespace {

bool own_computer(const std::optional<PeerAddress>& peer) {
  return peer && (peer->ip == "127.0.0.1" || peer->ip == "::1" || peer->ip == "::ffff:127.0.0.1");
}

size_t live_count(const std::map<int, ConnSlot>& conns, const std::function<bool(const ConnSlot&)>& which) {
  size_t n = 0;
  for (const auto& [fd, c] : conns)
    if (!c.closing() && which(c)) ++n;
  return n;
}

// Under the table's lock: the connection is closed, and its handler's waits called off.
void close_slot(int fd, ConnSlot& c) {
  c.state.fetch_or(ConnSlot::kClosing);
  ::shutdown(fd, SHUT_RDWR);
  c.cancel.cancel();
}

// Closes the idle connection, of those `which` picks, that has waited longest.
bool close_oldest_idle(std::map<int, ConnSlot>& conns, const std::function<bool(const ConnSlot&)>& which) {
  for (;;) {
    auto oldest = conns.end();
    Clock::time_point oldest_at;
    for (auto it = conns.begin(); it != conns.end(); ++it) {
      const ConnSlot& c = it->second;
      if (c.state.load() != 0 || !which(c)) continue;
      const Clock::time_point at = c.idle_at();
      if (oldest == conns.end() || at < oldest_at) {
        oldest = it;
        oldest_at = at;
      }
    }
    if (oldest == conns.end()) return false;
    uint8_t idle = 0;
    if (oldest->second.state.compare_exchange_strong(idle, ConnSlot::kClosing)) {
      close_slot(oldest->first, oldest->second);
      return true;
    }
    // It began a request meanwhile: look again.
  }
}

// Closes the connection, of those `which` picks, whose body has come at the
// lowest rate, among those at least `grace` into it.
bool shed_slowest_body(std::map<int, ConnSlot>& conns, const std::function<bool(const ConnSlot&)>& which,
                       std::chrono::milliseconds grace) {
  const auto now = Clock::now();
  auto slowest = conns.end();
  double slowest_rate = 0;
  for (auto it = conns.begin(); it != conns.end(); ++it) {
    const ConnSlot& c = it->second;
    if (c.closing() || !c.in_body || now - c.body_since < grace || !which(c)) continue;
    const double seconds = std::chrono::duration<double>(now - c.body_since).count();
    const double rate = static_cast<double>(c.body_bytes) / seconds;
    if (slowest == conns.end() || rate < slowest_rate) {
      slowest = it;
      slowest_rate = rate;
    }
  }
  if (slowest == conns.end()) return false;
  close_slot(slowest->first, slowest->second);
  return true;
}

}  // namespace

void HttpServer::Core::recount() {
  live.store(live_count(connections, [](const ConnSlot&) { return true; }), std::memory_order_relaxed);
}

bool HttpServer::Core::make_room(const std::function<bool(const ConnSlot&)>& which) {
  return close_oldest_idle(connections, which) || shed_slowest_body(connections, which, limits.body_grace);
}

bool HttpServer::Core::make_room_from_the_most(const std::function<bool(const ConnSlot&)>& which,
                                               const std::string& client, size_t mine) {
  const auto most = client_holding_most(
      connections, [](const auto& entry) -> const std::string& { return entry.second.client; },
      [&](const auto& entry) { return !entry.second.closing() && !entry.second.local && which(entry.second); });
  std::string victim;
  if (most && most->second >= 2 && most->second > mine)
    victim = most->first;
  else if (mine >= 2)
    victim = client;
  else
    return make_room(which);
  const auto theirs = [&](const ConnSlot& c) { return !c.local && c.client == victim && which(c); };
  if (make_room(theirs)) return true;
  auto longest = connections.end();
  for (auto it = connections.begin(); it != connections.end(); ++it)
    if (!it->second.closing() && theirs(it->second) &&
        (longest == connections.end() || it->second.opened < longest->second.opened))
      longest = it;
  if (longest == connections.end()) return make_room(which);
  close_slot(longest->first, longest->second);
  return true;
}

void HttpServer::Core::body_coming(int fd, bool coming) {
  std::lock_guard lock(mu);
  auto it = connections.find(fd);
  if (it == connections.end()) return;
  it->second.in_body = coming;
  // A body read before its handler runs is a request running.
  if (coming) it->second.state.fetch_or(ConnSlot::kBusy);
  it->second.body_since = Clock::now();
  it->second.body_bytes = 0;
}

void HttpServer::Core::body_bytes(int fd, size_t n) {
  std::lock_guard lock(mu);
  auto it = connections.find(fd);
  if (it != connections.end()) it->second.body_bytes += n;
}

ConnSlot* HttpServer::Core::admit(int fd, const std::optional<PeerAddress>& peer) {
  const bool local = own_computer(peer);
  const std::string client = local ? std::string() : peer ? client_key(peer->ip) : std::string("?");
  auto any = [](const ConnSlot&) { return true; };
  auto outside = [](const ConnSlot& c) { return !c.local; };
  size_t mine = 0;
  if (!local) {
    auto same = [&](const ConnSlot& c) { return c.client == client; };
    mine = live_count(connections, same);
    if (mine >= limits.per_client_connections && !make_room(same)) return nullptr;
    const size_t reserve = std::min(limits.local_reserve, limits.max_connections);
    if (live_count(connections, outside) >= limits.max_connections - reserve &&
        !make_room_from_the_most(outside, client, mine))
      return nullptr;
  }
  if (live_count(connections, any) >= limits.max_connections &&
      !(local ? make_room(any) : make_room_from_the_most(any, client, mine)))
    return nullptr;
  const auto [at, added] = connections.try_emplace(fd);
  ConnSlot& slot = at->second;
  slot.local = local;
  slot.client = client;
  slot.idle_now();
  slot.opened = slot.idle_at();
  return &slot;
}

std::chrono::milliseconds HttpServer::Core::wait_for(std::chrono::milliseconds base) const {
  const size_t live = this->live.load(std::memory_order_relaxed);
  const double fill = limits.max_connections ? static_cast<double>(live) / limits.max_connections : 1.0;
  if (fill <= 0.5) return base;
  const auto scaled = std::chrono::milliseconds(static_cast<int64_t>(base.count() * std::max(0.0, 2 * (1 - fill))));
  return std::max(std::min(limits.least_wait, base), scaled);
}

RequestStart HttpServer::Core::start_request(ConnSlot& slot, const ServerRequest& req) {
  uint8_t state = slot.state.load();
  while ((state & ConnSlot::kClosing) == 0 && !slot.state.compare_exchange_weak(state, state | ConnSlot::kBusy)) {
  }
  if ((state & ConnSlot::kClosing) != 0) return RequestStart::closed;
  if (slot.local && limits.forwarded_client) {
    if (auto client = limits.forwarded_client(req)) {
      std::lock_guard lock(mu);
      auto same = [&](const ConnSlot& c) { return c.client == *client; };
      if (live_count(connections, same) >= limits.per_client_connections) return RequestStart::over_share;
      slot.client = *client;
      slot.speaks_for = true;
    }
  }
  return RequestStart::go;
}

void HttpServer::Core::end_request(ConnSlot& slot) {
  if (slot.speaks_for) {
    std::lock_guard lock(mu);
    slot.client.clear();
    slot.speaks_for = false;
  }
  slot.idle_now();
  slot.state.fetch_and(static_cast<uint8_t>(~ConnSlot::kBusy));
}

namespace {

// The lanes: one a core this process may run on, as a web server's workers.
size_t lane_count() {
  size_t cores = std::thread::hardware_concurrency();
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<size_t>(CPU_COUNT(&set));
  return std::clamp<size_t>(cores, 2, 16);
}

// Connections a lane takes before the next lane is given new ones. A lane
// serving several finds one ready more often when it looks, and sleeps less
// often; with few clients the other lanes stay asleep. Past a few dozen
// connections a lane takes twice as many: at 64 that halved the sleeps
// per answer, and more clients than the lanes' shares still spread evenly.
constexpr size_t kLaneShare = 4;
constexpr size_t kLaneShareFrom = 8 * kLaneShare;

// One outside client's handlers running at once, at most: the others' turns
// come first.
constexpr size_t kClientWorkers = 16;

}  // namespace

bool HttpServer::Core::start_worker_locked() {
  try {
    std::thread([self = shared_from_this()] { self->run_worker(); }).detach();
  } catch (const std::system_error& e) {
    log_line("http", std::string("no thread for the server: ") + e.what());
    return false;
  }
  ++workers;
  return true;
}

std::optional<HttpServer::Core::Turn> HttpServer::Core::next_turn() {
  // Round by round: the earliest turn of the client with the fewest
  // handlers running goes first.
  auto next = turns.end();
  size_t fewest = 0;
  for (auto it = turns.begin(); it != turns.end(); ++it) {
    const auto busy = it->client.empty() ? running.end() : running.find(it->client);
    const size_t mine = busy == running.end() ? 0 : busy->second;
    if (mine >= kClientWorkers) continue;
    if (next == turns.end() || mine < fewest) {
      next = it;
      fewest = mine;
      if (mine == 0) break;
    }
  }
  if (next == turns.end()) return std::nullopt;
  Turn turn = std::move(*next);
  turns.erase(next);
  return turn;
}

bool HttpServer::Core::submit(std::shared_ptr<Conn> conn, const std::string& client) {
  {
    std::lock_guard lock(pool_mu);
    if (pool_stop || turns.size() >= limits.waiting_requests) return false;
    turns.push_back({std::move(conn), client});
  }
  pool_wake.notify_one();
  return true;
}

bool HttpServer::Core::session_begins() {
  std::lock_guard lock(pool_mu);
  if (sessions >= limits.websocket_sessions) return false;
  ++sessions;
  // The pool keeps its number of workers for handlers.
  if (workers - sessions < limits.workers) start_worker_locked();
  return true;
}

void HttpServer::Core::session_ends() {
  std::lock_guard lock(pool_mu);
  --sessions;
}

void HttpServer::Core::end_connection(int fd, asio::ip::tcp::socket& socket) {
  {
    std::lock_guard lock(mu);
    connections.erase(fd);
    recount();
    beast::error_code ignored;
    if (socket.is_open())
      socket.close(ignored);
    else
      ::close(fd);
  }
  idle.notify_all();
}

namespace {

// Some bytes from the socket, waiting for them until `deadline`; with no
// deadline a read that would wait fails at once (as a timeout).
size_t socket_receive(int fd, void* data, size_t size, std::optional<Clock::time_point> deadline,
                      beast::error_code& ec) {
  for (;;) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n > 0) {
      ec = {};
      return static_cast<size_t>(n);
    }
    if (n == 0) {
      ec = asio::error::eof;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ec = beast::error_code(errno, boost::system::system_category());
      return 0;
    }
    if (!deadline || !qs::wait_readable(fd, *deadline)) {
      ec = beast::error::timeout;
      return 0;
    }
  }
}

// The socket of an accepted connection, counted by its server, while one
// of its requests is answered on its lane's thread.
class SocketWire final : public Wire {
 public:
  // A wire that must not wait (a lane's) sends what the socket takes now.
  SocketWire(HttpServer::Core& core, int fd, ConnSlot& slot, std::function<bool()> gone, bool no_wait = false)
      : core_(core), fd_(fd), slot_(slot), gone_(std::move(gone)), no_wait_(no_wait) {}

  size_t receive(void* data, size_t size, Clock::time_point deadline, beast::error_code& ec) override {
    return socket_receive(fd_, data, size, deadline, ec);
  }
  bool send(const iovec* parts, int count, Clock::time_point deadline) override {
    return send_all(fd_, parts, count, no_wait_ ? Clock::now() : deadline);
  }
  bool run_websocket(const ServerRequest& req, const ServerResponse& resp) override {
    // A session lasts as long as its client stays, on this worker.
    if (!core_.session_begins()) return false;
    qs::run_websocket(fd_, req, resp, core_.limits);
    core_.session_ends();
    return true;
  }
  std::chrono::milliseconds wait_for(std::chrono::milliseconds base) const override { return core_.wait_for(base); }
  RequestStart start_request(const ServerRequest& req) override { return core_.start_request(slot_, req); }
  void end_request() override { core_.end_request(slot_); }
  void body_coming(bool coming) override { core_.body_coming(fd_, coming); }
  void body_bytes(size_t n) override { core_.body_bytes(fd_, n); }
  std::function<bool()> gone_check() override { return gone_; }

 private:
  HttpServer::Core& core_;
  int fd_;
  ConnSlot& slot_;
  std::function<bool()> gone_;
  bool no_wait_;
};

// The socket of a connection whose request its lane answers itself, which
// never waits: what the socket takes now goes out at once, and the rest is
// kept for the lane to write as the client takes it. The body is in hand
// already; a read that would wait fails.
class LaneWire final : public Wire {
 public:
  LaneWire(HttpServer::Core& core, int fd, ConnSlot& slot) : core_(core), fd_(fd), slot_(slot) {}

  size_t receive(void* data, size_t size, Clock::time_point, beast::error_code& ec) override {
    return socket_receive(fd_, data, size, std::nullopt, ec);
  }
  bool send(const iovec* parts, int count, Clock::time_point) override {
    if (broken_) return false;
    size_t sent = 0;
    if (rest_.empty()) {
      msghdr msg{};
      msg.msg_iov = const_cast<iovec*>(parts);
      msg.msg_iovlen = static_cast<size_t>(count);
      ssize_t n;
      do {
        n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
      } while (n < 0 && errno == EINTR);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        broken_ = true;
        return false;
      }
      sent = n < 0 ? 0 : static_cast<size_t>(n);
    }
    for (int i = 0; i < count; ++i) {
      const size_t skip = std::min(sent, parts[i].iov_len);
      sent -= skip;
      rest_.append(static_cast<const char*>(parts[i].iov_base) + skip, parts[i].iov_len - skip);
    }
    return true;
  }
  // A session would hold the lane: the answer is that no room is left.
  bool run_websocket(const ServerRequest&, const ServerResponse&) override { return false; }
  std::chrono::milliseconds wait_for(std::chrono::milliseconds base) const override { return core_.wait_for(base); }
  RequestStart start_request(const ServerRequest& req) override { return core_.start_request(slot_, req); }
  // The connection stays busy until the client has the whole answer, so
  // that it is not taken for an idle one meanwhile: the lane ends the
  // request once the rest is written.
  void end_request() override { ended_ = true; }

  // What the socket did not take yet.
  std::string take_rest() { return std::move(rest_); }
  bool request_ended() const { return ended_; }

 private:
  HttpServer::Core& core_;
  int fd_;
  ConnSlot& slot_;
  std::string rest_;
  bool broken_ = false;
  bool ended_ = false;
};

}  // namespace

// One accepted connection. Waiting for a request and reading its head, and
// the lingering close, are asynchronous on its lane. A parsed request whose
// route answers at once, its body in hand, is answered on the lane too,
// what the socket does not take at once written as the client takes it;
// any other is answered on a worker, as one call, while the lane watches
// for its client going, and the connection goes back to its lane after
// (see HttpServer::Core). The read chain is one at a time; the deadline's
// timer runs beside it under `timer_mu_`, and ends a wait that is over by
// shutting the socket, which ends the pending read or write.
class Conn final : public std::enable_shared_from_this<Conn> {
 public:
  Conn(HttpServer::Core& core, ServerLane& lane, asio::ip::tcp::socket socket, ConnSlot& slot,
       std::optional<PeerAddress> peer)
      : core_(core),
        lane_(lane),
        socket_(std::move(socket)),
        fd_(socket_.native_handle()),
        slot_(slot),
        peer_(std::move(peer)),
        client_(own_computer(peer_) ? std::string() : client_key(peer_ ? peer_->ip : std::string("?"))),
        timer_(socket_.get_executor()) {}

  void start() { run(); }

  int fd() const { return fd_; }

  // Its request is not answered: the connection ends on its lane.
  void abandon() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->after_answer(AfterAnswer::end); });
  }

  // On a worker: answers the parsed request, then hands the connection
  // back to its lane.
  void answer() {
    AfterAnswer after = AfterAnswer::end;
    // A request whose client went while it waited for its turn is not run.
    if (client_gone()) return abandon();
    try {
      std::weak_ptr<Conn> weak = weak_from_this();
      SocketWire wire(core_, fd_, slot_, [weak] {
        auto conn = weak.lock();
        return !conn || conn->client_gone();
      });
      ConnStream stream{wire, Clock::now()};
      // The handler's waits end when its connection is closed or its client goes.
      WaitCancelScope cancel(&slot_.cancel);
      after = answer_request(wire, stream, buffer_, *parser_, *core_.router, core_.limits, core_.stopping, peer_);
    } catch (const std::exception& e) {
      log_line("http", std::string("connection failed: ") + e.what());
    }
    asio::post(socket_.get_executor(), [self = shared_from_this(), after] { self->after_answer(after); });
  }

 private:
  static constexpr size_t kLingerDrop = 4 * 1024 * 1024;
  // The largest body read on the lane before its handler runs: past the
  // bodies the phones send (the companion's 210,000 bytes among them), so
  // that a crowd trickling them holds no worker.
  static constexpr uint64_t kBodyAhead = 256 * 1024;

  // Serves the requests whose bytes are in hand, one after another, until
  // the connection must wait for more, waits for a worker, or ends.
  void run() {
    for (;;) {
      if (!parser_) {
        if (core_.stopping.load()) return end();
        if (buffer_.size() == 0) return wait_for_request();
        begin_head();
      }
      beast::error_code ec;
      if (!parse_head(ec)) return read_head();
      if (ec) {
        set_deadline(Clock::time_point::max());
        SocketWire wire(core_, fd_, slot_, {}, true);
        const AfterAnswer after = refuse_head(wire, ec, core_.limits);
        parser_.reset();
        return after == AfterAnswer::linger ? linger() : end();
      }
      if (!body_in_hand()) return read_body_ahead();
      if (!answered_here()) return;
    }
  }

  // From a worker, on the lane.
  void after_answer(AfterAnswer after) {
    // The watch for the client going ends with the request.
    ++watch_round_;
    beast::error_code ignored;
    socket_.cancel(ignored);
    if (go_on(after)) run();
  }

  // True when the next request may be read.
  bool go_on(AfterAnswer after) {
    parser_.reset();
    if (after == AfterAnswer::linger) {
      linger();
      return false;
    }
    if (after == AfterAnswer::end) {
      end();
      return false;
    }
    return true;
  }

  // The parsed request, its body in hand or the worker's to read: answered
  // here when its route answers at once and its body is all here, else
  // handed to the workers. True once its answer is out and the next
  // request may be read.
  bool answered_here() {
    if (body_ahead_) {
      body_ahead_ = false;
      core_.body_coming(fd_, false);
    }
    // No wait's deadline holds while the request is answered.
    set_deadline(Clock::time_point::max());
    if (!answers_at_once()) {
      dispatch();
      return false;
    }
    LaneWire wire(core_, fd_, slot_);
    AfterAnswer after = AfterAnswer::end;
    try {
      ConnStream stream{wire, Clock::now()};
      after = answer_request(wire, stream, buffer_, *parser_, *core_.router, core_.limits, core_.stopping, peer_);
    } catch (const std::exception& e) {
      log_line("http", std::string("connection failed: ") + e.what());
    }
    std::string rest = wire.take_rest();
    const bool ended = wire.request_ended();
    if (rest.empty() || after == AfterAnswer::end) {
      if (ended) core_.end_request(slot_);
      return go_on(after);
    }
    // The client takes the rest as it can, within the write time.
    unsent_ = std::move(rest);
    set_deadline(Clock::now() + core_.limits.write_time);
    asio::async_write(socket_, asio::buffer(unsent_),
                      [self = shared_from_this(), after, ended](const beast::error_code& ec, size_t) {
                        self->unsent_.clear();
                        self->set_deadline(Clock::time_point::max());
                        if (ended) self->core_.end_request(self->slot_);
                        if (ec) return self->end();
                        if (self->go_on(after)) self->run();
                      });
    return false;
  }

  // Whether the parsed request may be answered on the lane: its route says
  // it answers at once, and no byte of its body is still to come.
  bool answers_at_once() const {
    const auto& head = parser_->get();
    const std::string_view target(head.target().data(), head.target().size());
    if (!target.starts_with('/')) return false;
    if (!parser_->is_done()) {
      const auto length = parser_->content_length();
      if (parser_->chunked() || !length || buffer_.size() < *length) return false;
    }
    const std::string_view method(head.method_string().data(), head.method_string().size());
    return core_.router->answers_at_once(method, target.substr(0, target.find('?')));
  }

  // While a worker answers: the client closing its end, or failing, calls
  // off the handler's waits.
  void watch_for_gone() {
    socket_.async_wait(asio::socket_base::wait_read,
                       [self = shared_from_this(), round = watch_round_](const beast::error_code& ec) {
                         if (!ec && round == self->watch_round_) self->look_for_gone();
                       });
    // An end that came before the watch began.
    look_for_gone(false);
  }

  void look_for_gone(bool again = true) {
    char byte;
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
      slot_.cancel.cancel();
    else if (n < 0 && again)
      watch_for_gone();  // woken with nothing there
  }

  // Whether the client closed its end, or the connection was closed to
  // make room, while a handler runs.
  bool client_gone() {
    if (slot_.cancel.cancelled()) return true;
    std::lock_guard lock(timer_mu_);
    if (closed_) return true;
    char byte;
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }

  // The wait for a request's first byte: the head time for the first, the
  // idle time between requests, both shorter as the places run out.
  void wait_for_request() {
    set_deadline(Clock::now() + core_.wait_for(first_ ? core_.limits.head_time : core_.limits.idle_time));
    read_more();
  }

  // The rest of a head, within the head time from its first byte.
  void read_head() {
    if (!head_waits_) {
      head_waits_ = true;
      set_deadline(head_began_ + core_.wait_for(core_.limits.head_time));
    }
    read_more();
  }

  void read_more() { read_some(beast::read_size(buffer_, 65536)); }

  // One read chain for requests and the lingering close alike.
  void read_some(size_t size) {
    socket_.async_read_some(buffer_.prepare(size),
                            [self = shared_from_this()](const beast::error_code&, size_t n) { self->got(n); });
  }

  void got(size_t n) {
    if (lingering_) {
      dropped_ += n;
      if (n == 0 || dropped_ >= kLingerDrop) return end();
      return read_some(16 * 1024);
    }
    buffer_.commit(n);
    // Gone, failed, or the wait is over: a head cut short is not answered.
    if (n == 0) return end();
    if (body_ahead_) {
      core_.body_bytes(fd_, n);
      if (!body_in_hand()) return read_body_ahead();
      if (!answered_here()) return;
    }
    run();
  }

  // Whether what the handler may read of the body is in hand, or is the
  // worker's to read: a small sized body is read here first, so that a
  // body trickled in holds no worker; a larger or chunked one, or one the
  // client sends only once asked ("100-continue"), the worker reads.
  bool body_in_hand() const {
    if (parser_->is_done() || parser_->chunked()) return true;
    const auto length = parser_->content_length();
    if (!length || *length > kBodyAhead) return true;
    const auto expect = parser_->get().find(http::field::expect);
    if (expect != parser_->get().end() && iequals_ascii(expect->value(), "100-continue")) return true;
    return buffer_.size() >= *length;
  }

  void read_body_ahead() {
    if (!body_ahead_) {
      body_ahead_ = true;
      core_.body_coming(fd_, true);
      set_deadline(Clock::now() + core_.limits.body_time);
    }
    read_some(static_cast<size_t>(*parser_->content_length()) - buffer_.size());
  }

  // Hands the parsed request to the workers, or tells the client to come
  // back when no turn is left, without waiting on it.
  void dispatch() {
    if (core_.submit(shared_from_this(), client_)) return watch_for_gone();
    SocketWire wire(core_, fd_, slot_, {}, true);
    write_response(wire, server_busy_answer(), parser_->get().method() == http::verb::head, false,
                   parser_->get().version() < 11, core_.limits);
    parser_.reset();
    linger();
  }

  void begin_head() {
    first_ = false;
    head_began_ = Clock::now();
    head_waits_ = false;
    head_bytes_ = 0;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(core_.limits.head_bytes));
    parser_->body_limit(boost::none);  // each route's limit is applied when its handler reads
  }

  // Parses what the buffer holds of the head: true once it is whole or
  // refused (`ec`), false when more must come.
  bool parse_head(beast::error_code& ec) {
    while (buffer_.size() > 0) {
      const size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      // Beast holds only the part of a head not yet parsed to its limit, so
      // the head as a whole is measured here.
      head_bytes_ += used;
      if (ec == http::error::need_more || (!ec && used == 0)) break;
      if (ec) return true;
      if (parser_->is_header_done()) {
        if (head_bytes_ > core_.limits.head_bytes) ec = http::error::header_limit;
        return true;
      }
    }
    ec = {};
    return false;
  }

  // Lets the client read the last answer before the socket goes: no more
  // sending, then whatever it still sends is read and dropped for a moment.
  void linger() {
    ::shutdown(fd_, SHUT_WR);
    buffer_.clear();
    lingering_ = true;
    set_deadline(Clock::now() + std::chrono::seconds(2));
    read_some(16 * 1024);
  }

  void end() {
    ++watch_round_;
    {
      std::lock_guard lock(timer_mu_);
      closed_ = true;
      timer_.cancel();
    }
    core_.end_connection(fd_, socket_);
    lane_.connections.fetch_sub(1, std::memory_order_relaxed);
  }

  // The deadline of the wait under way; the timer is set again only when
  // it would ring too late, and rings at most once per wait otherwise.
  void set_deadline(Clock::time_point at) {
    std::lock_guard lock(timer_mu_);
    deadline_ = at;
    if (closed_ || at == Clock::time_point::max() || (timer_armed_ && timer_at_ <= at)) return;
    arm(at);
  }

  // Under `timer_mu_`.
  void arm(Clock::time_point at) {
    timer_armed_ = true;
    timer_at_ = at;
    const uint64_t generation = ++timer_generation_;
    timer_.expires_at(at);  // a wait still pending ends, and finds its generation passed
    timer_.async_wait([self = shared_from_this(), generation](const beast::error_code&) { self->ring(generation); });
  }

  void ring(uint64_t generation) {
    std::lock_guard lock(timer_mu_);
    if (closed_ || generation != timer_generation_) return;
    timer_armed_ = false;
    if (deadline_ == Clock::time_point::max()) return;
    if (Clock::now() < deadline_) return arm(deadline_);
    ::shutdown(fd_, SHUT_RDWR);
  }

  HttpServer::Core& core_;
  ServerLane& lane_;
  asio::ip::tcp::socket socket_;
  const int fd_;
  ConnSlot& slot_;  // its place in the server's table, until it ends
  const std::optional<PeerAddress> peer_;
  const std::string client_;  // the name its turns count under; empty: this computer's own
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  bool first_ = true;
  Clock::time_point head_began_;
  bool head_waits_ = false;  // the head's deadline is set
  uint64_t head_bytes_ = 0;
  bool lingering_ = false;  // what comes is read and dropped
  size_t dropped_ = 0;
  bool body_ahead_ = false;   // the body is read here before the handler runs
  std::string unsent_;        // of an answer made here, what the socket did not take at once
  uint64_t watch_round_ = 0;  // the request the watch for the client going belongs to

  std::mutex timer_mu_;
  asio::steady_timer timer_;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point timer_at_;
  bool timer_armed_ = false;
  uint64_t timer_generation_ = 0;
  bool closed_ = false;
};

void HttpServer::Core::run_worker() {
  std::unique_lock lock(pool_mu);
  for (;;) {
    // A worker past the pool's number (one whose session ended) goes.
    if (workers - sessions > limits.workers) break;
    std::optional<Turn> turn = next_turn();
    if (!turn) {
      if (pool_stop) break;
      pool_wake.wait(lock);
      continue;
    }
    const std::string client = std::move(turn->client);
    if (!client.empty()) ++running[client];
    lock.unlock();
    turn->conn->answer();
    turn.reset();
    lock.lock();
    if (!client.empty()) {
      if (--running[client] == 0) running.erase(client);
      // A turn held back for that client's share may go now.
      if (!turns.empty()) pool_wake.notify_one();
    }
  }
  --workers;
  pool_changed.notify_all();
}

void HttpServer::Core::drop_closed_turns() {
  std::lock_guard lock(pool_mu);
  std::erase_if(turns, [&](const Turn& turn) {
    const auto it = connections.find(turn.conn->fd());
    if (it != connections.end() && !it->second.closing()) return false;
    turn.conn->abandon();
    return true;
  });
}

ServerLane& HttpServer::Core::lane_for_new() {
  // The first lane with room in its share, else the one serving fewest.
  ServerLane* fewest = lanes.front().get();
  size_t least = fewest->connections.load(std::memory_order_relaxed);
  size_t total = 0;
  for (auto& lane : lanes) total += lane->connections.load(std::memory_order_relaxed);
  const size_t share = total < kLaneShareFrom ? kLaneShare : 2 * kLaneShare;
  for (auto& lane : lanes) {
    const size_t n = lane->connections.load(std::memory_order_relaxed);
    if (n < share) return *lane;
    if (n < least) {
      fewest = lane.get();
      least = n;
    }
  }
  return *fewest;
}

void HttpServer::Core::accept_next() {
  acceptor->async_wait(asio::ip::tcp::acceptor::wait_read, [this](const beast::error_code& ec) {
    if (!ec && !stopping.load()) accept_ready();
  });
}

void HttpServer::Core::accept_ready() {
  for (int batch = 0; batch < 64; ++batch) {
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    int fd = ::accept4(acceptor->native_handle(), reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: give the open connections a moment to end.
        accept_pause->expires_after(std::chrono::milliseconds(50));
        accept_pause->async_wait([this](const beast::error_code& ec) {
          if (!ec && !stopping.load()) accept_ready();
        });
        return;
      }
      break;  // none waiting
    }
    auto peer = peer_of(ss);
    ConnSlot* slot = nullptr;
    {
      std::lock_guard lock(mu);
      if (!stopping.load()) slot = admit(fd, peer);
      // Making room may have closed others, admitted or not.
      recount();
      drop_closed_turns();
      if (!slot) {
        ::close(fd);
        continue;
      }
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    ServerLane& lane = lane_for_new();
    asio::ip::tcp::socket socket(lane.io);
    beast::error_code ec;
    socket.assign(ss.ss_family == AF_INET6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), fd, ec);
    if (!ec) socket.non_blocking(true, ec);
    if (ec) {
      end_connection(fd, socket);
      continue;
    }
    lane.connections.fetch_add(1, std::memory_order_relaxed);
    asio::post(lane.io, [conn = std::make_shared<Conn>(*this, lane, std::move(socket), *slot, std::move(peer))] {
      conn->start();
    });
  }
  accept_next();
}

HttpServer::HttpServer(std::shared_ptr<Core> core) : core_(std::move(core)) {}

HttpServer::~HttpServer() { stop(); }

std::shared_ptr<HttpServer> HttpServer::serve(HttpListener listener, std::shared_ptr<const Router> router,
                                              HttpServerLimits limits) {
  auto core = std::make_shared<Core>();
  core->port = listener.port();
  core->router = std::move(router);
  core->limits = limits;
  const size_t lanes = lane_count();
  for (size_t i = 0; i < lanes; ++i) {
    core->lanes.push_back(std::make_unique<ServerLane>());
    core->lanes.back()->work.emplace(core->lanes.back()->io.get_executor());
  }
  core->acceptor.emplace(core->lanes.front()->io);
  core->accept_pause.emplace(core->lanes.front()->io);
  const int fd = listener.release();
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  beast::error_code ec;
  if (fd >= 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0) {
    core->acceptor->assign(ss.ss_family == AF_INET6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), fd, ec);
    if (!ec) core->acceptor->non_blocking(true, ec);
  } else if (fd >= 0) {
    ec = beast::error_code(errno, boost::system::system_category());
  }
  if (ec) {
    log_line("http", "listener not served: " + ec.message());
    if (!core->acceptor->is_open() && fd >= 0) ::close(fd);
  }
  if (core->acceptor->is_open()) core->accept_next();
  {
    std::lock_guard lock(core->pool_mu);
    for (size_t i = 0; i < core->limits.workers; ++i)
      if (!core->start_worker_locked()) break;
  }
  for (auto& lane : core->lanes) {
    lane->thread = std::thread([l = lane.get()] {
      for (;;) {
        try {
          l->io.run();
          return;
        } catch (const std::exception& e) {
          log_line("http", std::string("connection failed: ") + e.what());
        }
      }
    });
  }
  return std::shared_ptr<HttpServer>(new HttpServer(core));
}

uint16_t HttpServer::port() const { return core_->port; }

void HttpServer::stop() {
  if (!core_ || core_->stopping.exchange(true)) return;
  Core& c = *core_;
  // The listener is closed on its lane, where its wait is.
  std::promise<void> closed;
  asio::post(c.lanes.front()->io, [&] {
    beast::error_code ignored;
    c.acceptor->close(ignored);
    c.accept_pause->cancel();
    closed.set_value();
  });
  closed.get_future().wait();
  {
    std::unique_lock lock(c.mu);
    for (const auto& [fd, slot] : c.connections) ::shutdown(fd, SHUT_RDWR);
    c.idle.wait(lock, [&] { return c.connections.empty(); });
  }
  // What the connections left (their timers' ends) runs, then the lanes end.
  for (auto& lane : c.lanes) lane->work.reset();
  for (auto& lane : c.lanes)
    if (lane->thread.joinable()) lane->thread.join();
  {
    std::unique_lock lock(c.pool_mu);
    c.pool_stop = true;
    c.pool_wake.notify_all();
    c.pool_changed.wait(lock, [&] { return c.workers == 0; });
  }
}

size_t HttpServer::open_connections() const {
  std::lock_guard lock(core_->mu);
  return core_->connections.size();
}

size_t HttpServer::bodies_coming_for_tests() const {
  std::lock_guard lock(core_->mu);
  return static_cast<size_t>(std::count_if(core_->connections.begin(), core_->connections.end(),
                                           [](const auto& c) { return c.second.in_body; }));
}

size_t HttpServer::requests_waiting_for_tests() const {
  std::lock_guard lock(core_->pool_mu);
  return core_->turns.size();
}

std::string serve_bytes(std::string_view received, const Router& router, const HttpServerLimits& limits,
                        size_t piece) {
  if (!received.empty()) QS_READS_OUTSIDE_INPUT();
  MemoryWire wire(received, piece);
  const std::atomic<bool> stopping{false};
  serve_requests(wire, router, limits, stopping, std::nullopt);
  return wire.take_sent();
}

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
  run_websocket(server, req, websocket_upgrade(message_limit, std::move(session)), HttpServerLimits{});
  ::close(server);
  peer.join();
  ::close(client);
  return sent;
}

}  // namespace qs
