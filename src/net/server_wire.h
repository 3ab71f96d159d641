#pragma once
// The request wire: one connection's bytes (a socket, or a text in memory)
// read as HTTP/1.1 requests, each answered by the router, its body read
// when the handler asks and its answer written whole or streamed. Inside
// the server; `serve_bytes` is its face.
#include <sys/uio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include "net/http_server.h"

namespace qs::serving {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

// What a connection does once a request is answered: read the next, end,
// or end once the client had a moment to take the last answer.
enum class AfterAnswer { next, end, linger };

int ms_left(Clock::time_point deadline);
// Waits until the socket has something to read (or was closed); false on
// timeout or error.
bool wait_readable(int fd, Clock::time_point deadline);
// Sends every part, waiting for the socket to take them until `deadline`.
bool send_all(int fd, const iovec* parts, int count, Clock::time_point deadline);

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

// The answer when the server has no worker, queue place or session left
// for a request: the client is told to come back shortly.
ServerResponse server_busy_answer();
bool write_response(Wire& wire, const ServerResponse& r, bool head_only, bool keep_alive, bool http10,
                    const HttpServerLimits& limits);
// The answer to a head that did not read: 431 for one too long, 400 for
// one that is not HTTP; nothing when the client went or took too long.
AfterAnswer refuse_head(Wire& wire, const beast::error_code& ec, const HttpServerLimits& limits);
// Answers the request whose head `parser` holds: the handler runs, its
// answer is written, and the body it left unread is drained. `arrived` is
// when it was handed to the workers (now for one answered where it was read).
AfterAnswer answer_request(Wire& wire, ConnStream& stream, beast::flat_buffer& buffer, RequestParser& parser,
                           const Router& router, const HttpServerLimits& limits, const std::atomic<bool>& stopping,
                           const std::optional<PeerAddress>& peer, Clock::time_point arrived = Clock::now());

}  // namespace qs::serving
