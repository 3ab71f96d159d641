/*
 * Checks the HTTP server from the client's side: raw bytes go in over loopback, and the answers,
 * the statuses and the fate of the connection are compared with what the handlers should bring
 * about. Most tests call start(), which binds a free port and hands the listener to the server,
 * then write requests and read the answers in the order sent. Others run a conversation from
 * memory with serve_bytes() or serve_websocket_bytes(). Over sockets, WebSocket sessions are
 * driven by a Beast client, and test::eventually() waits for what the server does on its own
 * threads.
 */
#include "net/http_server.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "support/raw_http_client.h"
#include "support/waiting.h"

namespace qs {
namespace {

using test::raw_request;
using test::RawHttpClient;

// /slow keeps park as a bare pointer, so it has to outlive the server; left null, /slow answers at
// once.
std::shared_ptr<Router> echo_router(test::HeldCalls* park = nullptr) {
  auto r = std::make_shared<Router>();
  r->get("/peer",
         [](ServerRequest& req) { return ServerResponse::text(HttpStatus::ok, req.peer ? req.peer->ip : "none"); });
  r->get("/marks", [](ServerRequest& req) {
    std::string out = std::string(req.marks.sealed ? "sealed " : "") + (req.marks.local_page ? "local " : "") +
                      (req.marks.outer_forwarded ? "forwarded" : "");
    return ServerResponse::text(HttpStatus::ok, out.empty() ? "none" : out);
  });
  r->get("/small", [](ServerRequest&) { return ServerResponse::text(HttpStatus::ok, "hello"); });
  r->post("/limited", [](ServerRequest& req) {
    // The limit belongs to the request and has to be set before read_body(), which is held to it.
    // 413 is kept apart from 400 so that a test can tell a body over the limit from one that
    // failed to arrive.
    req.body_limit = 1000;
    const BodyResult& b = req.read_body();
    if (b.error == BodyError::too_large) return ServerResponse::text(HttpStatus::payload_too_large, "too large");
    if (!b.ok()) return ServerResponse::text(HttpStatus::bad_request, "failed");
    return ServerResponse::text(HttpStatus::ok, std::to_string(b.bytes.size()));
  });
  r->post("/early", [](ServerRequest&) { return ServerResponse::text(HttpStatus::ok, "early"); });
  r->get("/slow", [park](ServerRequest&) {
    if (park) park->hold();
    return ServerResponse::text(HttpStatus::ok, "slow done");
  });
  r->get("/ws", [](ServerRequest& req) {
    if (!is_websocket_upgrade(req)) return ServerResponse::text(HttpStatus::upgrade_required, "upgrade");
    return websocket_upgrade(64, [](WebSocket& ws) {
      while (auto m = ws.read())
        if (!ws.write("echo:" + *m)) break;
    });
  });
  return r;
}

struct Served {
  std::shared_ptr<HttpServer> server;
  uint16_t port = 0;
};

Served start(std::shared_ptr<Router> router, HttpServerLimits limits = {}) {
  HttpListener l = HttpListener::bind("127.0.0.1", 0);
  // EXPECT rather than ASSERT: the ASSERT macros return void and cannot be used in a function that
  // returns a value.
  EXPECT_TRUE(l.ok()) << l.error_text();
  Served s;
  // This is the port the system picked for port 0, read here because the next line moves the
  // listener away.
  s.port = l.port();
  s.server = HttpServer::serve(std::move(l), std::move(router), limits);
  return s;
}

TEST(HttpServer, PeerComesFromAcceptNotFromHeaders) {
  Served s = start(echo_router());
  for (const char* source : {"127.0.0.2", "127.0.0.1"}) {
    RawHttpClient c(s.port, source);
    ASSERT_TRUE(c.connected()) << source;
    c.send(raw_request("GET", "/peer", "127.0.0.1:8790", "x-forwarded-for: 10.0.0.9\r\nx-real-ip: 10.0.0.8\r\n"));
    auto a = c.read_answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, source);
  }
}

TEST(HttpServer, MarksCannotBeSetFromTheWire) {
  Served s = start(echo_router());
  RawHttpClient c(s.port);
  // The marks are tried as query parameters and under several header names in one request. /marks
  // answers "none" only with all three unset, so a single one getting through fails the test.
  c.send(raw_request("GET", "/marks?sealed=1&local_page=1", "127.0.0.1:8790",
                     "sealed: 1\r\nx-sealed: true\r\nlocal-page: 1\r\nx-local-page: 1\r\nmarks: sealed\r\n"
                     "x-quorn-sealed: 1\r\nouter-forwarded: 1\r\n"));
  auto a = c.read_answer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->body, "none");
}

TEST(HttpServer, BodyLimitOnTheWireAtNAndNPlusOne) {
  Served s = start(echo_router());
  struct Case {
    size_t bytes;
    bool chunked;
    int status;
  } cases[] = {{1000, false, 200}, {1001, false, 413}, {1000, true, 200}, {1001, true, 413}};
  for (const auto& c : cases) {
    RawHttpClient client(s.port);
    std::string body(c.bytes, 'b');
    std::string req;
    if (c.chunked) {
      // Two chunks, so the limit is passed in the middle of the stream.
      size_t half = c.bytes / 2;
      // Chunk sizes are written in hexadecimal: 1001 bytes are split into 500 and 501, sent as 1f4
      // and 1f5, so the limit is passed inside the second chunk.
      auto hex = [](size_t n) {
        char buf[32];
        snprintf(buf, sizeof buf, "%zx", n);
        return std::string(buf);
      };
      req = "POST /limited HTTP/1.1\r\nhost: x\r\ntransfer-encoding: chunked\r\n\r\n" + hex(half) + "\r\n" +
            body.substr(0, half) + "\r\n" + hex(c.bytes - half) + "\r\n" + body.substr(half) + "\r\n0\r\n\r\n";
    } else {
      req = raw_request("POST", "/limited", "x", "", body);
    }
    client.send(req);
    auto a = client.read_answer();
    ASSERT_TRUE(a) << c.bytes;
    EXPECT_EQ(a->status, c.status) << c.bytes << (c.chunked ? " chunked" : "");
    if (c.status == 200) {
      EXPECT_EQ(a->body, std::to_string(c.bytes));
    }
    if (c.status == 200 || c.chunked) {
      // The body was read to its end: the connection carries the next request.
      client.send(raw_request("GET", "/small", "x"));
      auto next = client.read_answer();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->body, "hello");
    } else {
      // Refused by its length alone, unread: the connection ends.
      EXPECT_EQ(a->header("connection").value_or(""), "close") << c.bytes;
      EXPECT_TRUE(client.closed_by_peer());
    }
  }
}

TEST(HttpServer, UnreadBodyIsDrainedUpToTheLimitOrTheConnectionCloses) {
  Served s = start(echo_router());
  {
    RawHttpClient c(s.port);
    // Both requests leave in one write. Unless the server reads the 5000 bytes of z away after
    // answering, it would take them for the start of the next request.
    c.send(raw_request("POST", "/early", "x", "", std::string(5000, 'z')) + raw_request("GET", "/small", "x"));
    auto a = c.read_answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "early");
    auto b = c.read_answer();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->body, "hello");
  }
  {
    // Longer than the route's limit (the default): answered, then closed.
    RawHttpClient c(s.port);
    // Just three bytes of the declared body are sent: the answer has to come without waiting for
    // the rest.
    c.send("POST /early HTTP/1.1\r\nhost: x\r\ncontent-length: " + std::to_string(kDefaultBodyLimit + 1) +
           "\r\n\r\nabc");
    auto a = c.read_answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "early");
    EXPECT_EQ(a->header("connection").value_or(""), "close");
    EXPECT_TRUE(c.closed_by_peer());
  }
}

TEST(HttpServer, HeadAnswersWithoutBodyAndBadRequestsAreRefused) {
  Served s = start(echo_router());
  RawHttpClient c(s.port);
  c.send(raw_request("HEAD", "/small", "x") + raw_request("GET", "/small", "x"));
  auto head = c.read_answer(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("content-length").value_or(""), "5");
  // The next answer starts where the head ended: no body came after it.
  auto get = c.read_answer();
  ASSERT_TRUE(get) << "no answer's head after the HEAD's";
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(get->body, "hello");

  RawHttpClient garbage(s.port);
  garbage.send("NOT HTTP AT ALL\r\n\r\n");
  auto bad = garbage.read_answer();
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_TRUE(garbage.closed_by_peer());

  RawHttpClient huge(s.port);
  huge.send("GET /small HTTP/1.1\r\nhost: x\r\nx-big: " + std::string(20'000, 'h') + "\r\n\r\n");
  auto big = huge.read_answer();
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 431);
  EXPECT_TRUE(huge.closed_by_peer());
}

TEST(HttpServer, SlowAndIdleClientsAreCut) {
  HttpServerLimits limits;
  // Cut down to 300 ms so that the closes come soon. The three clients below stop at different
  // points: in the middle of a head, after a complete answer, and before sending anything.
  limits.head_time = std::chrono::milliseconds(300);
  limits.idle_time = std::chrono::milliseconds(300);
  Served s = start(echo_router(), limits);
  RawHttpClient slow(s.port);
  slow.send("GET /small HTTP/1.1\r\nhost:");  // and never more
  EXPECT_TRUE(slow.closed_by_peer());
  RawHttpClient idle(s.port);
  idle.send(raw_request("GET", "/small", "x"));
  ASSERT_TRUE(idle.read_answer());
  EXPECT_TRUE(idle.closed_by_peer());
  RawHttpClient silent(s.port);
  EXPECT_TRUE(silent.closed_by_peer());
  EXPECT_TRUE(test::eventually([&] { return s.server->open_connections() == 0; }));
}

TEST(HttpServer, AParkedHandlerHoldsUpNoOtherConnection) {
  test::HeldCalls park;
  Served s = start(echo_router(&park));
  RawHttpClient parked(s.port);
  parked.send(raw_request("GET", "/slow", "x"));
  // The handler must be inside hold() before the other clients start; otherwise they might be
  // served before anything was parked and the test would prove nothing.
  ASSERT_TRUE(test::eventually([&] { return park.held.load() == 1; }));
  for (int i = 0; i < 20; ++i) {
    RawHttpClient other(s.port);
    other.send(raw_request("GET", "/small", "x"));
    auto a = other.read_answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "hello");
  }
  park.release();
  auto a = parked.read_answer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->body, "slow done");
}

TEST(HttpServer, WebSocketEchoUnderTheHandlersMessageLimit) {
  Served s = start(echo_router());
  namespace asio = boost::asio;
  namespace ws = boost::beast::websocket;
  asio::io_context io;
  asio::ip::tcp::socket sock(io);
  sock.connect({asio::ip::make_address("127.0.0.1"), s.port});
  ws::stream<asio::ip::tcp::socket> client(std::move(sock));
  client.handshake("127.0.0.1", "/ws");
  client.write(asio::buffer(std::string("hi")));
  boost::beast::flat_buffer buf;
  client.read(buf);
  EXPECT_EQ(boost::beast::buffers_to_string(buf.data()), "echo:hi");
  // A message over the 64-byte limit ends the session.
  boost::system::error_code ec;
  // This write may succeed even though the message is refused, because it just hands bytes to the
  // socket. The refusal is seen by the read below, so the ec checked is the read's.
  client.write(asio::buffer(std::string(100, 'x')), ec);
  buf.clear();
  client.read(buf, ec);
  EXPECT_TRUE(ec);

  RawHttpClient plain(s.port);
  plain.send(raw_request("GET", "/ws", "x"));
  auto a = plain.read_answer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 426);
}

// A WebSocket client's own end of the connection, read until the server
// closes it: whether it did within the bound.
bool closed_within(int fd, std::chrono::milliseconds bound) {
  // The deadline is fixed once, so pings that keep arriving cannot stretch the bound; each round
  // polls for what is left of it.
  const auto end = std::chrono::steady_clock::now() + bound;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    // Bytes are taken from the descriptor past Beast and thrown away, so no ping is answered and
    // the client stays silent. A result of 0 is an orderly close; an error such as ECONNRESET
    // counts as closed too, while EAGAIN and EINTR mean another round.
    const ssize_t n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}

TEST(HttpServer, AWebSocketSilentPastTheIdleTimeOrNotReadingIsCut) {
  std::atomic<bool> flood_cut{false};
  auto r = std::make_shared<Router>();
  r->get("/quiet", [](ServerRequest&) {
    return websocket_upgrade(64, [](WebSocket& ws) {
      while (auto m = ws.read())
        if (!ws.write("echo:" + *m)) break;
    });
  });
  r->get("/flood", [&flood_cut](ServerRequest&) {
    return websocket_upgrade(64, [&flood_cut](WebSocket& ws) {
      const std::string big(64 * 1024, 'x');
      while (ws.write(big)) {
      }
      flood_cut = true;
    });
  });
  HttpServerLimits limits;
  limits.websocket_idle_time = std::chrono::milliseconds(1000);
  limits.websocket_write_time = std::chrono::milliseconds(300);
  HttpListener l = HttpListener::bind("127.0.0.1", 0);
  ASSERT_TRUE(l.ok());
  const uint16_t port = l.port();
  auto server = HttpServer::serve(std::move(l), r, limits);

  namespace asio = boost::asio;
  namespace ws = boost::beast::websocket;
  asio::io_context io;
  {
    // Talking keeps it open past the idle time; silence then ends it.
    asio::ip::tcp::socket sock(io);
    sock.connect({asio::ip::make_address("127.0.0.1"), port});
    ws::stream<asio::ip::tcp::socket> client(std::move(sock));
    client.handshake("127.0.0.1", "/quiet");
    // Talking lasts 1500 ms against an idle time of 1000, with a message about every 100 ms: the
    // session survives only if traffic restarts the idle clock.
    const auto talk_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < talk_end) {
      client.write(asio::buffer(std::string("hi")));
      boost::beast::flat_buffer buf;
      client.read(buf);
      EXPECT_EQ(boost::beast::buffers_to_string(buf.data()), "echo:hi");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(closed_within(client.next_layer().native_handle(), std::chrono::seconds(5)));
  }
  {
    // A quiet client that still reads answers the server's pings and stays
    // past several idle times; once it stops reading, it is cut.
    asio::ip::tcp::socket sock(io);
    sock.connect({asio::ip::make_address("127.0.0.1"), port});
    ws::stream<asio::ip::tcp::socket> client(std::move(sock));
    client.handshake("127.0.0.1", "/quiet");
    std::atomic<bool> read_ended{false};
    // Beast answers a ping from within a read, so the blocked read is what keeps this quiet client
    // connected. It needs its own thread because no message comes to end it.
    std::thread reader([&] {
      boost::beast::flat_buffer buf;
      boost::beast::error_code ec;
      client.read(buf, ec);  // answers pings while it waits
      read_ended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_FALSE(read_ended.load()) << "a reading client was cut as idle";
    boost::beast::error_code ignored;
    // Shutting the socket down makes the pending read return with an error, which ends the reader.
    // The join must come before client and read_ended go out of scope, as the thread uses both.
    client.next_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    reader.join();
  }
  {
    // A client that never reads what it is sent is cut at the write limit.
    asio::ip::tcp::socket sock(io);
    sock.open(asio::ip::tcp::v4());
    // The small receive buffer fills quickly, so the server's writes stall early. It is set
    // between open and connect: the option needs an open socket, and TCP settles the window's
    // scale while connecting.
    sock.set_option(asio::socket_base::receive_buffer_size(4096));
    sock.connect({asio::ip::make_address("127.0.0.1"), port});
    ws::stream<asio::ip::tcp::socket> client(std::move(sock));
    client.handshake("127.0.0.1", "/flood");
    // The wait happens with client still open; were it destroyed first, the write would fail
    // because the peer left rather than because of the time limit.
    EXPECT_TRUE(test::eventually([&] { return flood_cut.load(); }, std::chrono::seconds(10)));
  }
  server->stop();
}

TEST(HttpListener, BindsApartFromAcceptAndRefusesASecondBind) {
  HttpListener first = HttpListener::bind("127.0.0.1", 0);
  ASSERT_TRUE(first.ok());
  HttpListener second = HttpListener::bind("127.0.0.1", first.port());
  EXPECT_FALSE(second.ok());
  EXPECT_EQ(second.error_number(), EADDRINUSE);

  // A connection made before accepting starts is served once it does.
  RawHttpClient early(first.port());
  // The kernel completes the connection and queues it, with the request bytes, before the server
  // has accepted anything.
  ASSERT_TRUE(early.connected());
  early.send(raw_request("GET", "/small", "x"));
  const uint16_t port = first.port();
  auto server = HttpServer::serve(std::move(first), echo_router());
  auto a = early.read_answer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->body, "hello");
  server->stop();
  EXPECT_TRUE(HttpListener::bind("127.0.0.1", port).ok());
}

// A connection served from memory answers byte for byte as the socket does,
// however the bytes are cut up on their way in.
TEST(HttpServer, ServedFromMemoryAnswersAsTheSocketDoes) {
  // 1f4 is 500 in hexadecimal, so the two chunks make 1000 bytes, exactly what /limited allows.
  // The malformed end makes the server close, which gives the conversation a definite end.
  const std::string conversation =
      raw_request("GET", "/small", "x") +
      "POST /limited HTTP/1.1\r\nhost: x\r\ntransfer-encoding: chunked\r\n\r\n"
      "1f4\r\n" + std::string(500, 'a') + "\r\n1f4\r\n" + std::string(500, 'b') + "\r\n0\r\n\r\n" +
      raw_request("POST", "/early", "x", "", std::string(5000, 'z')) + raw_request("HEAD", "/small", "x") +
      raw_request("POST", "/limited", "x", "expect: 100-continue\r\n", "0123456789") + "NOT HTTP AT ALL\r\n\r\n";
  // What the socket sends back: five answers, "100 Continue" before the
  // sixth, then the refusal that closes.
  Served s = start(echo_router());
  RawHttpClient c(s.port);
  ASSERT_TRUE(c.send(conversation));
  std::string over_socket;
  // One entry per head to read: four answers, the fourth being the HEAD's and so without a body,
  // then the interim 100 Continue, the answer that follows it, and the refusal.
  for (bool head_only : {false, false, false, true, false, false, false}) {
    auto a = c.read_answer(head_only);
    ASSERT_TRUE(a) << over_socket;
    over_socket += a->head + "\r\n\r\n" + a->body;
  }
  EXPECT_TRUE(c.closed_by_peer());
  // The count 1000 runs straight into the next status line, which shows that both chunks were
  // counted and nothing was sent in between.
  EXPECT_NE(over_socket.find("\r\n\r\n1000HTTP/1.1 200 OK"), std::string::npos) << over_socket;
  EXPECT_NE(over_socket.find("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK"), std::string::npos) << over_socket;
  EXPECT_TRUE(over_socket.ends_with("connection: close\r\n\r\n")) << over_socket;

  const std::shared_ptr<Router> router = echo_router();
  for (size_t piece : {0, 1, 3, 4096}) EXPECT_EQ(serve_bytes(conversation, *router, {}, piece), over_socket) << piece;
}

// A session served from memory that answers every message: the client
// takes the answers while it sends, so that many small answers (each a
// buffer of its own in the socket) never fill the socket and stall the
// session, and every message is answered.
TEST(HttpServer, WebSocketServedFromMemoryAnswersManySmallMessages) {
  std::string frames;
  const int count = 3000;
  // One masked text frame, as a client must send: 0x81 for a final text frame, 0x81 for the mask
  // bit and length 1, four bytes of key, then the payload. The length 6 is needed because a string
  // built from the bare literal would stop at its first zero byte.
  for (int i = 0; i < count; ++i) frames += std::string("\x81\x81\x00\x00\x00\x00", 6) + "m";
  int read = 0;
  const std::string sent = serve_websocket_bytes(frames, 16, [&](WebSocket& ws) {
    while (auto message = ws.read()) {
      EXPECT_EQ(*message, "m");
      ++read;
      if (!ws.write(*message)) break;
    }
  });
  EXPECT_EQ(read, count);
  ASSERT_TRUE(sent.starts_with("HTTP/1.1 101 ")) << sent.substr(0, 200);
  const std::string answers = sent.substr(sent.find("\r\n\r\n") + 4);
  std::string expected;
  // A server's frame is unmasked, so two bytes precede the payload. The hex escape ends at m
  // because m is no hex digit; a letter from a to f there would be taken into the escape.
  for (int i = 0; i < count; ++i) expected += "\x81\x01m";
  EXPECT_TRUE(answers.starts_with(expected)) << answers.size();
}

// The head limit holds for the head as a whole, however its bytes arrive
// (Beast alone limits only the part of a head it has not parsed yet).
TEST(HttpServer, HeadLimitHoldsForTheWholeHeadHoweverItArrives) {
  HttpServerLimits limits;
  limits.head_bytes = 1024;
  // A head of exactly `size` bytes, in fields of a phone's usual length.
  auto head_of = [](size_t size) {
    std::string head = "GET /small HTTP/1.1\r\nhost: x\r\n";
    while (head.size() + 120 < size) head += "user-agent: " + std::string(86, 'u') + "\r\n";
    // The 11 bytes are the field name with colon and space (7) and two line ends (4). For 1024,
    // the first lines take 30 bytes, nine 100-byte fields bring that to 930, and 83 p's fill the
    // rest: 930 + 11 + 83. Stopping the loop 120 short leaves over 20 bytes for the sizes used
    // here, so the subtraction cannot wrap below zero.
    head += "x-pad: " + std::string(size - head.size() - 11, 'p') + "\r\n\r\n";
    return head;
  };
  const std::shared_ptr<Router> router = echo_router();
  // Byte by byte, the parser has taken most of the head before the last byte comes, so a limit on
  // the unparsed part alone would let 1025 through.
  for (size_t piece : {0, 1, 86, 512, 4096}) {
    const std::string fits = head_of(1024), over = head_of(1025);
    ASSERT_EQ(fits.size(), 1024u);
    EXPECT_TRUE(serve_bytes(fits, *router, limits, piece).starts_with("HTTP/1.1 200 OK\r\n")) << piece;
    EXPECT_TRUE(serve_bytes(over, *router, limits, piece).starts_with("HTTP/1.1 431 ")) << piece;
  }
}

// Load on loopback: a bounded count of keep-alive requests over many
// connections all answered right, and every connection gone afterwards.
TEST(HttpServer, LoadOfKeptAliveRequestsAllAnsweredRight) {
  Served s = start(echo_router());
  constexpr int kConnections = 50;
  constexpr int kPerConnection = 400;  // 20,000 in all
  std::atomic<int> right{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kConnections; ++i) {
    clients.emplace_back([&] {
      RawHttpClient c(s.port);
      for (int n = 0; n < kPerConnection; ++n) {
        // A request goes out after the previous answer has been read, so this is reuse of one
        // connection, not pipelining. Any failure ends the thread, and the shortfall shows in the
        // total.
        if (!c.send(raw_request("GET", "/small", "x"))) return;
        auto a = c.read_answer();
        if (!a || a->status != 200 || a->body != "hello") return;
        ++right;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(right.load(), kConnections * kPerConnection);
  EXPECT_TRUE(test::eventually([&] { return s.server->open_connections() == 0; }));
}

// More connections at once than the lanes take before sharing them out,
// half of them closed and opened anew: every one is served, on its lane
// (an answer made at once) and on a worker alike.
TEST(HttpServer, ConnectionsComingAndGoingBeyondTheLanesFirstSharesAreAllServed) {
  auto router = echo_router();
  // /now is marked as answering at once, so it is served on the lane itself, while /small goes to
  // a worker: asking for both on a connection covers both paths.
  router->route(
      "GET", "/now", [](ServerRequest&) { return ServerResponse::text(HttpStatus::ok, "now"); }, 0,
      answers_at_once_always);
  Served s = start(router);
  constexpr int kOpen = 100;
  std::vector<std::unique_ptr<RawHttpClient>> clients;
  for (int i = 0; i < kOpen; ++i) clients.push_back(std::make_unique<RawHttpClient>(s.port));
  const auto answered_right = [&] {
    int right = 0;
    for (auto& c : clients)
      for (const auto& [path, body] : {std::pair{"/now", "now"}, std::pair{"/small", "hello"}}) {
        if (!c->send(raw_request("GET", path, "x"))) continue;
        const auto a = c->read_answer();
        if (a && a->status == 200 && a->body == body) ++right;
      }
    return right;
  };
  EXPECT_EQ(answered_right(), 2 * kOpen);
  // The new client is built before the assignment destroys the old one, so the two overlap
  // briefly. The 50 odd-numbered connections stay open and must answer a second time.
  for (int i = 0; i < kOpen; i += 2) clients[i] = std::make_unique<RawHttpClient>(s.port);
  EXPECT_EQ(answered_right(), 2 * kOpen);
  clients.clear();
  EXPECT_TRUE(test::eventually([&] { return s.server->open_connections() == 0; }));
}

}  // namespace
}  // namespace qs
