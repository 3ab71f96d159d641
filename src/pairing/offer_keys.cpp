/*
 * Writes the text of a pairing offer, checks the phone's hello and derives the rooms, keys and
 * short code of a pairing. The pairing secret alone gives the hello room and its key; once the
 * hello has named the phone's keys, an X25519 shared secret, the pairing secret and all four
 * public keys together give the channel. Each derivation has its own label, and labels, input
 * order and encodings must match on both sides, or desk and phone end up with different rooms and
 * keys.
 */
#include "pairing/offer_keys.h"

#include <algorithm>
#include <array>

#include "base/json.h"
#include "crypto/cipher.h"
#include "crypto/hash.h"
#include "pairing/relay_address.h"
#include "pairing/wire_rules.h"

namespace qs::pairing {

namespace {

constexpr std::string_view kQrInvalid = "qr_invalid";
constexpr std::string_view kBadPeerKey = "bad_peer_key";

// Letters, digits and -_.!~*'() stay; every other byte is %XX.
std::string encode_offer_name(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : name) {
    // The unsigned value keeps the shift below within 0 to 15 for bytes above 0x7F; with a signed
    // char it could index before the table. Byte 0xED becomes "%ED".
    const auto c = static_cast<unsigned char>(ch);
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    const bool keep = alnum || std::string_view("-_.!~*'()").find(ch) != std::string_view::npos;
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace

Result<std::string> pairing_offer_text(const PairingOffer& offer) {
  // Only the name is percent-encoded below. The other texts enter the link as they are, so they
  // have to pass their checks before it is put together.
  if (!is_lower_hex(offer.s, 64) || !is_lower_hex(offer.x, 64) || !is_lower_hex(offer.c, 32) || offer.e <= 0 ||
      !pairing_name_ok(offer.n) || (offer.l && !lan_relay_url_ok(*offer.l)) || !relay_list_ok(offer.r))
    return fail(std::string(kQrInvalid));
  std::string text = "quillstone://pair?v=1&s=" + offer.s + "&x=" + offer.x + "&c=" + offer.c +
                     "&e=" + std::to_string(offer.e) + "&n=" + encode_offer_name(offer.n);
  if (offer.l) text += "&l=" + *offer.l;
  for (const auto& relay : offer.r) text += "&r=" + relay;
  return text;
}

RoomKey pairing_hello_keys(FixedView<16> secret) {
  RoomKey out;
  // The key and the room come from the same secret under different labels, so the room text can be
  // used as an address without being the key.
  out.key = hkdf_sha256(secret, {}, bytes_of("qs-pair-hello-v1"));
  const auto room = sha256_parts({bytes_of("qs-pair-room-v1"), secret});
  out.room = lower_hex_of(room);
  return out;
}

Result<std::string> pairing_fingerprint(std::string_view sign_hex, std::string_view dh_hex) {
  const auto sign = lower_hex_32(sign_hex);
  const auto dh = lower_hex_32(dh_hex);
  if (!sign || !dh) return fail("bad_hex");
  const auto digest = sha256_parts({bytes_of("qs-pair-fp-v1"), *sign, *dh});
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string d;
  // Five bytes give ten digits, cut 4-4-2: 0A 1B 2C 3D 4E reads "0A1B-2C3D-4E".
  for (size_t i = 0; i < 5; ++i) {
    d += kHex[digest[i] >> 4];
    d += kHex[digest[i] & 0x0F];
  }
  return d.substr(0, 4) + "-" + d.substr(4, 4) + "-" + d.substr(8, 2);
}

Result<PairingHello> parse_pairing_hello(const Json& value) {
  const auto bad = [] { return fail("bad_hello"); };
  static constexpr std::array<std::string_view, 7> kKeys = {"v", "t", "phone_sign", "phone_dh", "name", "want", "ts"};
  // The exact member count together with the presence test below means that a hello with an extra
  // member is refused, as is one with a member missing.
  if (!value.is_object() || value.size() != kKeys.size()) return bad();
  for (auto key : kKeys)
    if (!value.contains(key)) return bad();
  if (!is_version_one(&value["v"])) return bad();
  if (value["t"] != "hello") return bad();
  const Json& sign = value["phone_sign"];
  const Json& dh = value["phone_dh"];
  const Json& name = value["name"];
  if (!sign.is_string() || !is_lower_hex(sign.get_ref<const std::string&>(), 64)) return bad();
  if (!dh.is_string() || !is_lower_hex(dh.get_ref<const std::string&>(), 64)) return bad();
  if (!name.is_string() || !pairing_name_ok(name.get_ref<const std::string&>())) return bad();
  const auto ts = whole_number(value["ts"]);
  if (!ts || *ts < 0) return bad();
  const Json& want = value["want"];
  // An empty list passes. With three known words and repeats refused below, a list longer than
  // three could not be valid.
  if (!want.is_array() || want.size() > 3) return bad();
  PairingHello hello{sign.get<std::string>(), dh.get<std::string>(), name.get<std::string>(), {}, *ts};
  for (const auto& w : want) {
    if (!w.is_string()) return bad();
    const auto& text = w.get_ref<const std::string&>();
    if (text != "view" && text != "request" && text != "money") return bad();
    if (std::find(hello.want.begin(), hello.want.end(), text) != hello.want.end()) return bad();
    hello.want.push_back(text);
  }
  return hello;
}

Result<SecretKey> x25519_shared_hex(FixedView<32> own_secret, std::string_view peer_hex) {
  const auto peer = lower_hex_32(peer_hex);
  if (!peer) return fail(std::string(kBadPeerKey));
  auto shared = x25519_shared(own_secret, *peer);
  if (!shared) return fail(std::string(kBadPeerKey));
  return std::move(*shared);
}

Result<ChannelKeys> derive_channel_keys(FixedView<32> own_dh_secret, FixedView<16> pairing_secret,
                                        const ChannelParties& parties) {
  auto shared = x25519_shared_hex(own_dh_secret, parties.phone_dh);
  if (!shared) return std::move(shared).take_error();
  return channel_keys_from_shared(*shared, pairing_secret, parties);
}

Result<ChannelKeys> channel_keys_from_shared(FixedView<32> shared, FixedView<16> pairing_secret,
                                             const ChannelParties& parties) {
  const auto desk_sign = lower_hex_32(parties.desk_sign);
  const auto desk_dh = lower_hex_32(parties.desk_dh);
  const auto phone_sign = lower_hex_32(parties.phone_sign);
  const auto phone_dh = lower_hex_32(parties.phone_dh);
  if (!desk_sign || !desk_dh || !phone_sign || !phone_dh) return fail(std::string(kBadPeerKey));
  // The hash binds the pairing secret and the four keys in a fixed order, desk before phone. A
  // change in any of them changes the channel key, the room and the short code, so comparing the
  // codes on both screens also compares the keys.
  const auto th =
      sha256_parts({bytes_of("qs-pair-th-v1"), pairing_secret, *desk_sign, *desk_dh, *phone_sign, *phone_dh});
  const auto prk = hkdf_sha256_extract(th, shared);
  // Key and code are expanded under separate labels, so the code shown on screen is not a piece of
  // the channel key.
  auto key = hkdf_sha256_expand(prk, bytes_of("qs-pair-channel-v1"), 32);
  auto code = hkdf_sha256_expand(prk, bytes_of("qs-pair-sas-v1"), 32);
  if (!key || !code) return fail(std::string(kBadPeerKey));
  ChannelKeys out;
  out.key = *SecretKey::from(*key);
  // The room depends on the finished channel key, so out.key has to be set first.
  const auto room = sha256_parts({bytes_of("qs-pair-chroom-v1"), out.key});
  out.room = lower_hex_of(room);
  // The first four bytes are read big-endian and reduced to six digits: 00 0F 42 47 is 1000007,
  // which leaves 7 and is shown as "000007". The remainder has at most six digits, so the padding
  // length cannot go below zero.
  const uint32_t n = (uint32_t{(*code)[0]} << 24) | (uint32_t{(*code)[1]} << 16) | (uint32_t{(*code)[2]} << 8) |
                     uint32_t{(*code)[3]};
  std::string sas = std::to_string(n % 1'000'000);
  out.sas = std::string(6 - sas.size(), '0') + sas;
  return out;
}

}  // namespace qs::pairing
