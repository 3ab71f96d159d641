// The shop server's request reader on any bytes a client may send over one
// connection: heads, bodies (sized, chunked, "100-continue", unread and
// drained, past their limit), pipelined requests, captured path values and
// query strings. Nothing crashes, and the answers do not depend on how the
// bytes were cut up in transit, but for the last: a head that never ends may
// be refused (400, 431) or left unanswered as the connection closes, as the
// parser happens to meet its fault before or after the bytes run out.
//
// Input: one byte that sets the size of each read (0: the whole rest at
// once), then the bytes of the connection.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "net/http_server.h"
#include "net/router.h"
#include "net/server_request.h"

namespace {

// What a handler learnt of its request, as the answer's body.
std::string described(qs::ServerRequest& req) {
  std::string out = req.method + ' ' + std::string(req.path()) + '\n';
  for (const auto& [name, value] : req.params) out += name + '=' + value + '\n';
  if (auto pairs = qs::decode_query(req.query())) {
    for (const auto& [name, value] : *pairs) out += name + ':' + value + '\n';
  } else {
    out += "undecodable query\n";
  }
  for (const auto& [name, value] : req.headers.entries()) out += name + ": " + value + '\n';
  return out;
}

const qs::Router& fuzz_router() {
  static const qs::Router router = [] {
    qs::Router r;
    r.get("/", [](qs::ServerRequest& req) { return qs::ServerResponse::text(qs::HttpStatus::ok, described(req)); });
    r.get("/move/{code}",
          [](qs::ServerRequest& req) { return qs::ServerResponse::text(qs::HttpStatus::ok, described(req)); });
    r.get("/ipfs/{*path}",
          [](qs::ServerRequest& req) { return qs::ServerResponse::text(qs::HttpStatus::ok, described(req)); });
    // A body read under a small limit, and one never read (drained after).
    r.post("/api/order", [](qs::ServerRequest& req) {
      req.body_limit = 600;
      const qs::BodyResult& body = req.read_body();
      if (body.error == qs::BodyError::too_large)
        return qs::ServerResponse::text(qs::HttpStatus::payload_too_large, "too large");
      if (!body.ok()) return qs::ServerResponse::text(qs::HttpStatus::bad_request, "failed");
      return qs::ServerResponse::text(qs::HttpStatus::ok, described(req) + body.bytes);
    });
    r.post("/api/wait", [](qs::ServerRequest& req) {
      req.body_limit = 64;
      return qs::ServerResponse::text(qs::HttpStatus::ok, described(req));
    });
    r.get("/close", [](qs::ServerRequest& req) {
      qs::ServerResponse out = qs::ServerResponse::text(qs::HttpStatus::ok, described(req));
      out.close = true;
      return out;
    });
    return r;
  }();
  return router;
}

// The answers without a refusal of a broken head at their end.
std::string_view without_head_refusal(std::string_view sent) {
  for (const char* refusal : {"HTTP/1.1 400 Bad Request\r\ncontent-length: 0\r\nconnection: close\r\n\r\n",
                              "HTTP/1.1 431 Request Header Fields Too Large\r\ncontent-length: 0\r\n"
                              "connection: close\r\n\r\n"}) {
    if (sent.ends_with(refusal)) return sent.substr(0, sent.size() - std::string_view(refusal).size());
  }
  return sent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0];
  const std::string_view received(reinterpret_cast<const char*>(data + 1), size - 1);
  // A small head limit, so that heads past it are reached.
  qs::HttpServerLimits limits;
  limits.head_bytes = 1024;
  const std::string whole = qs::serve_bytes(received, fuzz_router(), limits, 0);
  if (piece > 0) {
    const std::string cut = qs::serve_bytes(received, fuzz_router(), limits, piece);
    qs::fuzz::check(without_head_refusal(cut) == without_head_refusal(whole),
                    "the answers are the same however the bytes arrive");
  }
  return 0;
}
