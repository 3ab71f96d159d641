#pragma once
// The LAN protocol's vocabulary: its tags, the store-signed record scheme
// (also the devices' signed requests), device certificates and revocation
// lists, with the readers' rules and error names. Pure functions; the
// store's secret never passes through them (signing goes through the
// caller's signer, which sees only the 32-byte hash).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_fwd.h"

namespace qs::lan_sync {

inline constexpr std::string_view kCertTag = "QUILLSTONE-DEVICE-CERT-V1";
inline constexpr std::string_view kRevokeTag = "QUILLSTONE-DEVICE-REVOKE-V1";
inline constexpr std::string_view kDataKeyTag = "QUILLSTONE-DEVICE-DATA-KEY-V1";
inline constexpr std::string_view kSessionTag = "QUILLSTONE-LAN-SESSION-V1";
inline constexpr std::string_view kLanKeyTag = "QUILLSTONE-LAN-KEY-V2";
inline constexpr std::string_view kKeysFingerprintTag = "QUILLSTONE-LAN-KEYS-FP-V1";
inline constexpr std::string_view kChunkTag = "QUILLSTONE-LAN-CHUNK-V1";
inline constexpr std::string_view kProofTag = "QUILLSTONE-LAN-PROOF-V2";
inline constexpr std::string_view kRequestTag = "QUILLSTONE-LAN-REQ-V2";
inline constexpr std::string_view kAuthFingerprintTag = "QUILLSTONE-LAN-AUTH-FP-V2";
inline constexpr std::string_view kPairTag = "QUILLSTONE-LAN-PAIR-V1";

inline constexpr int64_t kMaxSafeInteger = 9007199254740991;
inline constexpr int64_t kMaxRecordTime = 253402300799000;   // 9999-12-31
inline constexpr int64_t kMinClockTime = 1000000000000;      // 2001-09-09
inline constexpr int64_t kMaxCertLifetimeMs = 2592000000;    // 30 days
inline constexpr int64_t kClockSkewMs = 30000;
inline constexpr int64_t kListFreshnessMs = 86400000;        // one day
inline constexpr size_t kMaxCertText = 4096;
inline constexpr size_t kMaxListText = 65536;
inline constexpr size_t kMaxRevoked = 900;
inline constexpr size_t kMaxSigText = 200;

// Lower-case hex of bytes.
std::string hex_of(std::span<const uint8_t> bytes);
// Exactly `digits` lower-case hex digits.
bool is_lower_hex(std::string_view text, size_t digits);
// 66 lower-case hex digits of a compressed secp256k1 point.
bool is_compressed_pubkey_hex(std::string_view text);
// A JSON integer (no fraction, no exponent) from lo to hi.
std::optional<int64_t> json_int_in(const Json& v, int64_t lo, int64_t hi);

// Trimmed, 1 to 40 characters, no C0 or C1 control characters; nothing
// otherwise.
std::optional<std::string> clean_display_name(std::string_view name);

// Given the 32-byte hash, a 64-byte compact signature (r then s), or
// nothing when it cannot sign.
using StoreSigner = std::function<std::optional<std::array<uint8_t, 64>>(std::span<const uint8_t, 32>)>;

// 0: no object, no key text or no canonical text; 1: the signer failed or
// gave no signature; 2: no recovery id gives the key; 3: the result does
// not verify.
enum class SignError : uint8_t { input = 0, signer = 1, recovery = 2, verify = 3 };
std::variant<Json, SignError> sign_store_record(std::string_view tag, const Json& record, std::string_view key_hex,
                                                const StoreSigner& signer);
bool verify_store_signature(std::string_view tag, const Json& record, std::string_view key_hex);

enum class CertError : uint8_t {
  shape = 0,
  signature = 1,
  other_store = 2,
  bad_clock = 3,
  not_yet = 4,
  expired = 5,
  scope = 6,
  revoked = 7,
  no_revocation_list = 8,
  stale_revocation_list = 9,
};
std::string_view cert_error_name(CertError e);

inline constexpr std::array<std::string_view, 4> kRoles = {"replica", "scanner", "staff-pc", "remote"};
// The scopes of a role in their issued order; empty for no role.
std::span<const std::string_view> role_scopes(std::string_view role);

struct DeviceCertParts {
  const Json* record = nullptr;  // the value read; lives as long as it
  std::string store_id;
  std::string device_id;
  std::string device_pubkey;
  std::string cert_id;
  std::string role;
  std::vector<std::string> scopes;
  int64_t serial = 0;
  int64_t issued_at = 0;
  int64_t not_after = 0;
};

std::string device_cert_id(std::string_view store_id, int64_t serial);
std::optional<DeviceCertParts> parse_device_cert(const Json& value, bool sig_required);
std::variant<DeviceCertParts, CertError> check_device_cert(const Json& value, std::string_view store_key_hex,
                                                           int64_t now_ms,
                                                           std::span<const std::string> scopes_asked);

struct RevocationListParts {
  std::string store_id;
  std::vector<std::string> revoked;  // ascending
  int64_t seq = 0;
  int64_t issued_at = 0;
  int64_t pruned_before = 0;
};
// 0 "shape", 1 "signature", 2 "other-store".
using ListRead = std::variant<RevocationListParts, CertError>;
ListRead parse_revocation_list(const Json& value, std::string_view store_key_hex, std::string_view store_id);

// The certificate checks, then the list's: absent (nullptr or null) is
// "no-revocation-list".
std::variant<DeviceCertParts, CertError> check_cert_against_list(const Json& value, std::string_view store_key_hex,
                                                                 int64_t now_ms,
                                                                 std::span<const std::string> scopes_asked,
                                                                 const Json* list);
// The same with the list already read (nothing: no list).
std::variant<DeviceCertParts, CertError> check_cert_against_read_list(
    const Json& value, std::string_view store_key_hex, int64_t now_ms, std::span<const std::string> scopes_asked,
    const std::optional<ListRead>& list);

}  // namespace qs::lan_sync
