#pragma once
// The phone's half of sealed shop requests, for tests: builds the envelope a
// phone posts to POST /api/scan/sealed and opens the sealed answer. Written
// straight on libsodium (X25519, XChaCha20-Poly1305) and OpenSSL (SHA-256,
// HKDF) so that it checks the server's opener instead of sharing its code.
//
// Typical use over real HTTP:
//   auto key = shop_server::shop_seal_public_key();    // 32 raw bytes
//   std::string desk = hex_encode(*key);                // the link's `k`
//   test::SealedCall call{"GET", "/api/admin/status", Json(), now_unix()};
//   auto out = test::sealed_http_call(port, desk, owner_token, call);
//   // out.http_status == 200, out.reply->status == 200, out.reply->body ...
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qs::test {

// The inner request. `body` is sent as given: null for a GET, an object for
// a POST (other values only to test refusals).
struct SealedCall {
  std::string method = "GET";
  std::string path;
  Json body;       // null unless set
  int64_t ts = 0;  // the phone's clock, Unix seconds
  // 32 lower-case hex digits; empty: 16 fresh random bytes.
  std::string nonce;
};

// The opened answer: the inner status and body (absent when the server sent
// none), and the whole inner object to check its exact members.
struct SealedAnswer {
  int status = 0;
  std::optional<Json> body;
  Json inner;
};

// One sealed request and the key material its answer is opened with.
struct SealedRequest {
  std::string envelope;  // the JSON text to POST
  std::string nonce;     // the inner request's replay nonce
  std::array<uint8_t, 32> key{};
  std::array<uint8_t, 32> eph{};
  std::array<uint8_t, 24> n{};

  // Opens the answer's JSON text {"v","n","ct"}; nothing when it is not a
  // sealed answer to this request (wrong form, does not decrypt, not JSON,
  // no integer status from 100 to 599).
  std::optional<SealedAnswer> open(std::string_view reply_text) const;
};

// Seals a call to the desk key (64 hex digits) with the role token.
// Throws std::invalid_argument for a desk key that is not 64 hex digits.
SealedRequest seal_call(std::string_view desk_public_hex, std::string_view token, const SealedCall& call);

// The same around any plaintext (to test malformed inner requests). With
// `eph_public_override` the envelope names that key as `eph` instead of the
// real one (a low-order point, for instance); the key is then garbage.
SealedRequest seal_plaintext(std::string_view desk_public_hex, std::string_view token,
                             std::string_view plaintext,
                             const std::optional<std::array<uint8_t, 32>>& eph_public_override = std::nullopt);

// The inner request's JSON text as the phone writes it.
std::string inner_request_text(const SealedCall& call);

// 16 random bytes as 32 lower-case hex digits.
std::string random_seal_nonce();

// A sealed call over a new loopback connection to 127.0.0.1:port with the
// Host "127.0.0.1:<port>" and `extra_headers` ("name: value\r\n" lines).
struct SealedHttpResult {
  int http_status = 0;  // 0: no answer
  std::string body;     // the outer body as received
  std::optional<SealedAnswer> reply;  // when the outer body opened
};
SealedHttpResult sealed_http_call(uint16_t port, std::string_view desk_public_hex, std::string_view token,
                                  const SealedCall& call, std::string_view extra_headers = "");
// Posts an already sealed request (to post one envelope twice).
SealedHttpResult post_sealed(uint16_t port, const SealedRequest& request, std::string_view extra_headers = "");

}  // namespace qs::test
