/*
 * Turns a parsed envelope into a checked request, and a status with its body into a sealed answer.
 * open_sealed_request checks the outer form, agrees on the shared secret, tries a key from
 * seal_key_for_token for each non-empty token, and passes the plaintext through sealopen_inner.
 * The SealKeyMaterial gathered on the way travels in the result, because seal_reply needs it to
 * answer under the same key. A POST body is read twice: as Json to check it, and with JsonCursor
 * to keep its members as they were written.
 */
#include "shop_server/seal_open.h"

#include <cmath>

#include "base/json_cursor.h"
#include "base/reader_reach.h"
#include "base/record.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "crypto/cipher.h"
#include "crypto/hash.h"

namespace qs::shop_server {
namespace {

// Both limits count hex digits, two per byte. The 16-byte Poly1305 tag gives 32; 65,536 bytes and
// the tag are 65,552 bytes, which gives 131,104.
constexpr size_t kCtHexMin = 32;       // the tag alone
constexpr size_t kCtHexMax = 131'104;  // 65,536 bytes of request and the tag
constexpr int64_t kTsLimit = 9'007'199'254'740'991;  // 2^53 - 1

// The answer envelope, members in their wire order.
struct SealopenReplyEnvelope {
  int64_t v = 1;
  std::string n;
  std::string ct;
};
BOOST_DESCRIBE_STRUCT(SealopenReplyEnvelope, (), (v, n, ct))
const RecordForm<SealopenReplyEnvelope>& record_form(Tag<SealopenReplyEnvelope>) {
  // Built at the first call and then shared; C++ runs the construction of a local static once even
  // when several threads arrive together.
  static const RecordForm<SealopenReplyEnvelope> form = described_form<SealopenReplyEnvelope>("SealReplyEnvelope");
  return form;
}

// The inner answer without its optional body, which is left out (not null)
// when there is none.
struct SealopenReplyHead {
  int64_t v = 1;
  int64_t status = 0;
};
BOOST_DESCRIBE_STRUCT(SealopenReplyHead, (), (v, status))
const RecordForm<SealopenReplyHead>& record_form(Tag<SealopenReplyHead>) {
  static const RecordForm<SealopenReplyHead> form = described_form<SealopenReplyHead>("SealReplyHead");
  return form;
}

// Lower-case hex only: the phone never writes upper case, so it is refused.
bool sealopen_lower_hex(const Json& v, size_t min_len, size_t max_len) {
  if (!v.is_string()) return false;
  const std::string& s = v.get_ref<const std::string&>();
  // The even length guarantees whole bytes for hex_decode later. Equal limits fix the length: 32
  // and 32 for the inner nonce means exactly 32 digits.
  if (s.size() < min_len || s.size() > max_len || s.size() % 2 != 0) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Takes the integer 1 however the parser stored it, signed or unsigned; 1.0, "1" and true are
// refused.
bool sealopen_is_one(const Json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>() == 1;
  if (v.is_number_integer()) return v.get<int64_t>() == 1;
  return false;
}

bool sealopen_has_exactly(const Json& o, std::initializer_list<std::string_view> names) {
  // Equal size plus every name present leaves no room for an extra member, provided the names in
  // the list are distinct.
  if (!o.is_object() || o.size() != names.size()) return false;
  for (std::string_view n : names)
    if (!o.contains(n)) return false;
  return true;
}

// An integral number within ±(2^53 - 1); 12.0 counts as 12.
std::optional<int64_t> sealopen_ts(const Json& v) {
  // Unsigned values go first, since one above the int64_t range would not survive the signed read
  // below.
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(kTsLimit)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) {
    const int64_t i = v.get<int64_t>();
    if (i < -kTsLimit || i > kTsLimit) return std::nullopt;
    return i;
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // The finite test comes before the cast, because casting a NaN, an infinity or a value out of
    // range to int64_t is undefined. 12.5 fails the trunc comparison and is refused.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > static_cast<double>(kTsLimit)) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

// The inner request's members, or nothing when it is not of that form.
std::optional<OpenedSealedRequest> sealopen_inner(const Json& in) {
  // This must come first: the lookups below use operator[] on a const Json, which needs the member
  // to exist.
  if (!sealopen_has_exactly(in, {"v", "m", "path", "ts", "nonce", "body"})) return std::nullopt;
  if (!sealopen_is_one(in["v"])) return std::nullopt;
  const Json& m = in["m"];
  if (!m.is_string() || (m != "GET" && m != "POST")) return std::nullopt;
  if (!in["path"].is_string()) return std::nullopt;
  auto ts = sealopen_ts(in["ts"]);
  if (!ts) return std::nullopt;
  if (!sealopen_lower_hex(in["nonce"], 32, 32)) return std::nullopt;
  const Json& body = in["body"];
  // The body has to fit the method: null for GET, an object for POST. An array is refused for
  // both.
  if (m == "GET" ? !body.is_null() : !body.is_object()) return std::nullopt;
  // role, token, keys and body_text stay at their defaults here; open_sealed_request fills them
  // in.
  OpenedSealedRequest out;
  out.method = m.get<std::string>();
  out.path = in["path"].get<std::string>();
  out.nonce = in["nonce"].get<std::string>();
  out.body = body;
  out.ts = *ts;
  return out;
}

// One value of a well-formed text written again compactly, member for
// member: a key repeated in an object stays repeated.
bool sealopen_copy_value(JsonCursor& c, std::string& out) {
  // The next character decides the branch: containers recurse member by member, anything else is
  // parsed as one scalar. For example {"a": 1, "a": [2, 3]} comes out as {"a":1,"a":[2,3]}. After
  // a false return, out may hold half a value and must be thrown away.
  const int next = c.peek_ws();
  if (next == '{' || next == '[') {
    if (!c.open()) return false;
    const bool object = next == '{';
    out += static_cast<char>(next);
    bool first = true;
    std::string key;
    for (;;) {
      // The cursor call is handed first itself, so its value from before the call is kept to
      // decide whether a comma is due.
      const bool at_first = first;
      const int r = object ? c.next_key(first, key) : c.next_element(first);
      if (r < 0) return false;
      if (r == 0) break;
      if (!at_first) out += ',';
      if (object) {
        // The key is written through Json so that quotes and control characters in it are escaped
        // again.
        json_write_to(out, Json(key));
        out += ':';
        if (!c.colon()) return false;
      }
      if (!sealopen_copy_value(c, out)) return false;
    }
    if (!(object ? c.end_object() : c.end_array())) return false;
    c.close();
    out += object ? '}' : ']';
    return true;
  }
  Json scalar;
  if (!c.parse_value(scalar)) return false;
  json_write_to(out, scalar);
  return true;
}

// The text of the inner request's last "body" member, as sealopen_copy_value
// writes it; nothing when the text is not an object.
std::optional<std::string> sealopen_body_text(std::string_view text) {
  JsonCursor c(text);
  if (c.peek_ws() != '{' || !c.open()) return std::nullopt;
  std::optional<std::string> body;
  bool first = true;
  std::string key;
  for (;;) {
    const int r = c.next_key(first, key);
    if (r < 0) return std::nullopt;
    if (r == 0) break;
    if (!c.colon()) return std::nullopt;
    if (key != "body") {
      if (!c.skip_value()) return std::nullopt;
      continue;
    }
    std::string copy;
    if (!sealopen_copy_value(c, copy)) return std::nullopt;
    // A later "body" replaces an earlier one: {"body":{"a":1},"body":{"a":2}} gives {"a":2}. The
    // loop still runs to the end of the object, so a broken member after the body makes the whole
    // result empty.
    body = std::move(copy);
  }
  return body;
}

// Joins the parts without separators. That stays unambiguous because both callers pass a fixed
// label and fixed lengths: 19 + 32 + 32 = 83 bytes for a request, 19 + 32 + 24 = 75 for a reply.
// The differing labels keep a request's ciphertext from opening as a reply.
std::vector<uint8_t> sealopen_ad(std::string_view label, ByteView a, ByteView b) {
  std::vector<uint8_t> ad(label.begin(), label.end());
  ad.insert(ad.end(), a.begin(), a.end());
  ad.insert(ad.end(), b.begin(), b.end());
  return ad;
}

}  // namespace

// The result depends on both the shared secret and the token, so a key from the wrong token cannot
// open the text. An empty token would still yield a key here; the caller has to skip it.
SecretKey seal_key_for_token(FixedView<32> shared, std::string_view token) {
  const Hash256 salt = sha256(bytes_of(token));
  SecretKey prk = hkdf_sha256_extract(salt, shared);
  auto okm = hkdf_sha256_expand(prk, bytes_of(kSealKeyInfo), 32);
  // The expansion can be dereferenced unchecked: 32 bytes is one SHA-256 block, and HKDF allows up
  // to 255.
  return SecretKey(FixedView<32>(okm->data(), 32));
}

SealOpenResult open_sealed_request(FixedView<32> secret, const std::vector<SealCandidate>& candidates,
                                   const Json& envelope) {
  const SealOpenFailure malformed{SealOpenFailureKind::Malformed, std::nullopt};
  // The form is checked in full before any key work. The lengths of eph and n are not tested here
  // but by the two hex parsers below.
  if (!sealopen_has_exactly(envelope, {"v", "eph", "n", "ct"}) || !sealopen_is_one(envelope["v"]) ||
      !envelope["eph"].is_string() || !envelope["n"].is_string() ||
      !sealopen_lower_hex(envelope["ct"], kCtHexMin, kCtHexMax))
    return malformed;
  QS_READS_OUTSIDE_INPUT();
  auto eph = parse_hex32(envelope["eph"].get_ref<const std::string&>(), "bad");
  auto nonce = parse_hex24(envelope["n"].get_ref<const std::string&>(), "bad");
  if (!eph || !nonce) return malformed;

  SealKeyMaterial keys;
  keys.eph = *eph;
  keys.request_nonce = *nonce;
  // Decoding cannot fail on this text, since sealopen_lower_hex has already checked its digits and
  // even length; the loop dereferences ct on that ground.
  const auto ct = hex_decode(envelope["ct"].get<std::string>());
  std::optional<Secret<32>> shared = x25519_shared(secret, keys.eph);
  if (!shared) return malformed;  // a low-order point
  const std::array<uint8_t, 32> desk_public = x25519_public(secret);
  // Putting the desk's own public key into the associated data makes a request sealed for another
  // desk key fail the tag check.
  const auto ad = sealopen_ad(kSealRequestLabel, keys.eph, desk_public);

  // Points into candidates, which must stay unchanged until role and token are copied out at the
  // end.
  const SealCandidate* winner = nullptr;
  std::optional<SecureBytes> plain;
  for (const SealCandidate& c : candidates) {
    if (c.token.empty()) continue;
    SecretKey key = seal_key_for_token(*shared, c.token);
    // A key from the wrong token fails the tag check and leaves opened empty; which token opens
    // the text is what tells the role. If two roles hold the same token, the earlier one in the
    // list wins.
    auto opened = xchacha20poly1305_decrypt(key, keys.request_nonce, *ct, ad);
    // Every candidate is tried, so the time taken does not tell which won.
    if (opened && !winner) {
      winner = &c;
      plain = std::move(opened);
      keys.key = key;
    }
  }
  // Wiped before the early return below, so both outcomes pass through it.
  shared->wipe();
  if (!winner) return SealOpenFailure{SealOpenFailureKind::NoMatchingToken, std::nullopt};

  SecretText text(plain->begin(), plain->end());
  plain.reset();
  std::optional<OpenedSealedRequest> inner;
  if (utf8_valid(text)) {
    auto parsed = json_parse(std::string_view(text.data(), text.size()));
    if (parsed) inner = sealopen_inner(*parsed);
    if (inner && inner->method == "POST") {
      std::optional<std::string> body = sealopen_body_text(std::string_view(text.data(), text.size()));
      // The copy by cursor is preferred because it keeps repeated keys; writing the parsed body
      // again is the fallback when the cursor gives nothing.
      inner->body_text = body ? std::move(*body) : json_write(inner->body);
    }
  }
  secure_wipe(text);
  // The text was opened, so the key is known, and the caller can seal this refusal.
  if (!inner) return SealOpenFailure{SealOpenFailureKind::BadInner, std::move(keys)};
  inner->role = winner->role;
  inner->token = winner->token;
  inner->keys = std::move(keys);
  return std::move(*inner);
}

// Builds the inner answer, encrypts it under the request's key with a fresh nonce, and writes
// nonce and ciphertext as hex. The keys must come from an opened request.
Json seal_reply(const SealKeyMaterial& keys, uint16_t status, const std::optional<Json>& body) {
  std::array<uint8_t, 24> nonce{};
  // Request and reply share one key, so a repeated nonce would encrypt two messages with the same
  // XChaCha20 keystream. The draw is repeated until the nonce differs.
  do {
    random_fill(nonce);
  } while (nonce == keys.request_nonce);

  Json inner = record_json(SealopenReplyHead{1, status});
  if (body) inner["body"] = *body;
  std::string plain = json_write(inner);
  const auto ad = sealopen_ad(kSealReplyLabel, keys.eph, keys.request_nonce);
  const Bytes sealed = xchacha20poly1305_encrypt(keys.key, nonce, bytes_of(plain), ad);
  secure_wipe(plain);
  return record_json(SealopenReplyEnvelope{1, hex_encode(std::vector<uint8_t>(nonce.begin(), nonce.end())),
                                           hex_encode(sealed)});
}

}  // namespace qs::shop_server
