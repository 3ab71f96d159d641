/*
 * Plays the phone's end of the sealed exchange: it encrypts an inner JSON request under a key
 * drawn from the desk's public key and a token, posts the envelope and decrypts the reply.
 * seal_call() settles the nonce and hands the text to seal_plaintext(), which makes a fresh key
 * pair and leaves the derived key, eph and n in the SealedRequest. open() needs those same values,
 * so the request object must be kept until its reply is read. Bad desk keys and failed crypto
 * calls throw, while an unreadable reply gives nullopt.
 */
#include "support/shop_sealer.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <sodium.h>

#include <stdexcept>
#include <vector>

#include "base/text.h"
#include "support/raw_http_client.h"

namespace qs::test {
namespace {

constexpr std::string_view kKeyInfo = "qs-shop-seal-v1";
// Requests and replies use the same key, so the differing labels are what keep the directions
// apart: a request's ciphertext sent back as a reply fails authentication.
constexpr std::string_view kRequestLabel = "qs-shop-seal-v1/req";
constexpr std::string_view kReplyLabel = "qs-shop-seal-v1/res";

// May be called before every operation: sodium_init() returns 1 when the library is already up,
// and only a negative result is a failure.
void sodium_up() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
}

const uint8_t* u8(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Takes exactly 2 * N lower-case digits, so 32 bytes need 64 characters and every value has a
// single accepted spelling.
template <size_t N>
std::optional<std::array<uint8_t, N>> hex_exact(std::string_view hex) {
  if (hex.size() != 2 * N) return std::nullopt;
  for (char c : hex)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  auto bytes = hex_decode(hex);
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

std::string hex_of(const uint8_t* data, size_t size) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(data), size));
}

// HKDF-SHA-256 with salt = SHA-256(token), info = the key label.
std::array<uint8_t, 32> request_key(const std::array<uint8_t, 32>& shared, std::string_view token) {
  // Hashing gives a 32-byte salt for a token of any length, even an empty one. A wrong token
  // raises no error here; it yields another key, and decryption then fails.
  std::array<uint8_t, 32> salt{};
  unsigned int salt_len = 0;
  if (EVP_Digest(token.data(), token.size(), salt.data(), &salt_len, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("sha256 failed");
  std::array<uint8_t, 32> key{};
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  size_t len = key.size();
  const bool ok = ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) == 1 &&
                  EVP_PKEY_CTX_set1_hkdf_salt(ctx, salt.data(), static_cast<int>(salt.size())) == 1 &&
                  EVP_PKEY_CTX_set1_hkdf_key(ctx, shared.data(), static_cast<int>(shared.size())) == 1 &&
                  EVP_PKEY_CTX_add1_hkdf_info(ctx, u8(kKeyInfo), static_cast<int>(kKeyInfo.size())) == 1 &&
                  EVP_PKEY_derive(ctx, key.data(), &len) == 1 && len == key.size();
  // Freed before the throw so that neither outcome leaks; the call accepts the null left by a
  // failed allocation.
  EVP_PKEY_CTX_free(ctx);
  if (!ok) throw std::runtime_error("hkdf failed");
  return key;
}

std::array<uint8_t, 32> desk_key(std::string_view desk_public_hex) {
  auto desk = hex_exact<32>(desk_public_hex);
  if (!desk) throw std::invalid_argument("desk key must be 64 lower-case hex digits");
  return *desk;
}

// The parts are joined without lengths or separators, which stays unambiguous because callers pass
// fixed-size fields in a fixed order.
std::vector<uint8_t> with_label(std::string_view label, std::initializer_list<std::pair<const uint8_t*, size_t>> parts) {
  std::vector<uint8_t> ad(u8(label), u8(label) + label.size());
  for (const auto& [p, n] : parts) ad.insert(ad.end(), p, p + n);
  return ad;
}

}  // namespace

std::string random_seal_nonce() {
  sodium_up();
  std::array<uint8_t, 16> b{};
  randombytes_buf(b.data(), b.size());
  return hex_of(b.data(), b.size());
}

// Writes the nonce as given, even when empty; filling it in is seal_call()'s job.
std::string inner_request_text(const SealedCall& call) {
  Json inner = Json::object();
  inner["v"] = 1;
  inner["m"] = call.method;
  inner["path"] = call.path;
  inner["ts"] = call.ts;
  inner["nonce"] = call.nonce;
  inner["body"] = call.body;
  return json_write(inner);
}

// The plaintext is encrypted as it stands, with no check that it is JSON or a well-formed inner
// request.
SealedRequest seal_plaintext(std::string_view desk_public_hex, std::string_view token, std::string_view plaintext,
                             const std::optional<std::array<uint8_t, 32>>& eph_public_override) {
  sodium_up();
  const std::array<uint8_t, 32> desk = desk_key(desk_public_hex);
  SealedRequest out;
  std::array<uint8_t, 32> eph_secret{};
  randombytes_buf(eph_secret.data(), eph_secret.size());
  crypto_scalarmult_curve25519_base(out.eph.data(), eph_secret.data());
  std::array<uint8_t, 32> shared{};
  // The call reports failure when the shared secret comes out all zero, as it does for a low-order
  // public key.
  if (crypto_scalarmult_curve25519(shared.data(), eph_secret.data(), desk.data()) != 0)
    throw std::invalid_argument("desk key is a low-order point");
  out.key = request_key(shared, token);
  sodium_memzero(eph_secret.data(), eph_secret.size());
  sodium_memzero(shared.data(), shared.size());
  // Replaced only after the key was derived, so the envelope and the associated data carry the
  // override while out.key still belongs to the real secret. A receiver that works from the
  // envelope's eph then arrives at a different key.
  if (eph_public_override) out.eph = *eph_public_override;

  randombytes_buf(out.n.data(), out.n.size());
  const auto ad = with_label(kRequestLabel, {{out.eph.data(), 32}, {desk.data(), 32}});
  // Room for the 16-byte tag: 10 bytes of text become 26 of ciphertext, or 52 hex digits.
  std::vector<uint8_t> ct(plaintext.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned long long ct_len = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(ct.data(), &ct_len, u8(plaintext), plaintext.size(), ad.data(),
                                             ad.size(), nullptr, out.n.data(), out.key.data());
  ct.resize(ct_len);

  Json env = Json::object();
  env["v"] = 1;
  env["eph"] = hex_of(out.eph.data(), out.eph.size());
  env["n"] = hex_of(out.n.data(), out.n.size());
  env["ct"] = hex_of(ct.data(), ct.size());
  out.envelope = json_write(env);
  return out;
}

SealedRequest seal_call(std::string_view desk_public_hex, std::string_view token, const SealedCall& call) {
  SealedCall c = call;
  // A nonce set by the caller is kept, so two calls can carry the same one; the value used is
  // reported in out.nonce.
  if (c.nonce.empty()) c.nonce = random_seal_nonce();
  SealedRequest out = seal_plaintext(desk_public_hex, token, inner_request_text(c));
  out.nonce = c.nonce;
  return out;
}

std::optional<SealedAnswer> SealedRequest::open(std::string_view reply_text) const {
  sodium_up();
  auto parsed = json_parse(reply_text);
  // Exactly v, n and ct: an extra member is refused just like a missing one.
  if (!parsed || !parsed->is_object() || parsed->size() != 3) return std::nullopt;
  const Json& r = *parsed;
  if (!r.contains("v") || !r["v"].is_number_integer() || r["v"] != 1) return std::nullopt;
  if (!r.contains("n") || !r["n"].is_string() || !r.contains("ct") || !r["ct"].is_string()) return std::nullopt;
  auto reply_nonce = hex_exact<24>(r["n"].get<std::string>());
  const std::string ct_hex = r["ct"].get<std::string>();
  // Bounds the work before decoding: 2,000,100 digits are 1,000,050 bytes, tag included.
  if (!reply_nonce || ct_hex.size() > 2'000'100) return std::nullopt;
  for (char c : ct_hex)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  auto ct = hex_decode(ct_hex);
  if (!ct || ct->size() < crypto_aead_xchacha20poly1305_ietf_ABYTES) return std::nullopt;

  // Binds the reply to this request's eph and n, so an answer to another request does not open.
  // The nonce for decryption is the reply's own.
  const auto ad = with_label(kReplyLabel, {{eph.data(), 32}, {n.data(), 24}});
  std::vector<uint8_t> plain(ct->size());
  unsigned long long plain_len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &plain_len, nullptr, ct->data(), ct->size(),
                                                 ad.data(), ad.size(), reply_nonce->data(), key.data()) != 0)
    return std::nullopt;
  const std::string text(plain.begin(), plain.begin() + static_cast<long>(plain_len));
  if (!utf8_valid(text)) return std::nullopt;
  auto inner = json_parse(text);
  if (!inner || !inner->is_object()) return std::nullopt;
  const Json& in = *inner;
  if (!in.contains("v") || !in["v"].is_number_integer() || in["v"] != 1) return std::nullopt;
  if (!in.contains("status") || !in["status"].is_number_integer()) return std::nullopt;
  const int64_t status = in["status"].get<int64_t>();
  if (status < 100 || status > 599) return std::nullopt;
  SealedAnswer answer;
  answer.status = static_cast<int>(status);
  if (in.contains("body")) answer.body = in["body"];
  answer.inner = in;
  return answer;
}

// With no answer from the server, the result keeps its default values. The reply is tried whatever
// the HTTP status, and stays empty for a body that is not sealed. Each line in extra_headers must
// end in \r\n, as it is appended raw.
SealedHttpResult post_sealed(uint16_t port, const SealedRequest& request, std::string_view extra_headers) {
  SealedHttpResult out;
  RawHttpClient client(port);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  std::string headers = "Content-Type: application/json\r\n";
  headers += extra_headers;
  if (!client.send(raw_request("POST", "/api/scan/sealed", host, headers, request.envelope))) return out;
  auto answer = client.read_answer();
  if (!answer) return out;
  out.http_status = answer->status;
  out.body = answer->body;
  out.reply = request.open(out.body);
  return out;
}

// The sealed request is gone once this returns; to send the same envelope twice, use seal_call()
// and post_sealed() separately.
SealedHttpResult sealed_http_call(uint16_t port, std::string_view desk_public_hex, std::string_view token,
                                  const SealedCall& call, std::string_view extra_headers) {
  return post_sealed(port, seal_call(desk_public_hex, token, call), extra_headers);
}

}  // namespace qs::test
