#pragma once
// The program's one HTTP client (libcurl) for the node, IPFS and outside
// services. Failures come back as kinds a caller can tell apart: a wallet
// send whose request left but whose answer never came has an unknown outcome.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qs {

struct HttpResponse;

// Every member has a default, so `http_send({.url = u, .timeout = t})` reads well.
struct HttpRequest {
  std::string method = "GET";
  std::string url{};
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  std::chrono::milliseconds timeout{20000};          // whole exchange; zero for none
  // An exchange in which no byte moves for this long fails as a timeout
  // (whole seconds, at least one): a long download that keeps moving runs on.
  std::optional<std::chrono::milliseconds> stall_timeout{};
  std::chrono::milliseconds connect_timeout{5000};
  size_t max_body = 16 * 1024 * 1024;                // larger answers fail
  std::optional<std::pair<std::string, std::string>> basic_auth{};  // user, password
  bool follow_redirects = false;
  // A request that is not idempotent is never sent twice: it always goes on
  // a fresh connection. One that is may be sent again on a new connection
  // when the kept-alive connection it went on was found dead before any
  // answer came.
  bool idempotent = true;
  // How long a kept-alive connection may sit idle before it is not reused.
  std::chrono::seconds keep_idle{118};
  // Acknowledge what arrives at once (TCP_QUICKACK, Linux). A server that
  // writes an answer's head and body separately with Nagle on holds the body
  // until the head is acknowledged; on a kept-alive connection our delayed
  // ACK then stalls every call ~40 ms. Linux drops quick-ACK mode on its own
  // (sending a request is enough), so it is set again as each answer's head
  // arrives. Only connections that a quick-ACK request opened are tuned.
  bool quick_ack = false;

  // Host pins, libcurl's "host:port:address[,address...]" (IPv6 addresses
  // in brackets): the connection goes only to those addresses and the name
  // is not resolved again.
  std::vector<std::string> resolve{};
  // Where a "host:port" is dialled instead, "host:port:connect_host:connect_port".
  std::vector<std::string> connect_to{};
  bool no_proxy = false;                   // ignore every proxy setting
  std::string protocols = "http,https";    // schemes the URL may have
  std::string ca_file{};                   // trusted roots instead of the system's
  // A request with pins or its own connection runs on a handle of its own,
  // dropped afterwards: nothing it resolved, pinned or opened is reused.
  bool dedicated = false;
  // Called once the final answer's head is in (1xx heads skipped), with the
  // declared body length when there is one; false stops the transfer before
  // the body (the answer then fails as FailedAfterSend). A request with this
  // hook judges the declared length itself: max_body then bounds only the
  // bytes that arrive.
  std::function<bool(const HttpResponse& head, std::optional<std::uint64_t> declared_length)> on_head{};
  // Where the final answer's body goes as it arrives, instead of `body`
  // (max_body still bounds it). A call returns before the next bytes are
  // read, so a slow taker slows the transfer; false stops it (the answer
  // then fails as FailedAfterSend).
  std::function<bool(std::string_view bytes)> on_data{};
  // A multipart/form-data body, its parts in this order, sent in place of
  // `body` (POST).
  struct FormPart {
    std::string name;
    std::string data;
    std::string filename{};      // empty: a plain field
    std::string content_type{};  // empty: none named
  };
  std::vector<FormPart> form{};
  // Asked again and again while the exchange runs (at least about once a
  // second, also while nothing moves); false abandons it and closes its
  // connection (the answer then fails as FailedAfterSend or ConnectFailed).
  std::function<bool()> keep_going{};
};

enum class HttpFailure {
  None,
  ConnectFailed,      // nothing was sent: refused, no route, DNS, TLS handshake
  TimedOutBeforeSend, // the time limit ran out before the request was sent
  FailedAfterSend,    // the request left; the answer failed or timed out
  BodyTooLarge,       // the answer exceeded max_body
  BadRequest,         // malformed URL or options; nothing was sent
};

struct HttpResponse {
  HttpFailure failure = HttpFailure::None;
  std::string error;   // libcurl's text when failure != None
  bool timed_out = false;  // the failure was a time-out (either side of sending)
  long status = 0;     // HTTP status when an answer arrived
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;

  bool ok() const { return failure == HttpFailure::None; }
  // Request left the program (outcome of a write may be unknown).
  bool sent() const { return failure == HttpFailure::None || failure == HttpFailure::FailedAfterSend || failure == HttpFailure::BodyTooLarge; }
  std::optional<std::string> header(std::string_view name) const;
};

HttpResponse http_send(const HttpRequest& request);

}  // namespace qs
