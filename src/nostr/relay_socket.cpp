#include "nostr/relay_socket.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <boost/asio/async_result.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <charconv>
#include <optional>
#include <variant>

#include "base/never_destroyed.h"
#include "base/reader_reach.h"

namespace qs::nostr {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using Clock = std::chrono::steady_clock;

namespace {

// Guards the slot below. Readers take a copy under it, so a socket keeps the settings it was
// opened with even if they are replaced later.
std::mutex g_settings_mu;
RelayClientSettings& settings_slot() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<RelayClientSettings> settings;
  return *settings;
}

// The first is the whole error text once the deadline has passed; the second gets the reason
// appended.
constexpr std::string_view kSlowOpenText = "연결이 오래 걸립니다";
constexpr std::string_view kOpenFailedPrefix = "연결 실패: ";

struct RelayUrl {
  bool tls = false;
  std::string host;  // without brackets
  uint16_t port = 0;
  std::string host_header;
  std::string target;
};

std::optional<RelayUrl> parse_relay_url(std::string_view url) {
  RelayUrl out;
  if (url.starts_with("wss://")) {
    out.tls = true;
    url.remove_prefix(6);
  } else if (url.starts_with("ws://")) {
    url.remove_prefix(5);
  } else {
    return std::nullopt;
  }
  const size_t slash = url.find_first_of("/?#");
  std::string_view authority = url.substr(0, slash);
  out.target = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  if (out.target.starts_with("#")) out.target = "/";
  if (!out.target.starts_with("/")) out.target.insert(0, "/");
  std::string_view port_text;
  if (authority.starts_with("[")) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = std::string(authority.substr(1, close - 1));
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      port_text = rest.substr(1);
    }
  } else {
    const size_t colon = authority.rfind(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  if (out.host.empty()) return std::nullopt;
  out.port = out.tls ? 443 : 80;
  // No port text, also after a bare trailing colon, keeps the scheme's default of 443 or 80.
  if (!port_text.empty()) {
    unsigned v = 0;
    auto [p, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), v);
    // Comparing p with the end refuses trailing characters such as "80x", which from_chars alone
    // would accept as 80. The range check must come before the cast, since 70000 would otherwise
    // wrap to 4464.
    if (ec != std::errc() || p != port_text.data() + port_text.size() || v == 0 || v > 65535) return std::nullopt;
    out.port = static_cast<uint16_t>(v);
  }
  out.host_header = authority.empty() ? out.host : std::string(authority);
  return out;
}

// True for IPv4 and unbracketed IPv6 text. It decides how the certificate is matched in
// tls_handshake.
bool is_ip_address(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// Errors that mean the relay went away rather than that reading broke.
bool connection_ended(const beast::error_code& ec) {
  // operation_aborted belongs here because abort_from_outside closes the socket under a running
  // operation, and because callers use it when the io ran out of work before their handler ran.
  return ec == websocket::error::closed || ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::operation_aborted || ec == ssl::error::stream_truncated ||
         ec == asio::error::broken_pipe || ec == asio::error::not_connected || ec == asio::error::bad_descriptor;
}

}  // namespace

RelayClientSettings relay_client_settings() {
  std::lock_guard lock(g_settings_mu);
  return settings_slot();
}

void set_relay_client_settings_for_tests(RelayClientSettings settings) {
  std::lock_guard lock(g_settings_mu);
  settings_slot() = std::move(settings);
}

// What the WebSocket runs over: plain TCP for ws://, TLS over it for wss://,
// behind one type, so that the WebSocket's templates are made once rather
// than once per transport (they were half the compile time of this file).
// Each read or write is handed on, its handler type-erased, to whichever
// stream is in use.
namespace relay_transport {

// A handler behind one type. It runs on the socket's own io like the rest
// (Boost 1.81's any_completion_handler cannot be posted to).
template <class... Args>
class Erased {
 public:
  // The constraint keeps this constructor from taking another Erased as its handler, which would
  // wrap it a second time instead of moving it.
  template <class H, class = std::enable_if_t<!std::is_same_v<std::decay_t<H>, Erased>>>
  explicit Erased(H&& h) : held_(std::make_unique<Held<std::decay_t<H>>>(std::forward<H>(h))) {}
  // One call only: the handler is moved out first, so it stays alive on the stack while it runs
  // even if this object goes away meanwhile, and held_ is left null.
  void operator()(Args... args) {
    std::unique_ptr<Base> held = std::move(held_);
    held->call(args...);
  }

 private:
  // The usual base and derived pair for type erasure; only Held knows the handler's real type.
  // Ownership through unique_ptr makes Erased move-only, which allows move-only handlers.
  struct Base {
    virtual ~Base() = default;
    virtual void call(Args... args) = 0;
  };
  template <class H>
  struct Held final : Base {
    explicit Held(H h) : handler(std::move(h)) {}
    void call(Args... args) override { std::move(handler)(args...); }
    H handler;
  };
  std::unique_ptr<Base> held_;
};
using Handler = Erased<beast::error_code, std::size_t>;
using DoneHandler = Erased<beast::error_code>;

// Exactly one of plain_ and tls_ is set, chosen by the constructor and never changed, so a test of
// tls_ is enough to pick the stream.
class Transport {
 public:
  using executor_type = beast::tcp_stream::executor_type;

  explicit Transport(asio::io_context& io) : plain_(std::in_place, io) {}
  Transport(asio::io_context& io, ssl::context& tls) : tls_(std::in_place, io, tls) {}

  executor_type get_executor() noexcept { return next_layer().get_executor(); }
  // The TCP stream at the bottom in both cases. Expiry times set on it therefore also bound the
  // TLS reads and writes that run over it.
  beast::tcp_stream& next_layer() { return tls_ ? tls_->next_layer() : *plain_; }
  beast::ssl_stream<beast::tcp_stream>* tls() { return tls_ ? &*tls_ : nullptr; }

  // async_initiate turns whatever completion token Beast passes into a concrete handler. Copying
  // the buffer sequence into a vector gives the inner streams one buffer type; only the
  // descriptors are copied, so the memory they point to must stay valid until the handler runs.
  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(beast::error_code, std::size_t)>(
        [this](auto handler, const MutableBuffers& b) {
          read_some(std::vector<asio::mutable_buffer>(asio::buffer_sequence_begin(b), asio::buffer_sequence_end(b)),
                    Handler(std::move(handler)));
        },
        token, buffers);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(beast::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& b) {
          write_some(std::vector<asio::const_buffer>(asio::buffer_sequence_begin(b), asio::buffer_sequence_end(b)),
                     Handler(std::move(handler)));
        },
        token, buffers);
  }

  void read_some(std::vector<asio::mutable_buffer> buffers, Handler handler) {
    if (tls_)
      tls_->async_read_some(buffers, std::move(handler));
    else
      plain_->async_read_some(buffers, std::move(handler));
  }
  void write_some(std::vector<asio::const_buffer> buffers, Handler handler) {
    if (tls_)
      tls_->async_write_some(buffers, std::move(handler));
    else
      plain_->async_write_some(buffers, std::move(handler));
  }
  // The using declarations in both overloads are needed: without them the plain name would find
  // this class's own teardown members, or no generic overload, instead of Beast's functions for
  // the stream type.
  void teardown(beast::role_type role, DoneHandler handler) {
    using beast::websocket::async_teardown;
    if (tls_)
      async_teardown(role, *tls_, std::move(handler));
    else
      async_teardown(role, *plain_, std::move(handler));
  }
  void teardown(beast::role_type role, beast::error_code& ec) {
    using beast::websocket::teardown;
    if (tls_)
      teardown(role, *tls_, ec);
    else
      teardown(role, *plain_, ec);
  }

 private:
  std::optional<beast::tcp_stream> plain_;
  std::optional<beast::ssl_stream<beast::tcp_stream>> tls_;
};

// The WebSocket's closing handshake finds these by the transport's type.
void teardown(beast::role_type role, Transport& transport, beast::error_code& ec) { transport.teardown(role, ec); }
template <class TeardownHandler>
void async_teardown(beast::role_type role, Transport& transport, TeardownHandler&& handler) {
  transport.teardown(role, DoneHandler(std::forward<TeardownHandler>(handler)));
}

}  // namespace relay_transport

using Ws = websocket::stream<relay_transport::Transport>;

// Member order matters on destruction: ws goes before the TLS context and io, both of which it
// refers to. Apart from posting to io, this state is touched on the thread that runs the io, so it
// needs no lock.
struct RelaySocket::Impl {
  asio::io_context io;
  std::optional<ssl::context> tls;  // outlives the stream that uses it
  std::unique_ptr<Ws> ws;
  beast::flat_buffer buffer;
  std::shared_ptr<ExchangeCutoff> cutoff;
  RelayClientSettings settings;
  bool usable = false;  // open, and no read or write has broken it
  // The read that receive_or_wake leaves going, and its outcome.
  bool read_pending = false;
  bool read_done = false;
  bool read_text = false;
  beast::error_code read_result;
  bool woken = false;  // set inside the io only

  beast::tcp_stream& tcp() { return ws->next_layer().next_layer(); }

  // Runs the io until the started operation's handler has run.
  void run_until(const bool& done) {
    // An io_context that has run out of work stays stopped, and run_one would return 0 at once
    // without this restart. Work posted between calls stays queued and runs here too, such as a
    // wake or an abort. The loop can end with done still false when no work is left, so callers
    // check it afterwards.
    io.restart();
    while (!done && io.run_one() > 0) {
    }
  }
};

// Refuses once cut, so a socket opened just after the cut cannot slip past it. Checking and adding
// under one lock leaves no gap between the two.
bool ExchangeCutoff::enlist(RelaySocket* socket) {
  std::lock_guard lock(mu_);
  if (cut_) return false;
  sockets_.push_back(socket);
  return true;
}

void ExchangeCutoff::leave(RelaySocket* socket) {
  std::lock_guard lock(mu_);
  std::erase(sockets_, socket);
}

// The lock is held across the loop so that a socket being destroyed waits in leave until its
// pointer is no longer used here. This cannot stall on a socket's work, since abort_from_outside
// only posts.
void ExchangeCutoff::cut() {
  std::lock_guard lock(mu_);
  cut_ = true;
  for (RelaySocket* s : sockets_) s->abort_from_outside();
}

bool ExchangeCutoff::is_cut() const {
  std::lock_guard lock(mu_);
  return cut_;
}

RelaySocket::RelaySocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Leaving comes first, while impl_ still exists, because a cut on another thread may be about to
// use it. No closing handshake is sent from here; that takes a call to close.
RelaySocket::~RelaySocket() {
  if (impl_->cutoff) impl_->cutoff->leave(this);
}

void RelaySocket::abort_from_outside() {
  // Runs on the socket's own thread inside its io, so the operation in
  // progress ends with an error as if the relay had gone.
  Impl* impl = impl_.get();
  asio::post(impl->io, [impl] {
    beast::error_code ignored;
    // ws is null while open is still looking up the name, as the socket is enlisted before its
    // stream is made.
    if (impl->ws) impl->tcp().socket().close(ignored);
    impl->usable = false;
  });
}

namespace {

// Performs the HTTP upgrade. The handler writes to locals by reference, which works because
// run_until keeps this frame alive until it has run.
beast::error_code upgrade(RelaySocket::Impl& impl, Ws& ws, const RelayUrl& url) {
  ws.read_message_max(impl.settings.message_limit);
  bool done = false;
  beast::error_code result;
  ws.async_handshake(url.host_header, url.target, [&](beast::error_code ec) {
    result = ec;
    done = true;
  });
  impl.run_until(done);
  return done ? result : beast::error_code(asio::error::operation_aborted);
}

// Sets the name the certificate must match, then does the handshake. verify_peer checks only the
// chain, so without this step a valid certificate for a different host would pass. An IP literal
// is matched as an address and gets no SNI, which carries host names only.
beast::error_code tls_handshake(RelaySocket::Impl& impl, const RelayUrl& url) {
  beast::ssl_stream<beast::tcp_stream>& tls = *impl.ws->next_layer().tls();
  SSL* handle = tls.native_handle();
  if (is_ip_address(url.host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(handle), url.host.c_str());
  } else {
    SSL_set_tlsext_host_name(handle, url.host.c_str());
    SSL_set1_host(handle, url.host.c_str());
  }
  bool done = false;
  beast::error_code result;
  tls.async_handshake(ssl::stream_base::client, [&](beast::error_code ec) {
    result = ec;
    done = true;
  });
  impl.run_until(done);
  return done ? result : beast::error_code(asio::error::operation_aborted);
}

// A wait's own end, or `by` when that comes first.
Clock::time_point sooner(Clock::time_point own, std::optional<Clock::time_point> by) {
  // With an own limit 10 s away and `by` 3 s away the wait ends after 3 s; with no `by` it is 10
  // s.
  return by ? std::min(own, *by) : own;
}

}  // namespace

// One deadline, fixed on entry, covers every stage, so a slow lookup leaves less time for the
// rest. On each early return the unique_ptr destroys the half-open socket, which also takes it off
// the cutoff's list.
Result<std::unique_ptr<RelaySocket>> RelaySocket::open(std::string_view url_text, std::chrono::milliseconds limit,
                                                        std::shared_ptr<ExchangeCutoff> cutoff) {
  const auto deadline = Clock::now() + limit;
  const auto failed = [&](const std::string& why) -> Result<std::unique_ptr<RelaySocket>> {
    // Past the deadline the cause no longer matters: an aborted connect or handshake is reported
    // as slow rather than by its library message.
    if (Clock::now() >= deadline) return fail(std::string(kSlowOpenText));
    return fail(std::string(kOpenFailedPrefix) + why);
  };
  const std::optional<RelayUrl> url = parse_relay_url(url_text);
  if (!url) return fail(std::string(kOpenFailedPrefix) + "not a ws:// or wss:// address");

  auto impl = std::make_unique<Impl>();
  impl->settings = relay_client_settings();
  impl->cutoff = cutoff;
  std::unique_ptr<RelaySocket> socket(new RelaySocket(std::move(impl)));
  Impl& s = *socket->impl_;
  if (cutoff && !cutoff->enlist(socket.get())) {
    // The socket was not enlisted, so the destructor has nothing to leave.
    s.cutoff.reset();
    return fail(std::string(kOpenFailedPrefix) + "the exchange was ended");
  }

  // Name lookup, under what is left of the limit.
  std::shared_ptr<NameResolver> resolver = s.settings.resolver ? s.settings.resolver : system_resolver();
  // The remaining time is rounded down to whole milliseconds and raised to at least 1: 0.4 ms
  // left, or a deadline already passed, still gives the resolver a positive limit.
  const Resolution found = resolver->resolve(
      url->host, url->port,
      std::max(std::chrono::milliseconds(1),
               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())));
  if (found.outcome == Resolution::Outcome::timed_out) return fail(std::string(kSlowOpenText));
  if (found.outcome != Resolution::Outcome::found || found.addresses.empty())
    return failed(found.error.empty() ? "no address for " + url->host : found.error);
  std::vector<asio::ip::tcp::endpoint> endpoints;
  // Addresses that do not parse are skipped; opening fails only when none is left. The connect
  // below tries the rest in turn.
  for (const std::string& a : found.addresses) {
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(a, ec);
    if (!ec) endpoints.emplace_back(address, url->port);
  }
  if (endpoints.empty()) return failed("no usable address for " + url->host);
  // A cut during the lookup has only queued its task, since the io was not running, so the flag is
  // asked directly before connecting.
  if (cutoff && cutoff->is_cut()) return fail(std::string(kOpenFailedPrefix) + "the exchange was ended");

  if (url->tls) {
    s.tls.emplace(ssl::context::tls_client);
    boost::system::error_code ec;
    // A configured file replaces the system's trust store rather than adding to it.
    if (s.settings.ca_file.empty())
      s.tls->set_default_verify_paths(ec);
    else
      s.tls->load_verify_file(s.settings.ca_file, ec);
    if (ec) return failed("trust store: " + ec.message());
    s.tls->set_verify_mode(ssl::verify_peer);
    s.ws = std::make_unique<Ws>(s.io, *s.tls);
  } else {
    s.ws = std::make_unique<Ws>(s.io);
  }

  // TCP, TLS and the upgrade under the same deadline.
  s.tcp().expires_at(deadline);
  {
    bool done = false;
    beast::error_code result;
    s.tcp().async_connect(endpoints, [&](beast::error_code ec, const asio::ip::tcp::endpoint&) {
      result = ec;
      done = true;
    });
    s.run_until(done);
    if (!done) result = asio::error::operation_aborted;
    if (result) return failed(result.message());
  }
  // A short message (a CLOSE, then the next REQ) goes out at once rather
  // than waiting for the relay to acknowledge the one before.
  beast::error_code no_delay_failed;
  s.tcp().socket().set_option(asio::ip::tcp::no_delay(true), no_delay_failed);
  if (url->tls) {
    if (beast::error_code ec = tls_handshake(s, *url)) return failed(ec.message());
  }
  const beast::error_code up = upgrade(s, *s.ws, *url);
  if (up) return failed(up.message());
  // Lifts the opening deadline, which would otherwise end later reads and writes on a healthy
  // connection. Each later call sets its own.
  s.tcp().expires_never();
  s.usable = true;
  return socket;
}

// Blocks until the message is written, so `text` need only live for the call. A failure or timeout
// leaves the socket unusable, as part of a frame may already have gone out. A read left going by
// receive_or_wake may finish inside this call; its result waits in Impl for the next
// receive_or_wake.
Status RelaySocket::send_text(std::string_view text, std::optional<Clock::time_point> by) {
  Impl& s = *impl_;
  if (!s.usable) return fail("the connection is closed");
  s.tcp().expires_at(sooner(Clock::now() + s.settings.send_limit, by));
  bool done = false;
  beast::error_code result;
  s.ws->text(true);
  s.ws->async_write(asio::buffer(text.data(), text.size()), [&](beast::error_code ec, size_t) {
    result = ec;
    done = true;
  });
  s.run_until(done);
  if (!done) result = asio::error::operation_aborted;
  if (result) {
    s.usable = false;
    return fail(result.message());
  }
  s.tcp().expires_never();
  return {};
}

// Waits for one whole message. Not for use while a read from receive_or_wake is pending: both fill
// the same buffer, and the WebSocket stream allows one read at a time.
RelaySocket::Incoming RelaySocket::receive(Clock::time_point deadline) {
  Impl& s = *impl_;
  using Kind = Incoming::Kind;
  if (!s.usable) return {Kind::ended, {}};
  // A deadline already passed costs nothing: no read is started and the connection stays usable. A
  // timeout during the read below is different, since the expired TCP stream is closed and usable
  // becomes false, though the caller sees timed_out in both cases.
  if (Clock::now() >= deadline) return {Kind::timed_out, {}};
  s.tcp().expires_at(deadline);
  bool done = false;
  bool text = false;
  beast::error_code result;
  s.buffer.clear();
  s.ws->async_read(s.buffer, [&](beast::error_code ec, size_t) {
    result = ec;
    text = s.ws->got_text();
    done = true;
  });
  s.run_until(done);
  if (!done) result = asio::error::operation_aborted;
  if (result) {
    s.usable = false;
    if (result == beast::error::timeout) return {Kind::timed_out, {}};
    if (connection_ended(result)) return {Kind::ended, {}};
    return {Kind::failed, result.message()};
  }
  QS_READS_OUTSIDE_INPUT();
  s.tcp().expires_never();
  if (!text) return {Kind::other, {}};
  return {Kind::text, beast::buffers_to_string(s.buffer.data())};
}

// Does the closing handshake within close_wait, or until `by` if sooner, and ignores how it ends.
// usable is cleared first, so a second call returns at once, as does a call on a broken
// connection.
void RelaySocket::close(std::optional<Clock::time_point> by) {
  Impl& s = *impl_;
  if (!s.usable) return;
  s.usable = false;
  s.tcp().expires_at(sooner(Clock::now() + s.settings.close_wait, by));
  bool done = false;
  s.ws->async_close(websocket::close_reason(websocket::close_code::none), [&](beast::error_code) { done = true; });
  s.run_until(done);
}

// Waits without a deadline for a message or a wake. nullopt means no message yet, and the read
// stays going, so the next call resumes waiting on it instead of starting another.
std::optional<RelaySocket::Incoming> RelaySocket::receive_or_wake() {
  Impl& s = *impl_;
  using Kind = Incoming::Kind;
  if (!s.usable) return Incoming{Kind::ended, {}};
  if (!s.read_pending) {
    s.read_pending = true;
    s.read_done = false;
    s.buffer.clear();
    s.tcp().expires_never();
    // Captures Impl rather than locals, because this handler can run long after the call that
    // started it has returned.
    s.ws->async_read(s.buffer, [&s](beast::error_code ec, size_t) {
      s.read_result = ec;
      s.read_text = s.ws->got_text();
      s.read_done = true;
    });
  }
  s.io.restart();
  while (!s.read_done && !s.woken && s.io.run_one() > 0) {
  }
  // Wakes are not counted: several before this point end one wait. If a message has arrived as
  // well, the message is returned and the wake is used up with it.
  s.woken = false;
  if (!s.read_done) return std::nullopt;
  // Allows the next call to start a new read, which clears the buffer; the text is copied out
  // below before that can happen.
  s.read_pending = false;
  if (s.read_result) {
    s.usable = false;
    if (connection_ended(s.read_result)) return Incoming{Kind::ended, {}};
    return Incoming{Kind::failed, s.read_result.message()};
  }
  if (!s.read_text) return Incoming{Kind::other, {}};
  return Incoming{Kind::text, beast::buffers_to_string(s.buffer.data())};
}

// May be called from another thread while the socket exists. The flag is set by a posted task, so
// it needs no lock, and a wake sent while nobody waits stays queued or set and ends the next
// receive_or_wake.
void RelaySocket::wake() {
  Impl* impl = impl_.get();
  asio::post(impl->io, [impl] { impl->woken = true; });
}

}  // namespace qs::nostr
