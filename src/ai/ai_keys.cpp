/*
 * Loads, moves and deletes the providers' keys, which may lie in the credential store, in a
 * device-encrypted file or in an old plain ".key" file. lock_ai_keys keeps threads and processes
 * apart; load_provider_key takes that lock, while the functions below it take none and expect the
 * caller to hold it. A ".deleted" marker overrules key files and store, so a deleted key does not
 * come back. Reading an old file also moves it into the store, and the start-up warm-up does this
 * for each provider ahead of use.
 */
#include "ai/ai_keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <memory>
#include <mutex>

#include "ai/provider_texts.h"
#include "base/files.h"
#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/text.h"
#include "home/paths.h"
#include "keystore/credential_store.h"
#include "keystore/device_keys.h"
#include "keystore/owner_only.h"
#include "runtime/runtime.h"

namespace qs::ai {

namespace ks = keystore;

namespace {

std::mutex& key_mutex() {
  static std::mutex m;
  return m;
}

fs::path provider_file(std::string_view id, std::string_view suffix) {
  return app_home_dir() / (std::string(id) + std::string(suffix));
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode_ws(text)); }

// Expects text already trimmed and counts characters, not bytes.
bool is_key_text(std::string_view trimmed_text) { return utf8_length(trimmed_text) >= kKeyMinChars; }

// Wipes and removes ".key", then removes ".last4"; the first failure ends.
Status drop_short_legacy_file(std::string_view id) {
  if (auto r = wipe_and_remove_file(provider_key_file_path(id)); !r) return r;
  return remove_key_file(provider_last4_path(id));
}

}  // namespace

std::string_view ai_key_source_text(AiKeySource source) {
  switch (source) {
    case AiKeySource::keychain:
      return "keychain";
    case AiKeySource::legacy_file:
      return "legacy-file";
    case AiKeySource::device_encrypted:
      return "device-encrypted";
  }
  // Reached only by a value outside the enum. The switch has no default, so the compiler can warn
  // when a new source is not handled.
  return "keychain";
}

// The mutex keeps this process's threads apart, the file lock other processes. The destructor body
// closes fd before the members go, so the file lock is released first and the mutex after it.
struct AiKeyLock::Held {
  std::unique_lock<std::mutex> mutex;
  int fd = -1;
  ~Held() {
    if (fd >= 0) ::close(fd);  // the open file description's lock goes with it
  }
};

AiKeyLock::AiKeyLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
AiKeyLock::AiKeyLock(AiKeyLock&&) noexcept = default;
AiKeyLock& AiKeyLock::operator=(AiKeyLock&&) noexcept = default;
AiKeyLock::~AiKeyLock() = default;

// Not recursive: a second call on a thread that still holds the lock would block on its own mutex.
// On each failure return, held is destroyed and gives back what was taken so far.
Result<AiKeyLock> lock_ai_keys() {
  auto held = std::make_unique<AiKeyLock::Held>();
  held->mutex = std::unique_lock(key_mutex());
  // The folder must exist before the lock file can be created in it.
  if (!ensure_owner_only_dir(app_home_dir())) return fail(std::string(kAiFolderFailedText));
  const fs::path path = app_home_dir() / "ai-keys.lock";
  int fd;
  do {
    // O_CLOEXEC keeps a started child program from inheriting the descriptor and with it the lock.
    // O_NOFOLLOW makes the open fail if the name is a symbolic link.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(std::string(kKeyLockFileFailedText));
  held->fd = fd;
  // Blocks until granted: another process on this data home holds it only
  // for one key operation.
  struct flock fl {};
  // With the other fields zero, start 0 and length 0 cover the whole file; l_pid must also be 0
  // for this kind of lock.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLKW, &fl);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail(std::string(kKeyLockFailedText));
  return AiKeyLock(std::move(held));
}

bool key_file_present(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as present.
  return fs::exists(fs::symlink_status(path, ec));
}

fs::path provider_key_file_path(std::string_view id) { return provider_file(id, ".key"); }
fs::path provider_last4_path(std::string_view id) { return provider_file(id, ".last4"); }
fs::path provider_deleted_marker_path(std::string_view id) { return provider_file(id, ".deleted"); }

// The id is checked before it becomes part of a file name. The lock lives until return and so
// covers the whole read, including a move of the old file.
Result<std::string> load_provider_key(std::string_view id) {
  if (!is_provider_name(id)) return fail(std::string(kUnknownProviderText));
  auto lock = lock_ai_keys();
  if (!lock) return std::move(lock).take_error();
  auto loaded = load_provider_key_with_source(id);
  if (!loaded) return std::move(loaded).take_error();
  return std::move(loaded->key);
}

// Takes no lock itself. The order is marker, device-encrypted file, then store and old file.
Result<LoadedKey> load_provider_key_with_source(std::string_view id) {
  if (!is_provider_name(id)) return fail(std::string(kUnknownProviderText));
  const fs::path marker = provider_deleted_marker_path(id);
  // A marker means the key was deleted, whatever still lies around. Leftovers of an incomplete
  // deletion are swept again here; failures are ignored, as the answer is "no key" either way.
  if (key_file_present(marker)) {
    (void)wipe_and_remove_file(provider_key_file_path(id));
    (void)remove_key_file(provider_last4_path(id));
    (void)remove_key_file(ks::key_store_fallback_path(id));
    return fail(ErrorKind::NotFound, std::string(kNoKeySavedText));
  }
  const auto backend = ks::open_credential_backend(id);
  if (key_file_present(ks::key_store_fallback_path(id))) {
    // Even with a device file, a key in the credential store wins. Any failure of the store, not
    // just a missing entry, leads to the device file.
    auto stored = ks::credential_backend_get(backend);
    if (auto* key = std::get_if<std::string>(&stored)) return LoadedKey{std::move(*key), AiKeySource::keychain};
    auto device = ks::key_store_get(id);
    if (!device) return std::move(device).take_error();
    return LoadedKey{std::move(*device), AiKeySource::device_encrypted};
  }
  if (key_file_present(marker)) {
    (void)wipe_and_remove_file(provider_key_file_path(id));
    return fail(ErrorKind::NotFound, std::string(kNoKeySavedText));
  }
  // Must be evaluated after the read, because the read may move the file. If the key was copied
  // and the file wiped, this says keychain; if the store refused the copy, the file is still there
  // and it says legacy_file.
  auto source = [&] { return key_file_present(provider_key_file_path(id)) ? AiKeySource::legacy_file : AiKeySource::keychain; };
  // Three outcomes: an error, success without a key, or a key.
  auto stored = read_provider_key_stored(id, backend);
  if (stored && *stored) return LoadedKey{std::move(**stored), source()};
  auto again = ks::credential_backend_get(backend);
  // The read worked but found no key, so the second answer decides: a plain missing entry becomes
  // NotFound, any other store failure is reported as such.
  if (stored) {
    if (auto* key = std::get_if<std::string>(&again)) return LoadedKey{std::move(*key), source()};
    const auto& failure = std::get<ks::KeyStoreError>(again);
    if (ks::root_kind(failure) == ks::KeyStoreKind::no_entry && !failure.staged())
      return fail(ErrorKind::NotFound, std::string(kNoKeySavedText));
    return fail(ks::keystore_error_text(failure, "get"));
  }
  // The first read failed but the store answers now, so the old files are no longer needed. A
  // failed wipe does not withhold the key.
  if (auto* key = std::get_if<std::string>(&again)) {
    (void)wipe_legacy_key_files(id);
    return LoadedKey{std::move(*key), source()};
  }
  if (auto legacy = read_legacy_key_file(id)) return LoadedKey{std::move(*legacy), source()};
  // Reports the first error, not that of the second try.
  return std::move(stored).take_error();
}

// Reads the stored key and, on the way, moves an old plain file into the store. The file is wiped
// only when the store is known to hold a key.
Result<std::optional<std::string>> read_provider_key_stored(std::string_view id,
                                                            const ks::CredentialBackend& backend) {
  const fs::path key_file = provider_key_file_path(id);
  const fs::path marker = provider_deleted_marker_path(id);
  if (key_file_present(marker)) {
    if (auto r = wipe_and_remove_file(key_file); !r) return std::move(r).take_error();
    return std::optional<std::string>{};
  }
  // Clears a file too short to be a key before the store is asked. An unreadable file is left
  // alone here.
  if (auto text = read_key_file_capped(key_file); text && !is_key_text(trim_unicode_ws(*text))) {
    if (auto r = drop_short_legacy_file(id); !r) return std::move(r).take_error();
  }
  std::optional<std::string> stored;
  auto read = ks::credential_backend_get(backend);
  if (auto* key = std::get_if<std::string>(&read)) {
    stored = std::move(*key);
  } else if (const auto& failure = std::get<ks::KeyStoreError>(read); ks::root_kind(failure) != ks::KeyStoreKind::no_entry) {
    // Stops before the old file is touched: while the store cannot be read, nobody knows whether
    // it already holds a newer key.
    return fail(ks::keystore_error_text(failure, "get"));
  }

  // With both present the store's key wins and the file's text is never compared.
  if (key_file_present(key_file) && stored) {
    if (auto r = wipe_legacy_key_files(id); !r) return std::move(r).take_error();
    return stored;
  }
  if (key_file_present(key_file)) {
    auto text = read_key_file_capped(key_file);
    if (!text) return fail(ErrorKind::NotFound, std::string(kNoKeySavedText));
    std::string legacy = trimmed(*text);
    if (!is_key_text(legacy)) {
      if (auto r = drop_short_legacy_file(id); !r) return std::move(r).take_error();
      return std::optional<std::string>{};
    }
    // Checked again right before the write, so that a key deleted meanwhile is not put back.
    if (key_file_present(marker)) return std::optional<std::string>{};
    // credential_backend_set returns the failure, so true means it failed. The key is still
    // usable, and the file stays for a later try.
    if (ks::credential_backend_set(backend, legacy)) return std::optional<std::string>{std::move(legacy)};
    auto back = ks::credential_backend_get(backend);
    const auto* copy = std::get_if<std::string>(&back);
    // The file goes only after the store gives back the same text; otherwise the only good copy
    // could be lost.
    if (copy && *copy == legacy) {
      if (auto r = wipe_legacy_key_files(id); !r) return std::move(r).take_error();
    }
    return std::optional<std::string>{std::move(legacy)};
  }
  if (auto r = remove_key_file(provider_last4_path(id)); !r) return std::move(r).take_error();
  return stored;
}

std::optional<std::string> read_legacy_key_file(std::string_view id) {
  if (key_file_present(provider_deleted_marker_path(id))) return std::nullopt;
  auto text = read_key_file_capped(provider_key_file_path(id));
  if (!text) return std::nullopt;
  std::string key = trimmed(*text);
  if (!is_key_text(key)) return std::nullopt;
  return key;
}

// Asking for one byte past the limit lets a file of exactly kKeyFileMax bytes pass, while a longer
// one shows as too long and is not taken for a shorter key.
Result<std::string> read_key_file_capped(const fs::path& path) {
  auto bytes = ks::read_file_bounded(path, kKeyFileMax + 1);
  if (!bytes) return std::move(bytes).take_error();
  std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (text.size() > kKeyFileMax) return fail("invalid key file");
  if (!utf8_valid(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

// Tries both files even if the first fails, and reports both failures.
Status wipe_legacy_key_files(std::string_view id) {
  std::vector<std::string> failures;
  if (auto r = wipe_and_remove_file(provider_key_file_path(id)); !r) failures.push_back(r.message());
  if (auto r = remove_key_file(provider_last4_path(id)); !r) failures.push_back(r.message());
  return joined_failures(failures);
}

Status delete_provider_key_stores(std::string_view id) {
  const auto backend = ks::open_credential_backend(id);
  // Written before anything is removed. If it fails, nothing has been deleted; once it stands,
  // later loads refuse the key even if a step below fails.
  if (auto r = ks::write_private_file_atomic(provider_deleted_marker_path(id), "deleted"); !r) return r;
  std::vector<std::string> failures;
  std::optional<Error> store_failed;
  // A store without an entry counts as deleted, unless the failure is staged.
  if (auto failed = ks::credential_backend_delete(backend);
      failed && !(ks::root_kind(*failed) == ks::KeyStoreKind::no_entry && !failed->staged())) {
    store_failed = ks::keystore_failure(*failed, "delete");
    failures.push_back(store_failed->message);
  }
  for (const fs::path& p : {provider_last4_path(id), provider_key_file_path(id), ks::key_store_fallback_path(id)})
    if (auto r = remove_key_file(p); !r) failures.push_back(r.message());
  // The store's failure alone keeps its kind.
  if (store_failed && failures.size() == 1) return std::move(*store_failed);
  return joined_failures(failures);
}

Status set_key_in_backend(const ks::CredentialBackend& backend, std::string_view key) {
  if (auto failed = ks::credential_backend_set(backend, key)) return ks::keystore_failure(*failed, "set");
  return {};
}

// Overwriting is best effort: only the removal decides the result.
Status wipe_and_remove_file(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::symlink_status(path, ec);
  if (!ec && fs::is_regular_file(st)) {
    // Opened without O_TRUNC, so that the zeros go over the existing length.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      std::uintmax_t left = fs::file_size(path, ec);
      if (ec) left = 0;
      const std::string zeros(4'096, '\0');
      while (left > 0) {
        // Writes at most 4,096 bytes a time: a file of 10,000 takes 4,096, 4,096 and 1,808 if no
        // write falls short.
        const ssize_t n = ::write(fd, zeros.data(), std::min<std::uintmax_t>(left, zeros.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        left -= static_cast<std::uintmax_t>(n);
      }
      (void)::fsync(fd);
      ::close(fd);
    }
  }
  return remove_key_file(path);
}

Status remove_key_file(const fs::path& path) {
  // A file already gone is a success, so a removal can be repeated.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return fail(std::string(kKeyFileRemoveFailedText));
}

Status joined_failures(const std::vector<std::string>& failures) {
  if (failures.empty()) return {};
  std::string out;
  for (const auto& f : failures) out += (out.empty() ? "" : "; ") + f;
  return fail(out);
}

// Counts characters, so a multi-byte one is never cut. With 20 characters the first 16 are
// skipped; with exactly 4 the whole text is returned, with fewer nothing.
std::string key_last4(std::string_view key) {
  const size_t chars = utf8_length(key);
  if (chars < 4) return {};
  const std::string_view head = utf8_prefix(key, chars - 4);
  return std::string(key.substr(head.size()));
}

namespace {

// The start-up move runs on the blocking pool and the exit sequence waits
// for it: the key store and its statics must not be torn down under a read
// still in flight. The exit cuts off its calls to the key store, so a
// service that does not answer never holds the exit.
struct KeyWarmup {
  std::mutex mu;
  std::future<void> running;
  // Atomic because the move reads it without mu, which guards the other members.
  std::atomic<bool> stop{false};
  std::shared_ptr<ks::CallCutoff> cutoff;
};

KeyWarmup& key_warmup() {
  static NeverDestroyed<KeyWarmup> warmup;
  return *warmup;
}

}  // namespace

void migrate_ai_keys_at_start() {
  auto lock = lock_ai_keys();
  if (!lock) return;
  for (std::string_view id : kProviderNames) {
    // Looked at between providers, so a stop takes effect before the next one starts.
    if (key_warmup().stop) return;
    if (key_file_present(ks::key_store_fallback_path(id))) continue;
    (void)read_provider_key_stored(id, ks::open_credential_backend(id));
  }
}

void start_ai_key_warmup() {
  KeyWarmup& w = key_warmup();
  std::lock_guard guard(w.mu);
  // A second start does nothing until the finish has moved the future out.
  if (w.running.valid()) return;
  w.stop = false;
  // A new one for each run, since the last may have been cut. The job holds its own share.
  w.cutoff = std::make_shared<ks::CallCutoff>();
  w.running = rt_spawn_blocking([cutoff = w.cutoff] {
    const ks::CallCutoff::Scope scope(*cutoff);
    migrate_ai_keys_at_start();
  });
}

void finish_ai_key_warmup() {
  KeyWarmup& w = key_warmup();
  std::future<void> running;
  {
    std::lock_guard guard(w.mu);
    // Set before the cut: a call that is cut off returns to the loop, which must then find stop
    // set and not begin another provider.
    w.stop = true;
    if (w.cutoff) w.cutoff->cut();
    running = std::move(w.running);
  }
  // Waits outside mu, so a slow job does not block others on it. The future is invalid if no
  // warm-up was started.
  if (running.valid()) running.wait();
}

}  // namespace qs::ai
