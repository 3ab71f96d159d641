#pragma once
// The plain HTTP/1.1 server facility (Boost.Beast parser underneath).
//
// Binding and accepting are separate steps: a bound listener already takes
// connections into the kernel's backlog, and they are served once `serve`
// starts accepting. SO_REUSEADDR is set, SO_REUSEPORT never (a second
// server on the port must fail to bind, not share it).
//
// Connections are served by asynchronous I/O on lanes of the server's own,
// outside the task runtime: an I/O context and its thread each, one a core
// the process may run on, which accept, read and parse and never wait. A
// new connection goes to the first lane serving fewer than a few, so that
// few clients keep few lanes awake (a lane's thread starts with its first
// connection). A request's handler may block (on its client's body, on the
// node, on a file): it runs on a bounded pool of workers, started as
// requests come, each request in its turn (one outside client's at most 16
// at once while others wait), admitted by the class of its route
// (`request_class`, net/request_class.h; the shares in net/server_pool.h),
// and a request that finds no turn left is answered 503 with "retry-after:
// 1" and the connection closed. A WebSocket session keeps its worker, which
// the pool replaces, up to a fixed number of sessions (503 past it), a
// quarter of them for this computer's own (from 127.0.0.1 or ::1, speaking
// for itself). So the server's threads stay under a bound whatever its
// clients do. A handler that waits long may ask whether its
// client is gone (`ServerRequest::client_gone`). Limits (HttpServerLimits,
// defaults below):
//   - request head: 16 KiB (431 and close when longer), to arrive within
//     10 s of its first byte (else the connection is closed);
//   - idle keep-alive: 30 s between requests, then closed;
//   - once more than half the places are taken, the idle and head waits
//     shrink with the places left, down to 1 s when full;
//   - body: read only when the handler asks, under its route's limit, within
//     60 s; a body left unread is drained up to that limit, or the
//     connection closed;
//   - when no place is left and none is idle, the connection whose body has
//     come slowest (at least 2 s into its body) is closed to make room, so
//     trickled bodies cannot hold every place;
//   - a WebSocket is closed after 20 s with no message either way, and when
//     a message it is sent is not taken within 10 s;
//   - an answer must be taken by the client within 30 s (each write of a
//     streamed one);
//   - 512 connections at once, of which 32 only for this computer's own
//     (from 127.0.0.1 or ::1): the tunnel and the pages of this computer;
//   - 32 connections per client address (`client_key`: an IPv6 one by its
//     /64). A connection past a share closes the oldest idle connection (no
//     request running) of that address. One
//     past the total takes its place from the address holding the most,
//     when that holds two or more and more than the newcomer (else from the
//     newcomer's own address when it holds two or more): that address's
//     oldest idle connection, else its slowest body, else its longest-held
//     one. Only when every address holds at most one (and the newcomer
//     none) does it close the oldest idle or slowest of anyone, and it is
//     refused when there is none. A request from this computer that speaks for a forwarded client
//     (see `forwarded_client`) counts under that client's address while it
//     runs, and is answered 429 past the client's share.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/request_class.h"
#include "net/router.h"
#include "net/server_request.h"

namespace qs {

struct HttpServerLimits {
  size_t head_bytes = 16 * 1024;
  std::chrono::milliseconds head_time{10'000};
  std::chrono::milliseconds idle_time{30'000};
  std::chrono::milliseconds body_time{60'000};
  std::chrono::milliseconds write_time{30'000};
  // How long a body has been coming before its rate may make it the one shed.
  std::chrono::milliseconds body_grace{2'000};
  std::chrono::milliseconds websocket_idle_time{20'000};
  std::chrono::milliseconds websocket_write_time{10'000};
  size_t max_connections = 512;
  size_t per_client_connections = 32;
  size_t local_reserve = 32;
  // Handlers running at once, requests waiting for one, and WebSocket
  // sessions open at once.
  size_t workers = 64;
  size_t waiting_requests = 256;
  size_t websocket_sessions = 128;
  std::chrono::milliseconds least_wait{1'000};
  // The client address a request from this computer speaks for (a tunnel's
  // forwarded client); nothing when it speaks for itself.
  std::function<std::optional<std::string>(const ServerRequest&)> forwarded_client;
  // The class a request is admitted under (net/request_class.h), from what
  // its route says of itself, nothing for no route; every request is the
  // server's own when unset.
  std::function<RequestClass(const std::optional<Router::RouteSays>&)> request_class;
};

// A bound, listening TCP socket that nothing accepts from yet.
class HttpListener {
 public:
  HttpListener() = default;
  ~HttpListener();
  HttpListener(HttpListener&& other) noexcept;
  HttpListener& operator=(HttpListener&& other) noexcept;
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Binds `address` ("0.0.0.0", "127.0.0.1", "::1") and `port` (0: any).
  static HttpListener bind(std::string_view address, uint16_t port);

  bool ok() const { return fd_ >= 0; }
  int error_number() const { return errno_; }  // EADDRINUSE and the like
  const std::string& error_text() const { return error_; }
  uint16_t port() const { return port_; }
  int release();  // hands the socket over

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  int errno_ = 0;
  std::string error_;
};

// A server accepting on one listener until stopped (or the process ends).
class HttpServer {
 public:
  ~HttpServer();
  static std::shared_ptr<HttpServer> serve(HttpListener listener, std::shared_ptr<const Router> router,
                                           HttpServerLimits limits = {});
  uint16_t port() const;
  // Stops accepting, ends every connection and waits for the server's threads.
  void stop();
  size_t open_connections() const;
  // Connections whose request body the server is reading.
  size_t bodies_coming_for_tests() const;
  // Parsed requests waiting for a worker.
  size_t requests_waiting_for_tests() const;
  // Worker threads alive, the WebSocket sessions' included.
  size_t worker_threads_for_tests() const;
  // Of them, those waiting for a request.
  size_t idle_workers_for_tests() const;
  // The server's own threads: its lanes' that have started and its workers.
  size_t threads_for_tests() const;
  // The most it may run: every lane's, the workers and one a session.
  size_t thread_bound_for_tests() const;

  struct Core;

 private:
  explicit HttpServer(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
};

// One connection served from memory: `received` is everything the client
// sent before closing, read as a served connection reads its socket (at
// most `piece` bytes a read, 0 for no bound) and answered by `router`; the
// bytes the server sent back. No peer address, no waiting: a deadline never
// passes, and a WebSocket upgrade ends the connection.
std::string serve_bytes(std::string_view received, const Router& router, const HttpServerLimits& limits = {},
                        size_t piece = 0);

// A WebSocket session served from memory: the upgrade of a GET to "/" is
// accepted as a served connection accepts it, then `frames` are read as
// what the client sent before closing, and `session` runs on them while
// the client takes what the server sends. The bytes the server sent back,
// its 101 answer first.
std::string serve_websocket_bytes(std::string_view frames, size_t message_limit,
                                  std::function<void(WebSocket&)> session);

}  // namespace qs
