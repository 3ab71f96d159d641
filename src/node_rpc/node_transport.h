#pragma once
// The HTTP round trip to a node on this computer: a POST to 127.0.0.1 over
// kept-alive blocking connections of its own. The node is always on loopback and
// speaks plain HTTP/1.1, so this path carries none of a general client's
// work per call: a write, the reads of the answer, and a quick-ACK re-arm
// (the node writes an answer's head and body apart with Nagle on; a delayed
// ACK of the head would hold the body ~40 ms). The answer is parsed by
// Boost.Beast's HTTP parser.
//
// Failures come back in the general client's kinds (net/http_client.h), so
// a write whose request left and whose answer never came stays told apart.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "crypto/secure.h"
#include "net/http_client.h"

namespace qs {

struct NodePost {
  int port = 0;
  std::string_view body;
  std::string_view credentials;  // "user:password", sent as Basic
  // node_post_head(port, credentials) kept by the caller across calls
  // (then `credentials` is not looked at); empty: made for this call.
  std::string_view head;
  // The whole exchange: connecting, sending, the answer.
  std::chrono::milliseconds limit{20000};
  // When the limit began, for a caller that has just read the clock; none:
  // the call reads it.
  std::chrono::steady_clock::time_point start{};
  std::size_t max_body = 8 * 1024 * 1024;
  // A request that is not idempotent is never sent twice: it goes on a
  // fresh connection. One that is goes again, once, on a fresh connection
  // when the kept-alive one it went on was found closed before any answer.
  bool idempotent = true;
  // How long a kept-alive connection may sit idle and be reused.
  std::chrono::seconds keep_idle{90};
  // The answer may hold a secret: what was read of it is wiped as it is
  // taken. A head made for the call is always wiped (it carries the
  // credentials).
  bool secret_answer = true;
};

// The status and body of the answer, or the failure. Headers are not kept.
// The request is sent straight from the head, the length and the body: no
// copy of it that holds the credentials is made.
HttpResponse node_post(const NodePost& post);

// What every request to 127.0.0.1:port signing in with `credentials` begins
// with, up to and including "Content-Length: ". It holds the credentials.
SecretText node_post_head(int port, std::string_view credentials);

// What the transport holds now: the idle connections of the pool the
// threads share, and the places taken by threads keeping a connection of
// their own.
struct NodeTransportHeld {
  std::size_t shared_idle = 0;
  int own_places = 0;
};
NodeTransportHeld node_transport_held_for_tests();

}  // namespace qs
