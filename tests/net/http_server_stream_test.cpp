// Answers written as they come: their framing on the wire, the producer held
// to the client's pace, a broken source, and the same answers in process.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "net/http_client.h"
#include "net/http_server.h"
#include "support/raw_http_client.h"
#include "support/waiting.h"

namespace qs {
namespace {

using test::raw_request;
using test::RawHttpClient;

// Sixty-four MiB is 1024 of the 64 KiB pieces /big writes, so the producer's loop lands exactly on
// the length it declares.
constexpr uint64_t kBigStream = 64u * 1024 * 1024;

// The /big producer keeps big_written by reference, so the counter has to outlive the router and
// the server that runs it.
std::shared_ptr<Router> stream_router(std::atomic<uint64_t>& big_written) {
  auto r = std::make_shared<Router>();
  // Turns a producer into a plain handler: the handler just stores it in the answer's streamed
  // field, and the producer runs later, with the BodyStream it writes to. A producer that calls
  // begin() settles head and framing there, before its first write.
  auto streamed = [](std::function<ServerResponse(BodyStream&)> produce) {
    return [produce](ServerRequest&) {
      ServerResponse a;
      a.streamed = produce;
      return a;
    };
  };
  r->get("/known", streamed([](BodyStream& out) {
           out.begin(ServerResponse::text(HttpStatus::ok, ""), 11);
           out.write("hello ");
           out.write("world");
           return ServerResponse{};
         }));
  r->get("/pieces", streamed([](BodyStream& out) {
           out.begin(ServerResponse::text(HttpStatus::ok, ""), std::nullopt);
           for (const char* piece : {"one ", "two ", "three"}) out.write(piece);
           return ServerResponse{};
         }));
  // begin() is not called here, so the returned answer itself is sent, as an ordinary 404 with its
  // body.
  r->get("/never", streamed([](BodyStream&) { return ServerResponse::text(HttpStatus::not_found, "none"); }));
  r->get("/broken", streamed([](BodyStream& out) {
           out.begin(ServerResponse::text(HttpStatus::ok, ""), 100);
           out.write("ten bytes.");
           out.abort();
           return ServerResponse{};
         }));
  r->get("/big", streamed([&big_written](BodyStream& out) {
           out.begin(ServerResponse::text(HttpStatus::ok, ""), kBigStream);
           // The counter grows after write() returns true, and a false from write() ends the loop
           // early. It is not reset between requests, so a fixture gets one full /big answer.
           const std::string piece(64 * 1024, 'b');
           while (big_written.load() < kBigStream && out.write(piece)) big_written += piece.size();
           return ServerResponse{};
         }));
  r->get("/small", [](ServerRequest&) { return ServerResponse::text(HttpStatus::ok, "hello"); });
  return r;
}

class HttpServerStream : public ::testing::Test {
 protected:
  void SetUp() override {
    router_ = stream_router(big_written_);
    HttpListener l = HttpListener::bind("127.0.0.1", 0);
    ASSERT_TRUE(l.ok()) << l.error_text();
    port_ = l.port();
    server_ = HttpServer::serve(std::move(l), router_);
  }
  void TearDown() override { server_->stop(); }
  std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  std::atomic<uint64_t> big_written_{0};
  std::shared_ptr<Router> router_;
  std::shared_ptr<HttpServer> server_;
  uint16_t port_ = 0;
};

TEST_F(HttpServerStream, KnownLengthChunkedAndUnstartedAnswersOnOneConnection) {
  RawHttpClient c(port_);
  // All four requests go out in one write, so a wrong length or a stray body byte in one answer
  // would show up as a broken head in the next.
  c.send(raw_request("GET", "/known", "x") + raw_request("HEAD", "/known", "x") + raw_request("GET", "/never", "x") +
         raw_request("GET", "/small", "x"));
  auto known = c.read_answer();
  ASSERT_TRUE(known);
  EXPECT_EQ(known->body, "hello world");
  auto head = c.read_answer(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->header("content-length"), "11");
  auto never = c.read_answer();
  ASSERT_TRUE(never);
  EXPECT_EQ(never->status, 404);
  EXPECT_EQ(never->body, "none");
  auto after = c.read_answer();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, "hello");

  const HttpResponse pieces = http_send({.url = url("/pieces")});
  ASSERT_TRUE(pieces.ok()) << pieces.error;
  EXPECT_EQ(pieces.header("transfer-encoding"), "chunked");
  EXPECT_EQ(pieces.body, "one two three");

  // An HTTP/1.0 client gets the body up to the close.
  RawHttpClient old(port_);
  old.send("GET /pieces HTTP/1.0\r\nhost: x\r\n\r\n");
  EXPECT_TRUE(old.closed_by_peer());
}

TEST_F(HttpServerStream, ABrokenSourceEndsTheConnectionWithTheBodyShort) {
  RawHttpClient c(port_);
  c.send(raw_request("GET", "/broken", "x"));
  EXPECT_FALSE(c.read_answer()) << "100 bytes declared, 10 sent";
  EXPECT_TRUE(c.closed_by_peer());
  // The project's own client has to report the short body as a failure rather than hand over ten
  // bytes as a whole answer.
  EXPECT_FALSE(http_send({.url = url("/broken")}).ok());
}

TEST_F(HttpServerStream, TheProducerGoesNoFasterThanTheClientReads) {
  RawHttpClient c(port_);
  c.send(raw_request("GET", "/big", "x"));
  // While the client reads nothing, the producer stops once the socket buffers are full.
  const bool settled = test::eventually([&] {
    // Settled means two readings 300 ms apart agree; asking for more than zero keeps a producer
    // that has not started yet from counting as stopped.
    const uint64_t before = big_written_.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return before > 0 && big_written_.load() == before;
  });
  ASSERT_TRUE(settled);
  // A quarter is 16 MiB, which leaves room for what the socket buffers swallow while still showing
  // that the producer was held back.
  EXPECT_LT(big_written_.load(), kBigStream / 4);
  auto a = c.read_answer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->body.size(), kBigStream);
  EXPECT_EQ(big_written_.load(), kBigStream);
}

TEST_F(HttpServerStream, InProcessTheStreamIsGatheredWhole) {
  for (const auto& [path, status, body] :
       {std::tuple{"/pieces", HttpStatus::ok, "one two three"}, {"/never", HttpStatus::not_found, "none"}}) {
    ServerRequest req;
    req.method = "GET";
    req.target = path;
    ServerResponse a = serve_in_process(*router_, req);
    EXPECT_EQ(a.status, status) << path;
    EXPECT_EQ(a.body, body) << path;
    // streamed must be empty by now, since the pieces, or the answer returned without begin(), are
    // already in body.
    EXPECT_FALSE(a.streamed) << path;
  }
}

}  // namespace
}  // namespace qs
