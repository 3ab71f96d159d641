#pragma once
// The AI key store: one API key per provider, in the desktop's secret store
// (the usual place), in the device-encrypted entry "<id>.aead" (only by the
// owner's choice), or in a plain "<id>.key" left by older versions, which is
// moved into the secret store and wiped. A "<id>.deleted" marker says the
// owner deleted the key: while it stands, no key is served and leftovers are
// removed.
//
// Every operation runs under the AI key lock (a process mutex, then an
// exclusive lock on "ai-keys.lock" that other processes on the same data
// home see); the operations below marked so expect the caller to hold it.
// They block on files and the bus: call them on the blocking pool.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "keystore/credential_backend.h"

namespace qs::ai {

namespace fs = std::filesystem;

inline constexpr std::string_view kUnknownProviderText = "알 수 없는 제공자입니다.";
inline constexpr std::string_view kNoKeySavedText =
    "API 키가 저장되어 있지 않습니다. AI 화면의 「AI 키」에서 넣어 주세요.";
inline constexpr std::string_view kAiFolderFailedText = "AI 설정 폴더를 열지 못했습니다.";
inline constexpr std::string_view kKeyLockFileFailedText = "AI 키 잠금 파일을 열지 못했습니다.";
inline constexpr std::string_view kKeyLockFailedText = "AI 키 잠금을 얻지 못했습니다.";
inline constexpr std::string_view kKeyFileRemoveFailedText = "AI 키 파일을 지우지 못했습니다. 설정 폴더 권한을 확인하세요.";
// A legacy key file larger than this is not a key.
inline constexpr std::size_t kKeyFileMax = 4'096;
// A key has at least this many characters once trimmed.
inline constexpr std::size_t kKeyMinChars = 16;

enum class AiKeySource { keychain, legacy_file, device_encrypted };
// "keychain", "legacy-file", "device-encrypted".
std::string_view ai_key_source_text(AiKeySource source);

// The held key lock; dropping it releases the file lock, then the mutex.
class AiKeyLock {
 public:
  struct Held;
  explicit AiKeyLock(std::unique_ptr<Held> held);
  AiKeyLock(AiKeyLock&&) noexcept;
  AiKeyLock& operator=(AiKeyLock&&) noexcept;
  ~AiKeyLock();

 private:
  std::unique_ptr<Held> held_;
};
// Waits for the lock as long as it takes; fails with the folder, lock-file
// or lock text.
Result<AiKeyLock> lock_ai_keys();

fs::path provider_key_file_path(std::string_view id);      // "<id>.key"
fs::path provider_last4_path(std::string_view id);         // "<id>.last4"
fs::path provider_deleted_marker_path(std::string_view id);  // "<id>.deleted"

// Something (a file, a link) stands at the path.
bool key_file_present(const fs::path& path);

// Takes the lock for one read.
Result<std::string> load_provider_key(std::string_view id);

struct LoadedKey {
  std::string key;
  AiKeySource source = AiKeySource::keychain;
};
// Caller holds the lock.
Result<LoadedKey> load_provider_key_with_source(std::string_view id);
// The stored key, moving a legacy file into the secret store on the way.
// Caller holds the lock.
Result<std::optional<std::string>> read_provider_key_stored(std::string_view id,
                                                            const keystore::CredentialBackend& backend);
// The legacy file's key, changing nothing. Caller holds the lock.
std::optional<std::string> read_legacy_key_file(std::string_view id);
// At most kKeyFileMax bytes of UTF-8; a larger file fails "invalid key file".
Result<std::string> read_key_file_capped(const fs::path& path);
// Wipes ".key" and removes ".last4"; both always run. Caller holds the lock.
Status wipe_legacy_key_files(std::string_view id);
// Marks the key deleted, deletes the secret-store entry and the key files;
// the marker stays. Caller holds the lock.
Status delete_provider_key_stores(std::string_view id);
// The backend's write; a failure as its key-store text, stage "set".
Status set_key_in_backend(const keystore::CredentialBackend& backend, std::string_view key);
// Overwrites the file with zeros (flushed), then removes it.
Status wipe_and_remove_file(const fs::path& path);
// A missing file is success.
Status remove_key_file(const fs::path& path);
// Success, or the failure texts joined with "; ".
Status joined_failures(const std::vector<std::string>& failures);
// The last four characters, or "" for a shorter key.
std::string key_last4(std::string_view key);

// Once at start, on a thread of its own: takes the lock and moves every
// provider's legacy key (those without a device-encrypted entry) into the
// secret store. Does nothing when the lock cannot be taken.
void migrate_ai_keys_at_start();
void start_ai_key_warmup();
// The exit step: the move stops after the provider in hand and its thread
// is joined. Safe to call twice or without a start.
void finish_ai_key_warmup();

}  // namespace qs::ai
