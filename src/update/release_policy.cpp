/*
 * Decides how an offered update can be installed, checks its signed statement and keeps the lowest
 * version allowed in a file. signed_release_status looks only at the shape of the service's reply;
 * the cryptographic check is made by verify_release_statement. record_minimum_version takes the
 * install lock and then lets raise_floor_to_running read, compare and rewrite the floor, so these
 * steps must stay under one lock.
 */
#include "update/release_policy.h"

#include <algorithm>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "home/paths.h"
#include "ledger/journal_lock.h"
#include "update/minisign.h"
#include "update/semver.h"

namespace qs::update {

namespace {

constexpr std::string_view kTargets[] = {"windows-x86_64", "linux-x86_64", "darwin-x86_64", "darwin-aarch64"};

// Compares exact case, so callers pass lower-cased text.
bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> endings) {
  return std::any_of(endings.begin(), endings.end(), [&](std::string_view e) { return text.ends_with(e); });
}

}  // namespace

bool supported_release_target(std::string_view target) {
  return std::find(std::begin(kTargets), std::end(kTargets), target) != std::end(kTargets);
}

std::string_view release_target() { return kPlatformKey; }

// Windows needs manual work for ".msi" and ".zip". Linux needs it whenever there is no absolute
// AppImage path, whatever the URL, and otherwise for ".deb" and ".rpm". Other targets give false.
bool needs_manual_install(std::string_view target, const std::optional<std::string>& appimage,
                          std::string_view download_url) {
  const std::string url = to_lower_ascii(download_url);
  if (target == "windows-x86_64") return ends_with_any(url, {".msi", ".zip"});
  if (target == "linux-x86_64") {
    if (!appimage || !appimage->starts_with('/')) return true;
    return ends_with_any(url, {".deb", ".rpm"});
  }
  return false;
}

SignedReleaseStatus signed_release_status(std::string_view target, const Json& reply,
                                          const std::optional<std::string>& appimage, std::string_view download_url) {
  if (!supported_release_target(target)) return SignedReleaseStatus::unsupported_target;
  const Json* entry = nullptr;
  if (reply.is_object())
    if (auto releases = reply.find("signed_releases"); releases != reply.end() && releases->is_object())
      if (auto it = releases->find(std::string(target)); it != releases->end() && it->is_object()) entry = &*it;
  const auto is_text = [&](const char* key) {
    auto it = entry->find(key);
    return it != entry->end() && it->is_string();
  };
  // `!entry` has to stay first, because is_text dereferences the pointer.
  if (!entry || !is_text("statement") || !is_text("signature")) return SignedReleaseStatus::unpublished;
  return needs_manual_install(target, appimage, download_url) ? SignedReleaseStatus::manual
                                                              : SignedReleaseStatus::automatic;
}

// The Release comes back as read: its target, expiry and sequence are not compared with anything
// here, which is left to the caller.
Result<Release> verify_release_statement(std::string_view statement, std::string_view signature,
                                         std::string_view key_base64) {
  if (statement.size() > kMaxSignedPart || signature.size() > kMaxSignedPart)
    return fail(std::string(kReleaseSizeError));
  const auto key = read_minisign_key_base64(key_base64);
  if (!key) return fail(std::string(kVerifyKeyError));
  const auto sig = read_minisign_signature(signature);
  if (!sig) return fail(std::string(kMetadataSignatureFormatError));
  // The statement is parsed only after its signature matches, so unsigned text does not reach
  // read_release.
  if (!minisign_verify(*key, *sig, statement)) return fail(std::string(kMetadataSignatureMismatch));
  auto release = read_release(statement);
  if (!release) return fail(std::string(kReleaseMetadataError));
  return release;
}

Result<Floor> read_floor_file(const std::filesystem::path& file, std::string_view running) {
  using Read = Result<Floor>;
  return read_file(file, kSettingsMost)
      .match(
          [](std::string_view bytes) -> Read {
            auto floor = read_floor(bytes);
            if (!floor) return fail(ErrorKind::UnreadableNotSaved, std::string(kFloorDamaged));
            return floor;
          },
          [&]() -> Read {
            // With no file, the running version itself is the minimum, with sequence 0 and no
            // hash.
            return Floor{std::string(running), 0, ""};
          },
          [](std::string) -> Read { return fail(std::string(kFloorReadError)); });
}

// With a floor of 1.2.0, running 1.3.0 raises it to 1.3.0, while running 1.1.0 leaves it at 1.2.0.
Status raise_floor_to_running(const std::filesystem::path& file, std::string_view running) {
  const auto running_version = parse_version(running);
  if (!running_version) return fail(std::string(kVersionError));
  auto floor = read_floor_file(file, running);
  if (!floor) return std::move(floor).take_error();
  const auto floor_version = parse_version(floor->version);
  // A stored version that does not parse is an error, so the file is not overwritten with a guess.
  if (!floor_version) return fail(std::string(kVersionError));
  if (compare_versions(*running_version, *floor_version) > 0) {
    floor->version = std::string(running);
    // The hash stood beside the older version and says nothing about the new one; the sequence is
    // kept.
    floor->sha256.clear();
  }
  // Written even when nothing was raised, which is how the file first comes into being.
  return write_file_atomic(file, write_floor(*floor));
}

std::filesystem::path update_policy_dir() { return app_home_dir() / kPolicyFolder; }

Status record_minimum_version(std::string_view running) {
  const std::filesystem::path folder = update_policy_dir();
  // `lock` lives until the return, so the read and the write of the floor both happen under it.
  auto lock = ledger::acquire_ledger_lock(folder, kInstallLockName);
  if (!lock) return std::move(lock).take_error();
  return raise_floor_to_running(folder / kFloorFile, running);
}

}  // namespace qs::update
