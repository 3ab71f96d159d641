#include "keystore/credential_backend.h"

#include <unistd.h>

#include <charconv>

#include "base/files.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "home/app_home.h"
#include "home/paths.h"
#include "keystore/device_keys.h"
#include "keystore/owner_only.h"

namespace qs::keystore {

namespace {

constexpr std::size_t kUserNameMax = 513;
constexpr std::size_t kLabelMax = 256;

// What the desktop's key manager shows beside the entry.
constexpr std::string_view kEntryLabel = "Quillstone credential layer v1: ";

KeyStoreError plain(KeyStoreKind kind) { return key_store_plain(kind); }

fs::path current_folder() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? fs::path(".") : cwd;
}

// UTF-16 code units of a UTF-8 text; nothing for text that is not UTF-8.
std::optional<std::size_t> utf16_units(std::string_view text) {
  if (!utf8_valid(text)) return std::nullopt;
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

KeyStoreStatus write_entry(const CredentialEntry& entry, std::string_view key) {
  const auto units = utf16_units(key);
  const std::string label = std::string(kEntryLabel) + entry.user;
  if (!units || *units > kCredentialKeyMaxUnits || label.size() > kLabelMax) return plain(KeyStoreKind::other);
  return credential_store()->write(entry, label, key);
}

bool refused_write(const KeyStoreError& e) {
  const KeyStoreKind k = root_kind(e);
  return k == KeyStoreKind::duplicate || k == KeyStoreKind::access_denied;
}

}  // namespace

fs::path generation_file_path(std::string_view name) { return app_home_dir() / (std::string(name) + ".generation"); }

fs::path canonical_or_absolute_path(const fs::path& path, const fs::path& cwd) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (!ec) return real;
  if (path.is_absolute()) return path;
  return cwd / path;
}

std::string ai_credential_service() {
  const fs::path cwd = current_folder();
  const fs::path in_use = canonical_or_absolute_path(app_home_dir(), cwd);
  const fs::path fallback = canonical_or_absolute_path(app_home_choice().using_dir, cwd);
  if (in_use == fallback) return std::string(kAiCredentialService);
  const std::string text = path_text(in_use);
  const Hash256 digest = sha256(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return std::string(kAiCredentialService) + "." +
         hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), 16));
}

KeyStoreResult<CredentialEntry> ai_key_entry_name(std::string_view name, std::uint32_t generation) {
  CredentialEntry entry{std::string(kAiSchemaName), ai_credential_service(), std::string(name)};
  if (generation > 1) entry.user += "." + std::to_string(generation);
  if (entry.user.empty() || entry.user.size() > kUserNameMax)
    return keystore_error(plain(KeyStoreKind::other), "open");
  return entry;
}

KeyStoreResult<std::uint32_t> read_key_generation_metadata(std::string_view name) {
  using Generation = KeyStoreResult<std::uint32_t>;
  return read_file(generation_file_path(name), kSettingsMost)
      .match(
          [](std::string_view bytes) -> Generation {
            std::string_view text = trim_unicode_ws(bytes);
            if (!text.empty() && text.front() == '+') text.remove_prefix(1);
            std::uint32_t value = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            const bool digits_only = !text.empty() && text.front() >= '0' && text.front() <= '9';
            if (!digits_only || ec != std::errc() || end != text.data() + text.size() || value < 1 ||
                value > kMaxKeyGeneration)
              return keystore_error(plain(KeyStoreKind::other), "generation-metadata");
            return value;
          },
          []() -> Generation { return std::uint32_t{1}; },
          [](std::string) -> Generation {
            return keystore_error(plain(KeyStoreKind::unavailable), "generation-metadata");
          });
}

KeyStoreStatus advance_key_generation(std::string_view name, std::uint32_t generation, std::string_view key,
                                      KeyStoreError previous) {
  if (generation >= kMaxKeyGeneration)
    return keystore_error(plain(KeyStoreKind::duplicate), "generation-limit", std::move(previous));
  const std::uint32_t next = generation + 1;
  if (!write_private_file_atomic(generation_file_path(name), std::to_string(next)))
    return keystore_error(plain(KeyStoreKind::unavailable), "generation-metadata", std::move(previous));
  auto entry = ai_key_entry_name(name, next);
  if (auto* e = std::get_if<KeyStoreError>(&entry)) return *e;
  if (auto failed = write_entry(std::get<CredentialEntry>(entry), key))
    return keystore_error(std::move(*failed), "generation-set", std::move(previous));
  return std::nullopt;
}

KeyStoreResult<std::string> credential_backend_get(const CredentialBackend& backend) {
  auto generation = read_key_generation_metadata(backend.name);
  if (auto* e = std::get_if<KeyStoreError>(&generation)) return *e;
  const std::uint32_t g = std::get<std::uint32_t>(generation);
  std::error_code ec;
  const std::uint32_t lowest = fs::exists(key_store_fallback_path(backend.name), ec) ? g : 1;
  for (std::uint32_t n = g; n >= lowest && n >= 1; --n) {
    auto entry = ai_key_entry_name(backend.name, n);
    if (auto* e = std::get_if<KeyStoreError>(&entry)) return *e;
    auto key = credential_store()->read(std::get<CredentialEntry>(entry));
    if (auto* k = std::get_if<std::string>(&key)) return std::move(*k);
    KeyStoreError& failure = std::get<KeyStoreError>(key);
    if (root_kind(failure) != KeyStoreKind::no_entry) return keystore_error(std::move(failure), "get");
  }
  return plain(KeyStoreKind::no_entry);
}

KeyStoreStatus credential_backend_set(const CredentialBackend& backend, std::string_view key) {
  auto generation = read_key_generation_metadata(backend.name);
  if (auto* e = std::get_if<KeyStoreError>(&generation)) return *e;
  const std::uint32_t g = std::get<std::uint32_t>(generation);
  auto opened = ai_key_entry_name(backend.name, g);
  if (auto* e = std::get_if<KeyStoreError>(&opened)) return *e;
  const CredentialEntry& entry = std::get<CredentialEntry>(opened);

  auto first = write_entry(entry, key);
  if (!first) return std::nullopt;
  if (!refused_write(*first)) return keystore_error(std::move(*first), "set");

  auto deleted = credential_store()->remove(entry);
  if (!deleted || root_kind(*deleted) == KeyStoreKind::no_entry) {
    auto second = write_entry(entry, key);
    if (!second) return std::nullopt;
    const bool refused = refused_write(*second);
    KeyStoreError retry = keystore_error(std::move(*second), "retry-set", std::move(*first));
    if (refused) return advance_key_generation(backend.name, g, key, std::move(retry));
    return retry;
  }
  const KeyStoreKind kind = root_kind(*deleted);
  KeyStoreError recovery = keystore_error(std::move(*deleted), "recovery-delete", std::move(*first));
  if (kind == KeyStoreKind::cancelled || kind == KeyStoreKind::keychain_locked) return recovery;
  return advance_key_generation(backend.name, g, key, std::move(recovery));
}

KeyStoreStatus credential_backend_delete(const CredentialBackend& backend) {
  auto generation = read_key_generation_metadata(backend.name);
  if (auto* e = std::get_if<KeyStoreError>(&generation)) return *e;
  auto opened = ai_key_entry_name(backend.name, std::get<std::uint32_t>(generation));
  if (auto* e = std::get_if<KeyStoreError>(&opened)) return *e;
  auto failed = credential_store()->remove(std::get<CredentialEntry>(opened));
  if (!failed) return std::nullopt;
  if (root_kind(*failed) == KeyStoreKind::no_entry) return plain(KeyStoreKind::no_entry);
  return keystore_error(std::move(*failed), "delete");
}

}  // namespace qs::keystore
