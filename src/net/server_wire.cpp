#include "net/server_wire.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include "base/log.h"
#include "base/reader_reach.h"
#include "base/text.h"

namespace qs {
namespace serving {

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

namespace {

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

// One pass over the text: find_first_of looks each byte up in the set.
bool header_safe(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; });
}

// How the length of an answer's body is told.
enum class BodyFraming { length, chunked, until_close };

std::string response_head(const ServerResponse& r, BodyFraming framing, uint64_t length, bool keep_alive, bool http10) {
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

}  // namespace

bool write_response(Wire& wire, const ServerResponse& r, bool head_only, bool keep_alive, bool http10,
                    const HttpServerLimits& limits) {
  const bool no_body = http_status_bodiless(r.status);
  std::string head = response_head(r, BodyFraming::length, r.body.size(), keep_alive, http10);
  iovec parts[2] = {{head.data(), head.size()}, {const_cast<char*>(r.body.data()), r.body.size()}};
  int count = (head_only || no_body || r.body.empty()) ? 1 : 2;
  return wire.send(parts, count, Clock::now() + limits.write_time);
}

namespace {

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

}  // namespace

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
                           const std::optional<PeerAddress>& peer, Clock::time_point arrived) {
  auto& head = parser.get();
  ServerRequest req;
  req.arrived = arrived;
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

}  // namespace serving

std::string serve_bytes(std::string_view received, const Router& router, const HttpServerLimits& limits, size_t piece) {
  if (!received.empty()) QS_READS_OUTSIDE_INPUT();
  serving::MemoryWire wire(received, piece);
  const std::atomic<bool> stopping{false};
  serving::serve_requests(wire, router, limits, stopping, std::nullopt);
  return wire.take_sent();
}

}  // namespace qs
