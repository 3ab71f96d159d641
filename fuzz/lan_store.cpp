// The LAN store-copy readers on any text a device on the network may send:
// the canonical text every hash and signature is computed on, device
// certificates, revocation lists and the signed push, pull and latest
// requests. Nothing crashes; a canonical text reads back as the same value
// and gives itself again; a certificate or list whose shape reads, once
// signed with the store key, passes the signature check; a request is
// checked against a fixed store with its certificate and itself signed
// here by a fixed device, so that the checks past the signatures are
// reached, and what it accepts passes the checks made before a slot is
// taken.
//
// Input: one byte that picks the reader (0 canonical text, 1 certificate,
// 2 revocation list, 3 push, 4 pull, 5 latest request), then the JSON text.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"
#include "check.h"
#include "crypto/ec.h"
#include "lan_sync/lan_records.h"
#include "lan_sync/lan_requests.h"
#include "nostr/events.h"
#include "records/canonical_text.h"

namespace {

using namespace qs::lan_sync;
using qs::Json;

constexpr int64_t kNow = 1'760'000'000'000;

std::array<uint8_t, 32> secret(uint8_t fill) {
  std::array<uint8_t, 32> k;
  k.fill(fill);
  return k;
}

std::string pubkey_hex(uint8_t fill) {
  const auto key = qs::ec_pubkey(secret(fill));
  return hex_of(*key);
}

const std::string& store_key() {
  static const std::string key = pubkey_hex(7);
  return key;
}
const std::string& device_key() {
  static const std::string key = pubkey_hex(9);
  return key;
}
const std::string kStoreId(64, 'a');

StoreSigner signer(uint8_t fill) {
  return [fill](std::span<const uint8_t, 32> h) { return qs::ecdsa_sign(secret(fill), h); };
}

// The record signed by the key of `fill`, after dropping any "sig" it had.
std::optional<Json> signed_by(std::string_view tag, Json record, uint8_t fill) {
  if (!record.is_object()) return std::nullopt;
  record.erase("sig");
  auto out = sign_store_record(tag, record, fill == 7 ? store_key() : device_key(), signer(fill));
  if (auto* value = std::get_if<Json>(&out)) return std::move(*value);
  return std::nullopt;
}

void canonical_text(const Json& value) {
  const auto text = qs::canonical_json_text(value);
  if (!text) return;
  const auto again = qs::json_parse(*text);
  // The program's values keep their member order; the canonical text sorts
  // it, so the two are compared as unordered values.
  qs::fuzz::check(again && nlohmann::json::parse(*text) == nlohmann::json::parse(qs::json_write(value)),
                  "a canonical text reads back as the same value");
  qs::fuzz::check(qs::canonical_json_text(*again) == text, "a canonical text is its own canonical text");
}

void certificate(const Json& value) {
  (void)check_device_cert(value, store_key(), kNow, {});
  Json unsigned_cert = value;
  if (unsigned_cert.is_object()) unsigned_cert.erase("sig");
  const auto parts = parse_device_cert(unsigned_cert, false);
  if (!parts) return;
  const auto signed_cert = signed_by(kCertTag, unsigned_cert, 7);
  qs::fuzz::check(signed_cert.has_value(), "a certificate that reads can be signed");
  const int64_t at = std::max(parts->issued_at, kMinClockTime);
  const auto checked = check_device_cert(*signed_cert, store_key(), at, {});
  const auto* error = std::get_if<CertError>(&checked);
  qs::fuzz::check(error == nullptr || *error != CertError::signature,
                  "a certificate signed by the store key has its signature");
  if (const auto* read = std::get_if<DeviceCertParts>(&checked))
    qs::fuzz::check(read->cert_id == parts->cert_id && read->scopes == parts->scopes,
                    "the signed certificate reads as the unsigned one");
}

void revocation_list(const Json& value) {
  const std::string store = value.is_object() && value.contains("storeId") && value["storeId"].is_string()
                                ? value["storeId"].get<std::string>()
                                : kStoreId;
  (void)parse_revocation_list(value, store_key(), store);
  const auto signed_list = signed_by(kRevokeTag, value, 7);
  if (!signed_list) return;
  const ListRead read = parse_revocation_list(*signed_list, store_key(), store);
  const auto* error = std::get_if<CertError>(&read);
  qs::fuzz::check(error == nullptr || *error == CertError::shape, "a list signed by the store key has its signature");
}

// The request with its certificate signed by the store and itself by the
// device, as a device that holds a certificate would send it.
void request(Json value, LanRoute route) {
  static const LanKeyState state = build_lan_key_state(store_key(), kStoreId, KeyList{}, nullptr);
  const auto check = [&](const Json& r) {
    const auto unseen = [](std::string_view) { return false; };
    const auto full = check_lan_request(state, std::make_shared<const Json>(r), route, kNow, unseen);
    const auto pre = precheck_lan_request(state, r, route, kNow, unseen);
    qs::fuzz::check(!std::holds_alternative<CheckedLanRequest>(full) || std::holds_alternative<LanSession>(pre),
                    "what the full check accepts passes the checks made before it");
  };
  check(value);
  if (!value.is_object() || !value.contains("cert") || !value["cert"].is_object()) return;
  // The device whose key signs below.
  Json& device = value["cert"];
  device["devicePubKey"] = device_key();
  device["deviceId"] = *qs::nostr::encode_pubkey_fingerprint(device_key());
  const auto cert = signed_by(kCertTag, device, 7);
  if (!cert) return;
  value["cert"] = *cert;
  check(value);
  const auto parts = parse_device_cert(*cert, true);
  if (!parts) return;
  const auto number = [&](const char* name) {
    return value.contains(name) ? json_int_in(value[name], 0, kMaxSafeInteger).value_or(0) : 0;
  };
  const Json* sealed = value.contains("sealed") ? &value["sealed"] : nullptr;
  RequestFields fields{
      number("keyVersion"),
      value.contains("nonce") && value["nonce"].is_string() ? value["nonce"].get<std::string>() : std::string(),
      number("ts"),
      value.contains("chunkId") && value["chunkId"].is_string() ? value["chunkId"].get<std::string>() : std::string(),
      number("count"),
      number("cursor"),
      sealed};
  const auto canonical = lan_request_canonical(route, *parts, fields);
  if (!canonical) return;
  const auto signed_request = signed_by(kRequestTag, *canonical, 9);
  if (!signed_request) return;
  value["sig"] = (*signed_request)["sig"];
  check(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto value = qs::json_parse(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (!value) return 0;
  switch (data[0] % 6) {
    case 0: canonical_text(*value); break;
    case 1: certificate(*value); break;
    case 2: revocation_list(*value); break;
    case 3: request(*value, LanRoute::push); break;
    case 4: request(*value, LanRoute::pull); break;
    case 5: request(*value, LanRoute::latest); break;
  }
  return 0;
}
