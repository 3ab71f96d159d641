#pragma once
// A named secret (an AI provider's key, by the provider id) in the desktop's
// secret store, with generations: when an entry cannot be overwritten, the
// secret moves to a fresh entry (name.2, name.3, ... up to name.1024) and
// "<name>.generation" in the data home says which entry is current.
//
// Entries are scoped to the data home: the default one uses the bare
// service name, any other the name and a digest of the folder, so copies of
// the program on different data homes keep separate keys.
//
// Nothing here locks: callers hold the AI key lock around every operation.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "keystore/credential_store.h"
#include "keystore/keystore_error.h"

namespace qs::keystore {

namespace fs = std::filesystem;

inline constexpr std::string_view kAiCredentialService = kAiSchemaName;
inline constexpr std::uint32_t kMaxKeyGeneration = 1'024;
// The secret store takes at most this many UTF-16 code units of a key.
inline constexpr std::size_t kCredentialKeyMaxUnits = 1'280;

struct CredentialBackend {
  std::string name;
};
inline CredentialBackend open_credential_backend(std::string_view name) { return {std::string(name)}; }

// data home / "<name>.generation".
fs::path generation_file_path(std::string_view name);

// realpath of `path`; else the path when absolute; else `cwd` joined with it.
fs::path canonical_or_absolute_path(const fs::path& path, const fs::path& cwd);
// The service of the data home in use: the bare service, or the service,
// "." and 32 hex digits of SHA-256 of the canonical data home.
std::string ai_credential_service();
// The entry of (name, generation): user `name`, or `name.<generation>` from
// the second generation on.
KeyStoreResult<CredentialEntry> ai_key_entry_name(std::string_view name, std::uint32_t generation);

// The current generation: 1 without a file; stage "generation-metadata"
// over unavailable (unreadable) or other (not 1..1024).
KeyStoreResult<std::uint32_t> read_key_generation_metadata(std::string_view name);
// Moves the key to generation + 1 (raised before the key is written).
KeyStoreStatus advance_key_generation(std::string_view name, std::uint32_t generation, std::string_view key,
                                      KeyStoreError previous);

// The key of the current generation or, without a ".aead" entry of the
// name, of the newest older generation that has one.
KeyStoreResult<std::string> credential_backend_get(const CredentialBackend& backend);
// Writes the key, deleting and retrying, then moving to a new generation,
// when the entry refuses the write.
KeyStoreStatus credential_backend_set(const CredentialBackend& backend, std::string_view key);
// Deletes the current generation's entry; plain no-entry when there was none.
KeyStoreStatus credential_backend_delete(const CredentialBackend& backend);

}  // namespace qs::keystore
