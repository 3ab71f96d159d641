#pragma once
// What the HTTP server facility hands a router: one request with its peer,
// its marks and a body that is read only when a handler asks for it, and the
// answer the handler gives back. No Beast or Asio types here.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/http_status.h"

namespace qs {

// Header fields in arrival order; names are kept in lower case and looked
// up case-insensitively. One name may come several times.
class HttpHeaders {
 public:
  void add(std::string_view name, std::string value);
  // Drops every field of the name, then adds one.
  void set(std::string_view name, std::string value);
  void remove(std::string_view name);

  std::optional<std::string_view> first(std::string_view name) const;
  std::vector<std::string_view> all(std::string_view name) const;
  size_t count(std::string_view name) const;
  bool has(std::string_view name) const { return count(name) > 0; }

  const std::vector<std::pair<std::string, std::string>>& entries() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// A header value taken as text: every byte a tab or 0x20-0x7E. A value with
// any other byte counts as absent.
bool header_visible_text(std::string_view value);

// The other end of the connection, as accept() gave it.
struct PeerAddress {
  std::string ip;  // "192.168.0.5", "::1" (IPv6 without brackets)
  uint16_t port = 0;
};

// The name a client is counted under wherever places and allowances are
// shared out: an IPv4 address as written; an IPv6 one by its /64
// ("2001:db8:1:2::/64"), the block one home or phone network is handed, so
// that changing the low bits makes no new client; an IPv4-mapped one as
// its IPv4 address; ::1 as it is. Text that is no address names itself.
std::string client_key(std::string_view address);
// A client's key widened to a block: an IPv6 one ("2001:db8:1:2::/64") to
// its first `bits` ("2001:db8:1::/56") when they are 56 or 48, an IPv4 one
// ("203.0.113.5") to its /24 when they are 24; "" for any other key or width.
std::string client_block(std::string_view key, int bits);
// The network a client of the tunnel is counted under where one network's
// fresh addresses share one client's share: an IPv6 key's /48, an IPv4
// key's /24; any other key itself.
std::string client_network(std::string_view key);

// Request-scoped marks. Only the server's own code sets them; nothing a
// client sends can reach them.
struct RequestMarks {
  bool sealed = false;      // an inner request opened by the sealed endpoint
  bool local_page = false;  // a request from this computer's own page
  // The sealed outer request carried a forwarding header: the inner one
  // counts as forwarded although its own headers say nothing.
  bool outer_forwarded = false;
};

// The route a router matched for a request, set before its layers run: its
// pattern and the word its owner gave it, so that a layer judges the route
// that will serve the request and looks nothing up again.
struct MatchedRoute {
  std::string_view pattern;  // the router's own text; lives as long as the router
  uint32_t word = 0;
};

// The body limit of routes that set none of their own.
inline constexpr size_t kDefaultBodyLimit = 2'097'152;

enum class BodyError { none, too_large, failed };

struct BodyResult {
  BodyError error = BodyError::none;
  std::string bytes;
  bool ok() const { return error == BodyError::none; }
};

// Where the body comes from: the connection, or a text for in-process runs.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // The whole body, or too_large as soon as it is known to pass `limit`.
  virtual BodyResult read_all(size_t limit) = 0;
};

struct ServerRequest {
  std::string method;  // as sent, case kept ("GET")
  std::string target;  // raw request target, never decoded
  HttpHeaders headers;
  std::optional<PeerAddress> peer;
  RequestMarks marks;
  size_t body_limit = kDefaultBodyLimit;  // a route layer narrows it
  std::map<std::string, std::string, std::less<>> params;  // captured path values, decoded
  std::optional<MatchedRoute> route;  // set by the router that serves it; none for a path no route holds
  std::shared_ptr<BodySource> body;
  // Whether the client closed its end, or its connection was closed to make
  // room, while the handler runs: a handler that waits long looks, and
  // gives up. Empty for a request that came from no connection.
  std::function<bool()> client_gone;
  // When the server had it in hand, before it waited for a worker: a
  // handler whose answer has a time limit counts that wait in it.
  std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::now();

  // The raw path of the target (before '?'); "/" when empty. An absolute
  // target ("http://host/x") gives its path part.
  std::string_view path() const;
  // The raw query (after the first '?'), empty when there is none.
  std::string_view query() const;
  bool has_query() const;
  // Reads the body under `body_limit`, once; later calls give the same.
  const BodyResult& read_body();

 private:
  std::optional<BodyResult> read_;
};

// Takes a request target as a path: the origin form ("/...") as sent, the
// absolute form ("http://host/x?y") reduced to its path and query ("/x?y"),
// "*" for OPTIONS. False for any other (a path without its leading slash,
// the authority form): such a request is answered 400, never routed.
bool take_target_as_path(std::string_view method, std::string& target);

// Query pairs decoded into texts: '+' is a space, %XX a byte, the result
// valid UTF-8. Nothing when any name or value cannot be decoded so.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;
std::optional<QueryPairs> decode_query(std::string_view query);
std::optional<std::string> query_value(const QueryPairs& pairs, std::string_view name);

class WebSocket;
struct ServerResponse;

// Where a streamed answer goes (the connection, or a text in process). Its
// head is the one given to `begin`: layers around the handler see only the
// answer the producer returns when it never began.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // Sends the status and headers of `head` (its body is ignored). A known
  // `length` is declared; without one the body goes chunked, or to the close
  // of the connection for an HTTP/1.0 client. False once the client is gone.
  virtual bool begin(const ServerResponse& head, std::optional<uint64_t> length) = 0;
  // The next bytes of the body, sent before this returns: a producer reads
  // its source only as fast as the client takes. False once the client is
  // gone or too slow, and for a HEAD request (nothing more is wanted).
  virtual bool write(std::string_view bytes) = 0;
  // The source broke off: the body stays incomplete and the connection ends.
  virtual void abort() = 0;
  virtual bool began() const = 0;
};

struct ServerResponse {
  HttpStatus status = HttpStatus::ok;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool close = false;  // end the connection after this answer

  // Set by `websocket_upgrade`: the connection turns into a WebSocket and
  // the session runs on it until it returns.
  std::function<void(WebSocket&)> websocket;
  size_t websocket_message_limit = 0;

  // Set for an answer written as it comes, run once on the connection: it
  // calls `begin`, then `write`. What it returns is sent when it never began.
  std::function<ServerResponse(BodyStream&)> streamed;

  void set_header(std::string_view name, std::string value);
  std::optional<std::string_view> header(std::string_view name) const;

  static ServerResponse empty(HttpStatus status);
  static ServerResponse text(HttpStatus status, std::string body);  // text/plain; charset=utf-8
  static ServerResponse json_text(HttpStatus status, std::string body);
};

// The plain 400 of a query or captured value that does not decode.
ServerResponse bad_request_undecodable();

// An open WebSocket: text and binary messages, each at most the limit the
// handler set (a longer one ends the connection). Pings and the closing
// handshake are answered underneath.
class WebSocket {
 public:
  virtual ~WebSocket() = default;
  // The next message, or nothing once the peer closed or failed.
  virtual std::optional<std::string> read() = 0;
  virtual bool write(std::string_view message, bool binary = false) = 0;
  // Text messages sent as one burst, in as few packets as they fill rather
  // than one each, so that a reader waiting on them wakes a few times and
  // not once a message. False as write is, at the first that failed.
  virtual bool write_all(const std::vector<std::string>& messages);
  // A close frame without code or reason.
  virtual void close() = 0;

  // Waiting for either the peer's next message or a wake-up from another
  // thread (a session that also sends what happens elsewhere).
  struct Next {
    enum class Kind { text, binary, woken, ended };
    Kind kind = Kind::ended;
    std::string message;
  };
  virtual Next next() = 0;
  // Safe from any thread while the session runs: the next() waiting now,
  // or the next one called, gives `woken` (several wakes may give one).
  virtual void wake() = 0;
};

// True for a GET asking to become a WebSocket.
bool is_websocket_upgrade(const ServerRequest& request);
// The answer that turns the connection into a WebSocket (101 on the wire).
ServerResponse websocket_upgrade(size_t message_limit, std::function<void(WebSocket&)> session);

// A body held in memory, for in-process requests.
std::shared_ptr<BodySource> body_from_text(std::string text);

}  // namespace qs
