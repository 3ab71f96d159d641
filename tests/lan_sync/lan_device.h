#pragma once
// The second device (tests/support/lan-device) and the fixed keys the LAN
// tests sign with.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "crypto/ec.h"
#include "lan_sync/lan_pairing.h"
#include "lan_sync/lan_records.h"
#include "nostr/events.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"

namespace qs::test {

// The answers of the double to a list of requests, in order, run in
// `folder` (where its devices keep their state between batches).
inline Json lan_device_batch_in(const std::filesystem::path& folder, const Json& requests) {
  const auto file = folder / "requests.json";
  std::ofstream(file, std::ios::trunc) << json_write(requests);
  SimProcess device;
  std::string error;
  EXPECT_TRUE(device.spawn({"/usr/bin/python3", (sim_support_dir() / "lan-device").string(), "batch", file.string()},
                           {}, folder, &error))
      << error;
  EXPECT_EQ(device.wait_exit(50), 0) << device.stderr_text();
  auto parsed = json_parse(device.stdout_text());
  EXPECT_TRUE(parsed && parsed->is_array() && parsed->size() == requests.size()) << device.stdout_text();
  return parsed ? *parsed : Json::array();
}

inline Json lan_device_batch(const Json& requests) {
  TempDir dir("lan-device");
  return lan_device_batch_in(dir.path(), requests);
}

// Devices of the double that speak to the shop server themselves, their
// keys and certificates kept in one folder for the test's life.
class LanDevices {
 public:
  Json run(const Json& requests) { return lan_device_batch_in(dir_.path(), requests); }
  Json one(const Json& request) {
    const Json answers = run(Json::array({request}));
    return answers.empty() ? Json() : answers[0];
  }

 private:
  TempDir dir_{"lan-devices"};
};

// A valid secret of 32 bytes all `fill`.
inline std::array<uint8_t, 32> lan_secret(uint8_t fill) {
  std::array<uint8_t, 32> k;
  k.fill(fill);
  return k;
}

inline std::string lan_hex(std::span<const uint8_t> b) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

inline std::string lan_pubkey_hex(uint8_t fill) { return lan_hex(*ec_pubkey(lan_secret(fill))); }

// A signer holding the secret of `fill`.
inline lan_sync::StoreSigner lan_signer(uint8_t fill) {
  return [fill](std::span<const uint8_t, 32> h) -> std::optional<std::array<uint8_t, 64>> {
    return ecdsa_sign(lan_secret(fill), h);
  };
}

inline Json lan_signed(std::string_view tag, const Json& record, uint8_t fill) {
  auto out = lan_sync::sign_store_record(tag, record, lan_pubkey_hex(fill), lan_signer(fill));
  EXPECT_TRUE(std::holds_alternative<Json>(out));
  return std::holds_alternative<Json>(out) ? std::get<Json>(out) : Json();
}

// A certificate of the device key `device_fill`, without "sig"; scopes
// empty: the role's whole list.
inline Json lan_unsigned_cert(const std::string& store_id, uint8_t device_fill, int64_t serial,
                              const std::string& role, int64_t issued_at, int64_t not_after,
                              Json scopes = Json::array()) {
  const std::string pub = lan_pubkey_hex(device_fill);
  if (scopes.empty())
    for (auto s : lan_sync::role_scopes(role)) scopes.push_back(std::string(s));
  return Json{{"v", 1},
              {"storeId", store_id},
              {"deviceId", *nostr::encode_pubkey_fingerprint(pub)},
              {"devicePubKey", pub},
              {"role", role},
              {"scopes", std::move(scopes)},
              {"issuedAt", issued_at},
              {"notAfter", not_after},
              {"serial", serial}};
}

// A hello (with a name) or grant poll (without) of the device key `pub`,
// proven as a device that read the offer's QR proves it.
struct LanClaim {
  std::string store_id, pub;
  std::optional<std::string> name;
  std::string proof;
  lan_sync::PairClaim claim() const { return {store_id, pub, name, proof}; }
};
inline LanClaim lan_proven_claim(FixedView<32> offer_key, std::string store_id, std::string pub,
                                 std::optional<std::string> name = std::nullopt) {
  LanClaim c{std::move(store_id), std::move(pub), std::move(name), ""};
  c.proof = lan_sync::pair_proof(offer_key, c.claim()).value_or("");
  return c;
}
// The key of an offer text's QR ("key": 64 hex digits).
inline Secret<32> lan_offer_key(std::string_view key_hex) {
  const auto bytes = hex_decode(key_hex);
  EXPECT_TRUE(bytes && bytes->size() == 32) << key_hex;
  return bytes && bytes->size() == 32 ? *Secret<32>::from(*bytes) : Secret<32>();
}

}  // namespace qs::test
