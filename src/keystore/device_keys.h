#pragma once
// The device key store: small secrets kept one encrypted file per entry
// ("<entry>.aead" in the data home), under a key bound to this computer.
//
// Entry file: "QSAI1", the key source byte (0 machine identifier, 1 device
// seed), a 12-byte nonce, then AES-256-GCM of the secret with its tag; the
// entry name is the associated data and the HKDF info, so an entry renamed
// to another entry's name does not open.
//
// Linux has no private machine identifier (/etc/machine-id is readable by
// everyone), so machine_guid answers nothing: every write uses the device
// seed "ai-device.seed" (32 random bytes, 0600), and a source-0 entry reads
// as corrupt.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crypto/secure.h"
#include "keystore/keystore_error.h"

namespace qs::keystore {

namespace fs = std::filesystem;

// The HKDF salt of every entry key; fixed for all builds.
inline constexpr std::string_view kDeviceKeySalt = "org.quillstone.wallet.device-key.aes.v1";
static_assert(kDeviceKeySalt.size() == 39);

inline constexpr std::string_view kDeviceEntryMagic = "QSAI1";
inline constexpr std::size_t kDeviceEntryMinSize = 34;
inline constexpr std::size_t kDeviceEntryMaxSize = 8192;
inline constexpr std::string_view kDeviceSeedName = "ai-device.seed";

// data home / "<entry>.aead".
fs::path key_store_fallback_path(std::string_view entry);
// data home / "ai-device.seed".
fs::path device_seed_path();

// The machine identifier; nothing on this system.
std::optional<std::string> machine_guid();

// The entry's secret, or the key-store error text (stage "get", kind
// "corrupt") for a missing, unreadable, damaged or foreign entry.
Result<std::string> key_store_get(std::string_view entry);

// Writes the entry with a fresh nonce. Fails with a key-store error text or
// the private-file writer's text.
Status key_store_set(std::string_view entry, ByteView secret);

// The entry layout above (magic, source, nonce, sealed secret with its tag)
// made in memory, for a secret kept inside another file; and its opening,
// which fails as key_store_get does.
Result<std::string> seal_entry(std::string_view entry, ByteView secret);
Result<std::string> open_entry(std::string_view entry, ByteView layout);

// The entry key of `entry` for the key source (0 or 1); `create` makes the
// device seed when it is missing.
Result<Secret<32>> device_entry_key(std::string_view entry, std::uint8_t source, bool create);

// At most `limit` bytes of a regular file (no link, no folder), else the
// stage "get", kind "corrupt" text.
Result<SecureBytes> read_file_bounded(const fs::path& path, std::size_t limit);

}  // namespace qs::keystore
