#include "net/http_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <system_error>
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
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include "base/files.h"
#include "base/hold_watch.h"
#include "base/log.h"
#include "base/record.h"
#include "base/shares.h"
#include "base/text.h"
#include "net/server_places.h"
#include "net/server_pool.h"
#include "net/server_websocket.h"
#include "net/server_wire.h"
#include "runtime/wait_cancel.h"

namespace qs {

using namespace serving;

// One of a server's I/O lanes: an I/O context run by one thread, which
// accepts, reads and parses, and never runs a handler. The first lane's
// thread starts with the server, another's with its first connection.
struct ServerLane {
  asio::io_context io{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  // Started once, by whoever needs it first: the first lane's thread may
  // accept before `serve` is done starting it.
  std::mutex thread_mu;
  std::thread thread;
  // The connections it serves, counted by the accepting lane and by each
  // connection as it ends.
  std::atomic<size_t> connections{0};
};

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

namespace {

// A request answered on a lane must not wait: every other connection of the
// lane waits with it. One that held the lane (base/hold_watch.h) is a route
// that says wrongly that it answers at once: it is logged, and told to the
// tests' fault sink, which fails the test that was running.
class LaneWatch {
 public:
  void check(const RequestParser& parser) const {
    const auto held = watch_.held_past_bound();
    if (!held) return;
    const auto& head = parser.get();
    std::string route(head.method_string().data(), head.method_string().size());
    route += ' ';
    route.append(head.target().data(), std::min<size_t>(head.target().size(), head.target().find('?')));
    const std::string fault = "answered on a lane, it held the lane " + std::to_string(held->count()) + " ms";
    log_line("http", route + ": " + fault);
    if (const ShapeFaultSink sink = shape_fault_sink()) sink(route, fault);
  }

 private:
  HoldWatch watch_;
};

}  // namespace

// ---------------------------------------------------------------- server

class Conn;

// The server's connections are served on lanes, each an I/O context run by
// one thread, as a web server's workers are: a connection stays on the lane
// it was given at accept, where its requests are read and parsed. A lane
// never runs a handler, which may wait (on its client's body, on a client
// slow to take the answer, on the node, on a file): a parsed request goes
// to a bounded pool of workers (started as turns find none idle), in turn
// round by round across clients (the earliest of the client with the
// fewest running first, one client's at most a few at once; see
// net/server_pool.h), and when the turns are full it is answered 503 with
// a Retry-After on its lane. A WebSocket session
// keeps the worker that upgraded it, and another takes its place in the
// pool, up to a fixed number of sessions. So the threads stay under a bound whatever the
// clients do, and no handler holds up the reading of other connections.
struct HttpServer::Core : std::enable_shared_from_this<HttpServer::Core> {
  uint16_t port = 0;
  std::shared_ptr<const Router> router;
  HttpServerLimits limits;
  std::atomic<bool> stopping{false};
  ServerPlaces places{limits};
  std::optional<WorkerPool> pool;

  std::vector<std::unique_ptr<ServerLane>> lanes;
  std::atomic<size_t> lanes_started{0};
  std::optional<asio::ip::tcp::acceptor> acceptor;  // on the first lane
  std::optional<asio::steady_timer> accept_pause;

  // The lane a new connection goes to (on the accepting lane), its thread
  // running.
  ServerLane& lane_for_new();
  // Runs the lane's I/O on a thread of its own unless it runs already; false
  // when no thread can be had.
  bool start_lane(ServerLane& lane);
  void accept_next();
  void accept_ready();
  // Drops the connection from the table and closes its socket.
  void end_connection(int fd, asio::ip::tcp::socket& socket);
  // Under the table's lock: the waiting requests of connections closed to
  // make room go unrun, their connections ended on their lanes.
  void drop_closed_turns();
};

void HttpServer::Core::end_connection(int fd, asio::ip::tcp::socket& socket) {
  {
    std::lock_guard lock(places.mu);
    places.connections.erase(fd);
    places.recount();
    beast::error_code ignored;
    if (socket.is_open())
      socket.close(ignored);
    else
      ::close(fd);
  }
  places.idle.notify_all();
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
    if (!deadline || !wait_readable(fd, *deadline)) {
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
    // A session lasts as long as its client stays, on this worker. One of
    // this computer's own, speaking for itself, may take the sessions kept
    // for those.
    const bool stranger = !slot_.local || slot_.speaks_for;
    if (!core_.pool->session_begins(stranger)) return false;
    serving::run_websocket(fd_, req, resp, core_.limits);
    core_.pool->session_ends(stranger);
    return true;
  }
  std::chrono::milliseconds wait_for(std::chrono::milliseconds base) const override {
    return core_.places.wait_for(base);
  }
  RequestStart start_request(const ServerRequest& req) override { return core_.places.start_request(slot_, req); }
  void end_request() override { core_.places.end_request(slot_); }
  void body_coming(bool coming) override { core_.places.body_coming(fd_, coming); }
  void body_bytes(size_t n) override { core_.places.body_bytes(fd_, n); }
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
  std::chrono::milliseconds wait_for(std::chrono::milliseconds base) const override {
    return core_.places.wait_for(base);
  }
  RequestStart start_request(const ServerRequest& req) override { return core_.places.start_request(slot_, req); }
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
class Conn final : public PoolJob, public std::enable_shared_from_this<Conn> {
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
  void drop() override { abandon(); }
  void abandon() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->after_answer(AfterAnswer::end); });
  }

  // On a worker: answers the parsed request, then hands the connection
  // back to its lane.
  void answer() override {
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
      WaitCancelScope cancel(slot_.cancel.get());
      after = answer_request(wire, stream, buffer_, *parser_, *core_.router, core_.limits, core_.stopping, peer_,
                             handed_at_);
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
      core_.places.body_coming(fd_, false);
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
      const LaneWatch watch;
      after = answer_request(wire, stream, buffer_, *parser_, *core_.router, core_.limits, core_.stopping, peer_);
      watch.check(*parser_);
    } catch (const std::exception& e) {
      log_line("http", std::string("connection failed: ") + e.what());
    }
    std::string rest = wire.take_rest();
    const bool ended = wire.request_ended();
    if (rest.empty() || after == AfterAnswer::end) {
      if (ended) core_.places.end_request(slot_);
      return go_on(after);
    }
    // The client takes the rest as it can, within the write time.
    unsent_ = std::move(rest);
    set_deadline(Clock::now() + core_.limits.write_time);
    asio::async_write(socket_, asio::buffer(unsent_),
                      [self = shared_from_this(), after, ended](const beast::error_code& ec, size_t) {
                        self->unsent_.clear();
                        self->set_deadline(Clock::time_point::max());
                        if (ended) self->core_.places.end_request(self->slot_);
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

  // The class the parsed request is admitted under, by what its route says.
  RequestClass request_class() const {
    if (!core_.limits.request_class) return RequestClass::own;
    const auto& head = parser_->get();
    const std::string_view target(head.target().data(), head.target().size());
    const std::string_view method(head.method_string().data(), head.method_string().size());
    std::optional<Router::RouteSays> says;
    if (target.starts_with('/')) says = core_.router->route_says(method, target.substr(0, target.find('?')));
    return core_.limits.request_class(says);
  }

  void look_for_gone(bool again = true) {
    char byte;
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      slot_.cancel->cancel();
      // Still waiting for its turn, it gives its place up at once.
      core_.pool->drop_if([this](const PoolJob& job) { return &job == this; });
    } else if (n < 0 && again)
      watch_for_gone();  // woken with nothing there
  }

  // Whether the client closed its end, or the connection was closed to
  // make room, while a handler runs.
  bool client_gone() {
    if (slot_.cancel->cancelled()) return true;
    std::lock_guard lock(timer_mu_);
    if (closed_) return true;
    char byte;
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }

  // The wait for a request's first byte: the head time for the first, the
  // idle time between requests, both shorter as the places run out.
  void wait_for_request() {
    set_deadline(Clock::now() + core_.places.wait_for(first_ ? core_.limits.head_time : core_.limits.idle_time));
    read_more();
  }

  // The rest of a head, within the head time from its first byte.
  void read_head() {
    if (!head_waits_) {
      head_waits_ = true;
      set_deadline(head_began_ + core_.places.wait_for(core_.limits.head_time));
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
      core_.places.body_bytes(fd_, n);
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
      core_.places.body_coming(fd_, true);
      set_deadline(Clock::now() + core_.limits.body_time);
    }
    read_some(static_cast<size_t>(*parser_->content_length()) - buffer_.size());
  }

  // Hands the parsed request to the workers, or tells the client to come
  // back when no turn is left, without waiting on it.
  void dispatch() {
    handed_at_ = Clock::now();
    if (core_.pool->submit(shared_from_this(), client_, request_class())) return watch_for_gone();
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
  Clock::time_point handed_at_;  // to the workers, for the request waiting or running
  bool head_waits_ = false;      // the head's deadline is set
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

void HttpServer::Core::drop_closed_turns() {
  pool->drop_if([&](const PoolJob& job) {
    const auto it = places.connections.find(static_cast<const Conn&>(job).fd());
    return it == places.connections.end() || it->second.closing();
  });
}

namespace {

void run_lane(ServerLane* lane) {
  // Named, so that a look at the process tells its lanes from its workers.
  (void)::pthread_setname_np(::pthread_self(), "qs-lane");
  for (;;) {
    try {
      lane->io.run();
      return;
    } catch (const std::exception& e) {
      log_line("http", std::string("connection failed: ") + e.what());
    }
  }
}

}  // namespace

bool HttpServer::Core::start_lane(ServerLane& lane) {
  std::lock_guard lock(lane.thread_mu);
  if (lane.thread.joinable()) return true;
  try {
    lane.thread = std::thread(run_lane, &lane);
  } catch (const std::system_error& e) {
    log_line("http", std::string("no thread for a lane: ") + e.what());
    return false;
  }
  lanes_started.fetch_add(1, std::memory_order_relaxed);
  return true;
}

ServerLane& HttpServer::Core::lane_for_new() {
  // The first lane with room in its share, else the one serving fewest.
  ServerLane* fewest = lanes.front().get();
  size_t least = fewest->connections.load(std::memory_order_relaxed);
  size_t total = 0;
  for (auto& lane : lanes) total += lane->connections.load(std::memory_order_relaxed);
  const size_t share = total < kLaneShareFrom ? kLaneShare : 2 * kLaneShare;
  ServerLane* chosen = nullptr;
  for (auto& lane : lanes) {
    const size_t n = lane->connections.load(std::memory_order_relaxed);
    if (n < share) {
      chosen = lane.get();
      break;
    }
    if (n < least) {
      fewest = lane.get();
      least = n;
    }
  }
  if (!chosen) chosen = fewest;
  // A lane without a thread would never serve it: the first lane, whose
  // thread accepts, takes it then.
  return start_lane(*chosen) ? *chosen : *lanes.front();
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
      std::lock_guard lock(places.mu);
      if (!stopping.load()) slot = places.admit(fd, peer);
      // Making room may have closed others, admitted or not.
      places.recount();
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
  core->pool.emplace(PoolBounds{core->limits.workers, core->limits.waiting_requests, core->limits.websocket_sessions});
  if (!core->start_lane(*core->lanes.front()))
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "no thread for the server");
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
    std::unique_lock lock(c.places.mu);
    for (const auto& [fd, slot] : c.places.connections) ::shutdown(fd, SHUT_RDWR);
    c.places.idle.wait(lock, [&] { return c.places.connections.empty(); });
  }
  // What the connections left (their timers' ends) runs, then the lanes end.
  for (auto& lane : c.lanes) lane->work.reset();
  for (auto& lane : c.lanes) {
    std::thread ended;
    {
      std::lock_guard lock(lane->thread_mu);
      ended = std::move(lane->thread);
    }
    if (ended.joinable()) ended.join();
  }
  c.pool->stop();
}

size_t HttpServer::open_connections() const {
  std::lock_guard lock(core_->places.mu);
  return core_->places.connections.size();
}

size_t HttpServer::bodies_coming_for_tests() const {
  std::lock_guard lock(core_->places.mu);
  return static_cast<size_t>(std::count_if(core_->places.connections.begin(), core_->places.connections.end(),
                                           [](const auto& c) { return c.second.in_body; }));
}

size_t HttpServer::requests_waiting_for_tests() const { return core_->pool->waiting(); }

size_t HttpServer::worker_threads_for_tests() const { return core_->pool->threads(); }

size_t HttpServer::idle_workers_for_tests() const { return core_->pool->idle_threads(); }

size_t HttpServer::threads_for_tests() const {
  return core_->lanes_started.load(std::memory_order_relaxed) + core_->pool->threads();
}

size_t HttpServer::thread_bound_for_tests() const {
  return core_->lanes.size() + core_->limits.workers + core_->limits.websocket_sessions;
}

}  // namespace qs
