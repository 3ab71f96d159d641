/*
 * Seals secrets into self-contained entries and opens them again, deriving a fresh key from the
 * device seed and the entry name on each call. Writing runs from key_store_set through seal_entry
 * and device_entry_key to an atomic file write; reading runs from key_store_get through
 * read_file_bounded to open_entry. Sealing may create the seed, while opening passes `create` as
 * false and fails without one. The seed file is the state that source-1 entries share: replace it
 * and the earlier ones no longer open.
 */
#include "keystore/device_keys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"
#include "crypto/cipher.h"
#include "crypto/hash.h"
#include "home/paths.h"
#include "keystore/owner_only.h"
#include "platform/held_files.h"

namespace qs::keystore {

namespace {

std::string corrupt_text() { return keystore_error_text("get", "corrupt"); }

// Offsets follow the layout: 5 magic bytes and the source byte put the nonce at 6, and its 12
// bytes put the ciphertext at 18. With the 16-byte tag an empty secret takes 34 bytes, which is
// kDeviceEntryMinSize.
constexpr std::size_t kEntryNonceAt = 6;
constexpr std::size_t kEntrySealedAt = 18;

}  // namespace

fs::path key_store_fallback_path(std::string_view entry) {
  return app_home_dir() / (std::string(entry) + ".aead");
}

fs::path device_seed_path() { return app_home_dir() / std::string(kDeviceSeedName); }

std::optional<std::string> machine_guid() { return std::nullopt; }

Result<SecureBytes> read_file_bounded(const fs::path& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(corrupt_text());
  UniqueFd held(fd);
  struct stat st {};
  if (::fstat(held.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(corrupt_text());
  // The extra byte tells a full file from one too long without relying on the size from fstat:
  // with a limit of 32, a longer file fills 33 bytes and is refused.
  SecureBytes data(limit + 1);
  std::size_t got = 0;
  while (got < data.size()) {
    ssize_t n = ::read(held.get(), data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(corrupt_text());
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) return fail(corrupt_text());
  data.resize(got);
  return data;
}

Result<Secret<32>> device_entry_key(std::string_view entry, std::uint8_t source, bool create) {
  SecureBytes ikm;
  if (source == 1) {
    const fs::path seed = device_seed_path();
    if (create) {
      struct stat st {};
      // lstat sees a dangling link as present, so it is not replaced here and the O_NOFOLLOW read
      // below refuses it. Errors other than ENOENT stop the call, because a new seed over an
      // existing one would strand the entries sealed under it.
      if (::lstat(seed.c_str(), &st) != 0) {
        if (errno != ENOENT) return fail(corrupt_text());
        Secret<32> fresh = random_secret<32>();
        auto written = write_private_file_atomic(
            seed, std::string_view(reinterpret_cast<const char*>(fresh.data()), fresh.size()));
        if (!written) return std::move(written).take_error();
      }
    }
    // The seed is read back even when just written, so the key comes from what the file holds. The
    // limit refuses a longer file, the size test a shorter one.
    auto read = read_file_bounded(seed, 32);
    if (!read || read->size() != 32) return fail(corrupt_text());
    ikm = std::move(*read);
  } else if (source == 0) {
    auto guid = machine_guid();
    if (!guid) return fail(corrupt_text());
    ikm = secure_copy(bytes_of(*guid));
    secure_wipe(*guid);
  } else {
    return fail(corrupt_text());
  }
  return hkdf_sha256(ikm, bytes_of(kDeviceKeySalt), bytes_of(entry));
}

Result<std::string> open_entry(std::string_view entry, ByteView d) {
  // The size test must come first: it puts d[5] and the fixed offsets below within range.
  if (d.size() < kDeviceEntryMinSize || std::string_view(reinterpret_cast<const char*>(d.data()), 5) != kDeviceEntryMagic ||
      d[5] > 1)
    return fail(corrupt_text());
  auto key = device_entry_key(entry, d[5], false);
  if (!key) return std::move(key).take_error();
  auto plain = aes256gcm_decrypt(key->view(), FixedView<12>(d.data() + kEntryNonceAt, 12),
                                 ByteView(d.data() + kEntrySealedAt, d.size() - kEntrySealedAt), bytes_of(entry));
  if (!plain) return fail(corrupt_text());
  std::string text(plain->begin(), plain->end());
  // seal_entry does not test for UTF-8, so callers must seal valid text for it to open here.
  if (!utf8_valid(text)) {
    secure_wipe(text);
    return fail(corrupt_text());
  }
  return text;
}

Result<std::string> seal_entry(std::string_view entry, ByteView secret) {
  const std::uint8_t source = machine_guid() ? 0 : 1;
  auto key = device_entry_key(entry, source, true);
  if (!key) return std::move(key).take_error();
  const auto nonce = random_array<12>();
  Bytes sealed = aes256gcm_encrypt(key->view(), nonce, secret, bytes_of(entry));
  // GCM adds a 16-byte tag, so a 20-byte secret seals to 36 bytes and makes a 54-byte entry.
  // Another length ends the call before key_store_set writes a file.
  if (sealed.size() != secret.size() + 16) return fail(keystore_error_text("set", "unavailable"));
  std::string layout(kDeviceEntryMagic);
  layout.push_back(static_cast<char>(source));
  layout.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  layout.append(reinterpret_cast<const char*>(sealed.data()), sealed.size());
  return layout;
}

Result<std::string> key_store_get(std::string_view entry) {
  auto data = read_file_bounded(key_store_fallback_path(entry), kDeviceEntryMaxSize);
  if (!data) return std::move(data).take_error();
  return open_entry(entry, *data);
}

Status key_store_set(std::string_view entry, ByteView secret) {
  auto layout = seal_entry(entry, secret);
  if (!layout) return std::move(layout).take_error();
  return write_private_file_atomic(key_store_fallback_path(entry), *layout);
}

}  // namespace qs::keystore
