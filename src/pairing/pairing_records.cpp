/*
 * Defines how the pairing records map to their stored form, and reads, creates and writes the
 * device keys. The record_form functions give the generic record reader and writer their member
 * tables. Device keys are handled by hand instead, so that the buffers holding secrets can be
 * wiped; reading and creating both end in device_keys_from, which works out the public halves, so
 * only the secrets are stored.
 */
#include "pairing/pairing_records.h"

#include <algorithm>

#include "base/json.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "crypto/cipher.h"

namespace qs::pairing {

// Boost.Describe sees only the members listed here, so a member added to the struct must be added
// to this list too.
BOOST_DESCRIBE_STRUCT(Perms, (), (view, request, money, daily_limit_rvn))
const RecordForm<Perms>& record_form(Tag<Perms>) {
  // Built on the first call and shared from then on, so the returned reference stays valid.
  static const RecordForm<Perms> form = described_form<Perms>("Perms");
  return form;
}

// The list includes ch_key, which makes any text written from a Peer secret.
BOOST_DESCRIBE_STRUCT(Peer, (),
                      (sign, dh, name, fingerprint, ch_key, ch_room, perms, paired_at, last_used, tx_seq, rx_last_seq,
                       rx_seen))
const RecordForm<Peer>& record_form(Tag<Peer>) {
  static const RecordForm<Peer> form = described_form<Peer>("Peer");
  return form;
}

BOOST_DESCRIBE_STRUCT(PeerBook, (), (peers))
const RecordForm<PeerBook>& record_form(Tag<PeerBook>) {
  static const RecordForm<PeerBook> form = described_form<PeerBook>("PeerBook");
  return form;
}

const RecordForm<PhoneRequest>& record_form(Tag<PhoneRequest>) {
  // The last three may be left off the array form, and are then absent.
  static const RecordForm<PhoneRequest> form{"PhoneRequest",
                                             {{"id", &PhoneRequest::id},
                                              {"peer", &PhoneRequest::peer},
                                              {"peer_name", &PhoneRequest::peer_name},
                                              {"t", &PhoneRequest::t},
                                              {"body", &PhoneRequest::body},
                                              {"mode", &PhoneRequest::mode},
                                              {"status", &PhoneRequest::status},
                                              {"received_at", &PhoneRequest::received_at},
                                              {"expires_at", &PhoneRequest::expires_at},
                                              {"amount_sats", &PhoneRequest::amount_sats, defaulted},
                                              {"txid", &PhoneRequest::txid, defaulted},
                                              {"note", &PhoneRequest::note, defaulted}}};
  return form;
}

const RecordForm<Settings>& record_form(Tag<Settings>) {
  // Every member is defaulted, so settings saved without some of them still read.
  static const RecordForm<Settings> form{"Settings",
                                         {{"public_backup", &Settings::public_backup, defaulted},
                                          {"extra_relays", &Settings::extra_relays, defaulted},
                                          {"last_routes", &Settings::last_routes, defaulted},
                                          {"tz_offset_min", &Settings::tz_offset_min, defaulted}}};
  return form;
}

// Called on the requests just loaded. A stored "sending" does not tell whether the send went
// through before the program ended, so the request becomes "unknown" and counts neither as sent
// nor as failed. Other statuses stay as they are.
void mark_interrupted_sends(std::vector<PhoneRequest>& requests) {
  for (auto& r : requests)
    if (r.status == "sending") r.status = "unknown";
}

// ---------------------------------------------------------------- device keys

namespace {

// Exactly 64 hex digits of either case into a wiped secret.
std::optional<SecretKey> secret_from_hex(const Json& doc, const char* key) {
  const auto member = doc.find(key);
  if (member == doc.end() || !member->is_string()) return std::nullopt;
  // A reference, not a copy, so no further string with the secret is left to wipe.
  const auto& text = member->get_ref<const std::string&>();
  if (text.size() != 64) return std::nullopt;
  auto bytes = hex_decode(text);
  if (!bytes) return std::nullopt;
  auto secret = SecretKey::from(*bytes);
  // The secret has its own copy by now, so the decoded bytes can be cleared.
  secure_wipe(*bytes);
  return secret;
}

// Overwrites the string inside the parsed document; a missing or non-string member is left alone.
void wipe_member(Json& object, const char* key) {
  auto it = object.find(key);
  if (it != object.end() && it->is_string()) secure_wipe(it->get_ref<std::string&>());
}

}  // namespace

Result<DeviceKeys> device_keys_from(const SecretKey& sign_sk, const SecretKey& dh_sk) {
  // Not every 32-byte value is a valid signing key: zero and values from the curve order up are
  // refused. The X25519 secret needs no such test, as any 32 bytes serve there.
  if (!ec_seckey_valid(sign_sk)) return fail(std::string(kBadDeviceKey));
  auto sign_pub = schnorr_pubkey(sign_sk);
  if (!sign_pub) return fail(std::string(kBadDeviceKey));
  DeviceKeys keys;
  keys.sign_sk = sign_sk;
  keys.dh_sk = dh_sk;
  keys.sign_pub = *sign_pub;
  keys.dh_pub = x25519_public(dh_sk);
  return keys;
}

Result<DeviceKeys> read_device_keys(std::string_view bytes) {
  auto parsed = json_parse(bytes);
  if (!parsed || !parsed->is_object()) return fail(std::string(kBadDeviceKey));
  Json& doc = *parsed;
  std::optional<SecretKey> sign_sk;
  std::optional<SecretKey> dh_sk;
  const auto v = doc.find("v");
  // Compared as a double, so both 1 and 1.0 pass. With another version the secrets stay empty and
  // the read fails below.
  if (v != doc.end() && v->is_number() && v->get<double>() == 1.0) {
    sign_sk = secret_from_hex(doc, "sign_sk");
    dh_sk = secret_from_hex(doc, "dh_sk");
  }
  // Both members are wiped before the check, so a document with one good and one bad key leaves
  // neither behind.
  wipe_member(doc, "sign_sk");
  wipe_member(doc, "dh_sk");
  if (!sign_sk || !dh_sk) return fail(std::string(kBadDeviceKey));
  return device_keys_from(*sign_sk, *dh_sk);
}

Result<DeviceKeys> create_device_keys() {
  // A random value is refused as a signing key with a chance of about 1 in 2^128, so the first
  // attempt practically always succeeds. The bound keeps a persistent failure from looping
  // forever.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const SecretKey sign_sk = random_secret<32>();
    const SecretKey dh_sk = random_secret<32>();
    auto keys = device_keys_from(sign_sk, dh_sk);
    if (keys) return keys;
  }
  return fail(std::string(kRandomFailed));
}

std::string write_device_keys(const DeviceKeys& keys) {
  const auto hex = [](const SecretKey& k) {
    return hex_encode(std::string_view(reinterpret_cast<const char*>(k.data()), k.size()));
  };
  std::string sign = hex(keys.sign_sk);
  std::string dh = hex(keys.dh_sk);
  // One buffer reserved up front, so that no copy of a secret is left behind.
  std::string text;
  // The finished text has 159 characters: 18 + 64 + 11 + 64 + 2. It fits the reserve, so appending
  // does not reallocate; a longer format needs a larger reserve.
  text.reserve(200);
  text += "{\"v\":1,\"sign_sk\":\"";
  text += sign;
  text += "\",\"dh_sk\":\"";
  text += dh;
  text += "\"}";
  // The two hex strings are cleared here, but the returned text still holds both secrets and is
  // the caller's to wipe after saving.
  secure_wipe(sign);
  secure_wipe(dh);
  return text;
}

}  // namespace qs::pairing
