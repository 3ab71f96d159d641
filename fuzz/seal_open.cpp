// The opener of the sealed requests the owner's, staff and scanner phones
// post, on any bytes, both outside and inside the seal:
//   - the envelope text as posted, read and opened as the route does;
//   - an inner request text sealed here as a phone seals it (with the
//     owner's or the staff token), so that the reading of what only a token
//     holder can send is reached too.
// Nothing crashes; a well-sealed request always opens to its sealer's role
// or is refused as a bad inner request; what opens has the inner form the
// routes rely on; and its sealed answer opens back with the request's key.
//
// Input: one byte that picks the path (and the token), then the text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "check.h"
#include "crypto/cipher.h"
#include "crypto/secure.h"
#include "shop_server/seal_open.h"

namespace {

using namespace qs::shop_server;

template <size_t N>
std::array<uint8_t, N> from_hex(std::string_view hex) {
  std::array<uint8_t, N> out{};
  const auto bytes = qs::hex_decode(hex);
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

std::string hex_of(qs::ByteView bytes) {
  return qs::hex_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The desk's and a phone's keys of the committed seal vectors.
const auto kDeskSecret = from_hex<32>("e78ba78db7c12f87198447485f45d145aafe726c9787a01e53fdac1940ad0c70");
const auto kEphSecret = from_hex<32>("e65d9dcc551c4eab0ca986fa52a2b50782ee7a18d525de4d3ec62b9aa10acc7c");
const auto kNonce = from_hex<24>("bd6c04f09eda5becfea100f8ff04844ce0024fca7ccc7595");
const std::vector<SealCandidate> kCandidates = {
    {"owner", "2a5a3c3d6fdfa5260459c7eb0b09675e166ae77bde7bb4668d038b7d13af0f19"},
    {"staff", "8f1e0c6b5d4a39281706f5e4d3c2b1a09f8e7d6c5b4a39281706f5e4d3c2b1a0"},
    {"scanner", ""},
};
constexpr size_t kInnerMax = 65'536;

std::vector<uint8_t> with_label(std::string_view label, qs::ByteView a, qs::ByteView b) {
  std::vector<uint8_t> ad(label.begin(), label.end());
  ad.insert(ad.end(), a.begin(), a.end());
  ad.insert(ad.end(), b.begin(), b.end());
  return ad;
}

// The envelope a phone holding `token` posts around `inner`.
qs::Json sealed_by_phone(std::string_view token, std::string_view inner) {
  const std::array<uint8_t, 32> eph = qs::x25519_public(kEphSecret);
  const std::array<uint8_t, 32> desk = qs::x25519_public(kDeskSecret);
  const std::optional<qs::Secret<32>> shared = qs::x25519_shared(kEphSecret, desk);
  const qs::SecretKey key = seal_key_for_token(shared->view(), token);
  const qs::Bytes ct =
      qs::xchacha20poly1305_encrypt(key, kNonce, qs::bytes_of(inner), with_label(kSealRequestLabel, eph, desk));
  return qs::Json::object({{"v", 1}, {"eph", hex_of(eph)}, {"n", hex_of(kNonce)}, {"ct", hex_of(ct)}});
}

bool lower_hex(const std::string& s, size_t size) {
  if (s.size() != size) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void check_opened(const OpenedSealedRequest& opened) {
  qs::fuzz::check(opened.method == "GET" || opened.method == "POST", "an opened request is a GET or a POST");
  qs::fuzz::check(opened.method == "GET" ? opened.body.is_null() : opened.body.is_object(),
                  "a GET has no body and a POST an object");
  qs::fuzz::check(lower_hex(opened.nonce, 32), "the replay nonce is 32 lower-case hex digits");
  qs::fuzz::check(!opened.token.empty(), "a request opens only with a token");
  // The answer goes back under the request's key, bound to its nonce.
  const qs::Json reply = seal_reply(opened.keys, 200, opened.body);
  const auto n = qs::hex_decode(reply["n"].get<std::string>());
  const auto ct = qs::hex_decode(reply["ct"].get<std::string>());
  qs::fuzz::check(n && n->size() == 24 && ct, "the answer's envelope is hex");
  std::array<uint8_t, 24> reply_nonce{};
  std::copy(n->begin(), n->end(), reply_nonce.begin());
  const auto plain = qs::xchacha20poly1305_decrypt(
      opened.keys.key, reply_nonce, *ct, with_label(kSealReplyLabel, opened.keys.eph, opened.keys.request_nonce));
  qs::fuzz::check(plain.has_value(), "the answer opens with the request's key");
  const qs::Result<qs::Json> inner =
      qs::json_parse(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  qs::fuzz::check(inner && *inner == qs::Json::object({{"v", 1}, {"status", 200}, {"body", opened.body}}),
                  "the answer carries its status and body");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    const qs::Result<qs::Json> envelope = qs::json_parse(text);
    if (!envelope) return 0;
    const SealOpenResult result = open_sealed_request(kDeskSecret, kCandidates, *envelope);
    if (const auto* opened = std::get_if<OpenedSealedRequest>(&result)) check_opened(*opened);
    return 0;
  }
  if (text.size() > kInnerMax) return 0;
  const SealCandidate& sealer = kCandidates[(data[0] / 2) % 2];
  const SealOpenResult result = open_sealed_request(kDeskSecret, kCandidates, sealed_by_phone(sealer.token, text));
  if (const auto* failure = std::get_if<SealOpenFailure>(&result)) {
    qs::fuzz::check(failure->kind == SealOpenFailureKind::BadInner && failure->keys.has_value(),
                    "a well-sealed request that does not open is a bad inner request, answered sealed");
    return 0;
  }
  const auto& opened = std::get<OpenedSealedRequest>(result);
  qs::fuzz::check(opened.role == sealer.role && opened.token == sealer.token, "the request opens to its sealer's role");
  check_opened(opened);
  return 0;
}
