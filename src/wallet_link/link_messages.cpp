/*
 * Builds, signs and checks the messages between desktop and phone, and derives the values both
 * sides must compute alike. Signatures, the six-digit code and the link id all start from
 * link_message_digest, each under its own type word, so a change to the label or to the canonical
 * text alters all three and no longer matches phones already linked. No state is kept between
 * calls. Incoming messages are checked for shape before any curve operation, and a failed check
 * answers false or nullopt.
 */
#include "wallet_link/link_messages.h"

#include <algorithm>
#include <vector>

#include "base/json.h"
#include "base/reader_reach.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "crypto/ec.h"
#include "crypto/hash.h"
#include "records/canonical_text.h"
#include "records/typed_orderings.h"

namespace qs::wallet_link {

namespace {

constexpr std::string_view kDigestLabel = "quillstone-wallet-link-v1";
// 2^53 - 1: up to here a reader that keeps JSON numbers as doubles still holds each integer
// exactly.
constexpr int64_t kMaxSafe = 9'007'199'254'740'991;

// Upper case is refused, so a key or signature has a single spelling and can be compared as text.
bool lower_hex(std::string_view text, size_t size) {
  return text.size() == size &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

BOOST_DESCRIBE_STRUCT(Offer, (), (v, chain, account, desktopKey, name, xpub, firstAddress, nonce, expires))
const RecordForm<Offer>& record_form(Tag<Offer>) {
  static const RecordForm<Offer> form = described_form<Offer>("Offer");
  return form;
}

bool lower_hex64(std::string_view text) { return lower_hex(text, 64); }

Result<std::string> link_public_key_hex(const SecretKey& key) {
  auto pub = schnorr_pubkey(key);
  if (!pub) return fail(std::string(kBadLinkKeyText));
  return hex_encode(std::string_view(reinterpret_cast<const char*>(pub->data()), pub->size()));
}

// A "revoke" body hashes as the label, a bar, the word revoke, a bar and the canonical text.
// Canonical form is what lets both sides reach the same bytes whatever order they built the fields
// in; a body without one gives nullopt.
std::optional<Hash256> link_message_digest(std::string_view type, const Json& body) {
  auto text = canonical_json_text(body);
  if (!text) return std::nullopt;
  const std::string whole = std::string(kDigestLabel) + "|" + std::string(type) + "|" + *text;
  return sha256(ByteView(reinterpret_cast<const uint8_t*>(whole.data()), whole.size()));
}

Result<Json> sign_link_message(std::string_view type, const Json& body, const SecretKey& key) {
  const auto digest = link_message_digest(type, body);
  if (!digest) return fail("서명할 내용이 올바르지 않습니다.");
  if (!ec_seckey_valid(key)) return fail(std::string(kBadLinkKeyText));
  // Fixed auxiliary data makes signing repeatable: the same type, body and key give the same
  // signature, so a message signed twice is equal by value.
  const std::array<uint8_t, 32> no_aux{};
  const auto sig = schnorr_sign(key, *digest, no_aux);
  if (!sig) return fail(std::string(kBadLinkKeyText));
  Json out = Json::object();
  out["body"] = body;
  out["sig"] = hex_encode(std::string_view(reinterpret_cast<const char*>(sig->data()), sig->size()));
  return out;
}

bool verify_link_message(std::string_view type, const Json& message, std::string_view phone_key) {
  if (!message.is_object()) return false;
  QS_READS_OUTSIDE_INPUT();
  const auto sig = message.find("sig");
  const auto body = message.find("body");
  if (sig == message.end() || !sig->is_string() || body == message.end()) return false;
  const std::string& sig_hex = sig->get_ref<const std::string&>();
  // These exact lengths also keep the copies into the 32-byte and 64-byte arrays below within
  // bounds.
  if (!lower_hex(sig_hex, 128) || !lower_hex(phone_key, 64)) return false;
  const auto digest = link_message_digest(type, *body);
  if (!digest) return false;
  const auto key = hex_decode(phone_key);
  const auto sig_bytes = hex_decode(sig_hex);
  if (!key || !sig_bytes) return false;
  std::array<uint8_t, 32> xonly{};
  std::copy(key->begin(), key->end(), xonly.begin());
  std::array<uint8_t, 64> s{};
  std::copy(sig_bytes->begin(), sig_bytes->end(), s.begin());
  // Well-formed hex is not enough, as only about half of all 32-byte values are the x coordinate
  // of a curve point.
  if (!xonly_pubkey_valid(xonly)) return false;
  return schnorr_verify(xonly, *digest, s);
}

// The fields are compared first and the signature last, over the whole body, so extra fields are
// covered by it too.
bool check_phone_revoke(const Json& message, std::string_view phone_key, std::string_view link_id) {
  if (!message.is_object() || !message.contains("body")) return false;
  QS_READS_OUTSIDE_INPUT();
  const Json& body = message["body"];
  if (!body.is_object()) return false;
  const auto v = body.find("v");
  if (v == body.end() || !v->is_number_integer() || v->get<int64_t>() != 1) return false;
  const auto id = body.find("linkId");
  if (id == body.end() || !id->is_string() || id->get_ref<const std::string&>() != link_id) return false;
  const auto at = body.find("at");
  if (at == body.end() || !at->is_number_integer()) return false;
  // Parsed non-negative numbers are held unsigned and compared as such: 2^64 - 1 read as int64_t
  // would turn into -1.
  if (at->is_number_unsigned() ? at->get<uint64_t>() > static_cast<uint64_t>(kMaxSafe) || at->get<uint64_t>() < 1
                               : at->get<int64_t>() < 1)
    return false;
  return verify_link_message("revoke", message, phone_key);
}

// The code covers both keys, the xpub, its path, the first address, the chain and the nonce, so
// screens that disagree on one of them will almost surely show different digits. The first four
// digest bytes are read big-endian and reduced: 1234004217 leaves 4217, which is padded to
// "004217".
std::optional<std::string> link_confirm_code(const Offer& offer, std::string_view phone_key) {
  if (!lower_hex(phone_key, 64)) return std::nullopt;
  Json body = Json::object();
  body["desktopKey"] = offer.desktopKey;
  body["phoneKey"] = std::string(phone_key);
  body["xpub"] = offer.xpub;
  body["path"] = "m/44'/175'/0'";
  body["firstAddress"] = offer.firstAddress;
  body["chain"] = offer.chain;
  body["nonce"] = offer.nonce;
  const auto digest = link_message_digest("code", body);
  if (!digest) return std::nullopt;
  const uint32_t n = (uint32_t((*digest)[0]) << 24) | (uint32_t((*digest)[1]) << 16) | (uint32_t((*digest)[2]) << 8) |
                     uint32_t((*digest)[3]);
  std::string code = std::to_string(n % 1'000'000);
  return std::string(6 - code.size(), '0') + code;
}

// The nonce is part of the id, so the same phone linking again under a new nonce gets a new link
// id.
std::optional<std::string> link_id_of(std::string_view desktop_key, std::string_view phone_key,
                                      std::string_view nonce) {
  Json body = Json::object();
  body["desktopKey"] = std::string(desktop_key);
  body["phoneKey"] = std::string(phone_key);
  body["nonce"] = std::string(nonce);
  const auto digest = link_message_digest("id", body);
  if (!digest) return std::nullopt;
  return hex_encode(std::string_view(reinterpret_cast<const char*>(digest->data()), digest->size()));
}

std::string sha256_hex(std::string_view bytes) {
  const auto h = sha256(ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  return hex_encode(std::string_view(reinterpret_cast<const char*>(h.data()), h.size()));
}

}  // namespace qs::wallet_link
