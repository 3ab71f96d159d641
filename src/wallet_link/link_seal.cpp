/*
 * Seals a signed message for one receiver in two encrypted layers and opens such wraps again.
 * Sealing builds the unsigned rumor, encrypts it into a seal signed with the link key, and
 * encrypts that into a wrap signed with a throwaway key. Opening goes the other way, and each
 * layer must pass its tests before the next is decrypted. Both directions share the conversation
 * key, the NIP-44 payload functions and link_rumor_id, so a change to one side must be matched on
 * the other. The only state is the caller's map of wrap ids already seen.
 */
#include "wallet_link/link_seal.h"

#include <algorithm>
#include <bit>

#include "base/clock.h"
#include "base/json.h"
#include "base/reader_reach.h"
#include "base/text.h"
#include "crypto/cipher.h"
#include "crypto/ec.h"
#include "crypto/hash.h"
#include "nostr/events.h"
#include "records/json_members.h"
#include "wallet_link/link_messages.h"
#include "wallet_link/link_rules.h"

namespace qs::wallet_link {

namespace {

constexpr std::string_view kSealFailedText = "봉인하지 못했습니다.";
constexpr std::string_view kBadReceiverText = "받는 열쇠가 올바르지 않습니다.";
constexpr int64_t kBackdateSpan = 172'800;
// Envelope text is cut at this limit before parsing, so an overlong envelope normally ends as
// broken JSON and is dropped.
constexpr std::size_t kEnvelopeChars = 8'000;

ByteView bytes_of(std::string_view s) { return ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

struct MessageKeys {
  Secret<32> cipher;
  std::array<uint8_t, 12> nonce{};
  Secret<32> mac;
};

std::optional<MessageKeys> message_keys(const Secret<32>& conversation_key, FixedView<32> nonce) {
  // The 76 bytes are split in a fixed order: 32 for the cipher key, 12 for the ChaCha20 nonce and
  // 32 for the MAC key, starting at 0, 32 and 44. Both sides must cut them alike.
  auto okm = hkdf_sha256_expand(ByteView(conversation_key.data(), 32), ByteView(nonce.data(), 32), 76);
  if (!okm || okm->size() != 76) return std::nullopt;
  MessageKeys keys;
  std::copy_n(okm->begin(), 32, keys.cipher.data());
  std::copy_n(okm->begin() + 32, 12, keys.nonce.begin());
  std::copy_n(okm->begin() + 44, 32, keys.mac.data());
  return keys;
}

Hash256 payload_mac(const MessageKeys& keys, FixedView<32> nonce, ByteView ciphertext) {
  // The nonce goes in front of the ciphertext, so changing either one breaks the MAC. The version
  // byte is not covered and is tested on its own in nip44_decrypt.
  Bytes data(nonce.begin(), nonce.end());
  data.insert(data.end(), ciphertext.begin(), ciphertext.end());
  return hmac_sha256(ByteView(keys.mac.data(), 32), data);
}

// Compares every byte whatever the first difference.
bool same_bytes(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  uint8_t diff = 0;
  // Differences are gathered without an early exit, so the time taken does not tell how many
  // leading bytes matched.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= a[i] ^ b[i];
  return diff == 0;
}

bool hex64(const Json& v) { return v.is_string() && lower_hex64(v.get_ref<const std::string&>()); }

std::string text_member(const Json& object, const char* name) {
  const std::string* text = member_str(object, name);
  return text ? *text : std::string();
}

// Derives the key shared with the peer, decrypts and parses, and gives nothing if any step fails.
// The wrap is opened with its one-time key as peer, the seal with the sender's key.
std::optional<Json> open_layer(const SecretKey& key, const std::string& peer, const std::string& content) {
  auto conversation = nip44_conversation_key(key, peer);
  if (!conversation) return std::nullopt;
  auto plain = nip44_decrypt(content, *conversation);
  if (!plain) return std::nullopt;
  auto parsed = json_parse(*plain);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

std::optional<Secret<32>> nip44_conversation_key(const SecretKey& own, std::string_view peer_xonly_hex) {
  if (peer_xonly_hex.size() != 64) return std::nullopt;
  auto x = hex_decode(peer_xonly_hex);
  if (!x || x->size() != 32) return std::nullopt;
  std::array<uint8_t, 33> point{};
  // An x-only key stands for the point with even y, which the compressed form marks with 02.
  point[0] = 0x02;
  std::copy(x->begin(), x->end(), point.begin() + 1);
  auto shared = ecdh_point(own, ByteView(point.data(), point.size()));
  if (!shared) return std::nullopt;
  static constexpr std::string_view kSalt = "nip44-v2";
  // The leading byte of the shared point is skipped and x alone is used. Its sign may differ
  // between the two sides, while x is the same, so both reach one key.
  return hkdf_sha256_extract(bytes_of(kSalt), ByteView(shared->data() + 1, 32));
}

std::size_t nip44_padded_length(std::size_t length) {
  if (length <= 32) return 32;
  // Rounds up to a power of two, then pads in chunks of an eighth of it, or of 32 bytes while it
  // is at most 256. For 257 bytes, next is 512, chunk is 64 and the result is 320; for 33 bytes it
  // is 64.
  const std::size_t next = std::size_t{1} << (std::bit_width(length - 1));
  const std::size_t chunk = next <= 256 ? 32 : next / 8;
  return chunk * ((length - 1) / chunk + 1);
}

// The nonce must be fresh for each message under the same conversation key, since the cipher key
// and stream come from the two together.
std::optional<std::string> nip44_encrypt(std::string_view plaintext, const Secret<32>& conversation_key,
                                         FixedView<32> nonce) {
  if (plaintext.empty() || plaintext.size() > 65'535) return std::nullopt;
  auto keys = message_keys(conversation_key, nonce);
  if (!keys) return std::nullopt;
  SecureBytes padded(2 + nip44_padded_length(plaintext.size()), 0);
  // The true length goes in front in big-endian order, so the zero padding can be cut off again:
  // 300 bytes are written as 1 and 44, followed by 320 bytes of text and padding.
  padded[0] = static_cast<uint8_t>(plaintext.size() >> 8);
  padded[1] = static_cast<uint8_t>(plaintext.size() & 0xFF);
  std::copy(plaintext.begin(), plaintext.end(), padded.begin() + 2);
  const Bytes cipher = chacha20_xor(keys->cipher, keys->nonce, ByteView(padded.data(), padded.size()), 0);
  const Hash256 mac = payload_mac(*keys, nonce, cipher);
  std::string raw;
  raw.reserve(1 + 32 + cipher.size() + 32);
  // The payload is version 2, nonce, ciphertext and MAC, in the order in which nip44_decrypt takes
  // it apart.
  raw.push_back(2);
  raw.append(reinterpret_cast<const char*>(nonce.data()), 32);
  raw.append(reinterpret_cast<const char*>(cipher.data()), cipher.size());
  raw.append(reinterpret_cast<const char*>(mac.data()), mac.size());
  return base64_encode(raw);
}

std::optional<std::string> nip44_decrypt(std::string_view payload, const Secret<32>& conversation_key) {
  // The bounds are the base64 lengths of the smallest and largest payload: 1 + 32 + 34 + 32 = 99
  // bytes give 132 characters, and 65,603 bytes give 87,472.
  if (payload.size() < 132 || payload.size() > 87'472 || payload.front() == '#') return std::nullopt;
  auto raw = base64_decode(payload);
  if (!raw || raw->size() < 99 || static_cast<uint8_t>((*raw)[0]) != 2) return std::nullopt;
  const auto* bytes = reinterpret_cast<const uint8_t*>(raw->data());
  std::array<uint8_t, 32> nonce{};
  std::copy_n(bytes + 1, 32, nonce.begin());
  // The 65 bytes outside the ciphertext are version, nonce and MAC; the minimum of 99 above keeps
  // this subtraction from wrapping.
  const ByteView cipher(bytes + 33, raw->size() - 65);
  const ByteView mac(bytes + raw->size() - 32, 32);
  auto keys = message_keys(conversation_key, nonce);
  if (!keys) return std::nullopt;
  const Hash256 expected = payload_mac(*keys, nonce, cipher);
  // The MAC is compared before anything is decrypted, so altered data does not reach the length
  // and text tests below.
  if (!same_bytes(ByteView(expected.data(), 32), mac)) return std::nullopt;
  SecureBytes plain;
  {
    const Bytes out = chacha20_xor(keys->cipher, keys->nonce, cipher, 0);
    plain.assign(out.begin(), out.end());
  }
  if (plain.size() < 2) return std::nullopt;
  const std::size_t declared = (std::size_t(plain[0]) << 8) | plain[1];
  // The padded size must be exactly the one the declared length leads to. This also keeps the
  // declared length inside the buffer for the copy below.
  if (declared == 0 || 2 + nip44_padded_length(declared) != plain.size()) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(plain.data() + 2), declared);
  if (!utf8_valid(text)) return std::nullopt;
  return text;
}

std::string link_rumor_id(std::string_view pubkey, uint64_t created_at, const Json& tags, std::string_view content) {
  // The id is the hash of this array as json_write prints it, so element order and number types
  // matter. The opener recomputes it from the received parts and drops the rumor on any
  // difference.
  const Json array = Json::array({0, std::string(pubkey), created_at, 14, tags, std::string(content)});
  return sha256_hex(json_write(array));
}

bool is_safe_integer_at_least(const Json& value, int64_t min) {
  constexpr int64_t kLimit = 9'007'199'254'740'992;
  if (value.is_number_unsigned()) {
    const uint64_t n = value.get<uint64_t>();
    // A negative min would become a huge number when cast to unsigned, so it is answered before
    // the cast. Floating-point values fall through to false, even whole ones.
    return n < static_cast<uint64_t>(kLimit) && (min <= 0 || n >= static_cast<uint64_t>(min));
  }
  if (value.is_number_integer()) {
    const int64_t n = value.get<int64_t>();
    return n >= min && n < kLimit;
  }
  return false;
}

int64_t random_backdate_secs() {
  // This is 172,800 shifted left by 46. The high half of the product is the result, and the test
  // on the low half keeps exactly 2^46 values of x for each second, so none is favoured. About a
  // third of the draws are rejected and drawn again.
  constexpr unsigned __int128 kBound = static_cast<unsigned __int128>(675) << 54;
  for (;;) {
    const Bytes r = random_bytes(8);
    uint64_t x = 0;
    for (uint8_t b : r) x = (x << 8) | b;
    const unsigned __int128 product = static_cast<unsigned __int128>(x) * kBackdateSpan;
    if (static_cast<uint64_t>(product) < static_cast<uint64_t>(kBound)) return static_cast<int64_t>(product >> 64);
  }
}

Result<Json> seal_link_message(const SecretKey& link_key, std::string_view receiver, std::string_view type,
                               const Json& signed_message) {
  Json envelope = Json::object();
  envelope["qswl1"] = std::string(type);
  envelope["s"] = signed_message;
  const std::string envelope_text = json_write(envelope);
  const int64_t now = std::max<int64_t>(now_unix(), 0);
  auto pubkey = link_public_key_hex(link_key);
  if (!pubkey) return std::move(pubkey).take_error();
  const Json tags = Json::array({Json::array({"p", std::string(receiver)})});
  Json rumor = Json::object();
  rumor["pubkey"] = *pubkey;
  // The rumor keeps the real time; only the two outer layers are back-dated, each with its own
  // draw.
  rumor["created_at"] = now;
  rumor["kind"] = 14;
  rumor["tags"] = tags;
  rumor["content"] = envelope_text;
  rumor["id"] = link_rumor_id(*pubkey, static_cast<uint64_t>(now), tags, envelope_text);
  auto k1 = nip44_conversation_key(link_key, receiver);
  if (!k1) return fail(std::string(kBadReceiverText));
  const auto n1 = random_secret<32>();
  auto c1 = nip44_encrypt(json_write(rumor), *k1, n1);
  if (!c1) return fail(std::string(kSealFailedText));
  auto seal = nostr::sign_nostr_event(link_key, 13, Json::array(), *c1, now - random_backdate_secs());
  if (!seal) return seal;
  // A new key for each wrap keeps the link key out of the public outer layer. Random bytes may
  // fall outside the curve's valid range, hence the repeat.
  SecretKey once = random_secret<32>();
  while (!ec_seckey_valid(once)) once = random_secret<32>();
  auto k2 = nip44_conversation_key(once, receiver);
  if (!k2) return fail(std::string(kSealFailedText));
  const auto n2 = random_secret<32>();
  auto c2 = nip44_encrypt(json_write(*seal), *k2, n2);
  if (!c2) return fail(std::string(kSealFailedText));
  return nostr::sign_nostr_event(once, 1059, tags, *c2, now - random_backdate_secs());
}

std::optional<OpenedLinkMessage> open_link_wrap(const Json& event, const SecretKey& link_key, int64_t now_ms,
                                                std::map<std::string, int64_t>& wraps) {
  const Json* id = json_member(event, "id");
  if (!id || !hex64(*id)) return std::nullopt;
  QS_READS_OUTSIDE_INPUT();
  const std::string& wrap_id = id->get_ref<const std::string&>();
  if (wraps.contains(wrap_id)) return std::nullopt;
  const Json* kind = json_member(event, "kind");
  if (!kind || !kind->is_number_integer() || kind->get<int64_t>() != 1059 || !nostr::event_from_json(event))
    return std::nullopt;
  // Entered only after the event check has passed and before decryption, so a wrap that cannot be
  // opened is not tried again on the next fetch.
  wraps[wrap_id] = now_ms;
  auto seal = open_layer(link_key, text_member(event, "pubkey"), text_member(event, "content"));
  if (!seal) return std::nullopt;
  const Json* seal_kind = json_member(*seal, "kind");
  const Json* seal_pub = json_member(*seal, "pubkey");
  if (!seal_kind || !seal_kind->is_number_integer() || seal_kind->get<int64_t>() != 13 || !seal_pub ||
      !hex64(*seal_pub) || !nostr::event_from_json(*seal))
    return std::nullopt;
  // The event check has tied this key to the seal's signature. The rumor has no signature of its
  // own, so its pubkey must equal this sender or it could name anyone.
  const std::string sender = seal_pub->get<std::string>();
  auto rumor = open_layer(link_key, sender, text_member(*seal, "content"));
  if (!rumor) return std::nullopt;
  const Json* content = json_member(*rumor, "content");
  const Json* tags = json_member(*rumor, "tags");
  const Json* created = json_member(*rumor, "created_at");
  const Json* rumor_kind = json_member(*rumor, "kind");
  const Json* rumor_pub = json_member(*rumor, "pubkey");
  const Json* rumor_id = json_member(*rumor, "id");
  if (!content || !content->is_string() || !tags || !tags->is_array() || !created ||
      !is_safe_integer_at_least(*created, 0) || !rumor_kind || !rumor_kind->is_number_integer() ||
      rumor_kind->get<int64_t>() != 14 || !rumor_pub || *rumor_pub != sender || !rumor_id || !rumor_id->is_string())
    return std::nullopt;
  const Json* p_tag = first_p_tag(*tags);
  if (!p_tag || p_tag->size() < 2 || !hex64((*p_tag)[1])) return std::nullopt;
  const std::string& text = content->get_ref<const std::string&>();
  if (*rumor_id != link_rumor_id(sender, created->get<uint64_t>(), *tags, text)) return std::nullopt;
  auto own = link_public_key_hex(link_key);
  // The rumor must be addressed to this link key or come from it; the second case lets copies of
  // own messages through.
  if (!own || ((*p_tag)[1] != *own && sender != *own)) return std::nullopt;
  auto envelope = json_parse(utf8_prefix(text, kEnvelopeChars));
  if (!envelope || !envelope->is_object()) return std::nullopt;
  const std::string type = text_member(*envelope, "qswl1");
  const Json* s = json_member(*envelope, "s");
  if ((type != "request" && type != "accept" && type != "result" && type != "revoke") || !s || !s->is_object())
    return std::nullopt;
  // The "s" part is only known to be an object here. Its members and any signature inside are left
  // to the caller.
  return OpenedLinkMessage{sender, type, *s};
}

}  // namespace qs::wallet_link
