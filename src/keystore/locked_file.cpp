/*
 * Builds and opens locked files. lock_bytes and unlock_bytes mirror each other over the same fixed
 * offsets, both deriving the file key from the backup key and the salt, while
 * split_envelope_trailer finds where the encrypted part ends. The two file-level functions wrap
 * them with reading and atomic writing. No state is kept between calls: besides the key, all that
 * opening needs travels in the file.
 */
#include "keystore/locked_file.h"

#include <cstdint>

#include "base/files.h"
#include "crypto/cipher.h"
#include "keystore/backup_key.h"

namespace qs::keystore {

namespace {

constexpr std::size_t kSaltAt = 8;
constexpr std::size_t kNonceAt = 24;
constexpr std::size_t kBodyAt = 36;
// The 36-byte header plus the 16-byte GCM tag, which is the whole body when the source is empty.
constexpr std::size_t kMinBody = 52;
// AES-GCM encrypts at most 2^36 - 32 bytes under one nonce.
constexpr std::uint64_t kGcmMaxPlain = (std::uint64_t{1} << 36) - 32;

// The salt gives each locked file its own key. The size is checked first because the view below
// reads exactly 32 bytes.
Result<Secret<32>> file_key(FixedView<32> key, FixedView<16> salt) {
  auto derived = backup_argon2id(key, salt);
  if (!derived || derived->size() != 32) return fail(std::string(kFileKeyFailedText) + "Argon2id parameters refused");
  return Secret<32>(FixedView<32>(derived->data(), 32));
}

ByteView view_of(const std::string& s) { return bytes_of(s); }

}  // namespace

EnvelopeSplit split_envelope_trailer(ByteView bytes) {
  const std::size_t len = bytes.size();
  if (len >= 20 &&
      std::string_view(reinterpret_cast<const char*>(bytes.data() + len - 8), 8) == kLockEndMarker) {
    const uint8_t* p = bytes.data() + len - 12;
    const std::uint64_t e = std::uint64_t{p[0]} | (std::uint64_t{p[1]} << 8) | (std::uint64_t{p[2]} << 16) |
                            (std::uint64_t{p[3]} << 24);
    // A length of zero, or one larger than what precedes the last 12 bytes, means no trailer; this
    // also keeps the subtraction from wrapping. With len 144 and e 80, the body is 144 - 12 - 80 =
    // 52 bytes and the envelope starts at offset 52.
    if (e >= 1 && e <= len - 12) {
      const std::size_t body = len - 12 - static_cast<std::size_t>(e);
      return {bytes.first(body), bytes.subspan(body, static_cast<std::size_t>(e))};
    }
  }
  return {bytes, std::nullopt};
}

Result<Bytes> lock_bytes(ByteView plain, FixedView<32> key, FixedView<16> salt, FixedView<12> nonce,
                         std::optional<ByteView> envelope) {
  auto fkey = file_key(key, salt);
  if (!fkey) return std::move(fkey).take_error();
  if (plain.size() > kGcmMaxPlain) return fail(std::string(kLockFailedText));
  Bytes sealed = aes256gcm_encrypt(fkey->view(), nonce, plain, {});
  if (sealed.size() != plain.size() + 16) return fail(std::string(kLockFailedText));
  Bytes out;
  out.reserve(kBodyAt + sealed.size() + (envelope ? envelope->size() + 12 : 0));
  out.insert(out.end(), kLockMagic.begin(), kLockMagic.end());
  out.insert(out.end(), salt.begin(), salt.end());
  out.insert(out.end(), nonce.begin(), nonce.end());
  out.insert(out.end(), sealed.begin(), sealed.end());
  if (envelope) {
    const auto e = static_cast<std::uint32_t>(envelope->size());
    out.insert(out.end(), envelope->begin(), envelope->end());
    // Lowest byte first, as split_envelope_trailer reads it: 80 is stored as 50 00 00 00 in hex.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(e >> (8 * i)));
    out.insert(out.end(), kLockEndMarker.begin(), kLockEndMarker.end());
  }
  return out;
}

Result<SecureBytes> unlock_bytes(ByteView file, FixedView<32> key) {
  if (file.size() < kBodyAt || std::string_view(reinterpret_cast<const char*>(file.data()), 8) != kLockMagic)
    return fail(std::string(kNotLockedFileText));
  // The tag is the end of the body, so the trailer must be cut off before decrypting. The size is
  // tested again because the cut can leave less than header and tag.
  const ByteView body = split_envelope_trailer(file).body;
  if (body.size() < kMinBody) return fail(std::string(kLockedTruncatedText));
  auto fkey = file_key(key, FixedView<16>(body.data() + kSaltAt, 16));
  if (!fkey) return std::move(fkey).take_error();
  auto plain = aes256gcm_decrypt(fkey->view(), FixedView<12>(body.data() + kNonceAt, 12), body.subspan(kBodyAt), {});
  // A failed tag check cannot tell a wrong key from altered bytes, so both get this text.
  if (!plain) return fail(std::string(kWrongLockKeyText));
  return std::move(*plain);
}

Status lock_file_with_backup_key(const fs::path& source, const fs::path& target, FixedView<32> key) {
  auto envelope = read_backup_envelope();
  if (!envelope) return std::move(envelope).take_error();
  Result<std::string> src = read_lock_source(source);
  if (!src) return std::move(src).take_error();
  // GCM must not use a nonce twice under one key, so both values are drawn anew for each lock.
  const auto salt = random_array<16>();
  const auto nonce = random_array<12>();
  std::optional<ByteView> trailer;
  if (envelope->has_value()) trailer = ByteView(**envelope);
  auto locked = lock_bytes(view_of(*src), key, salt, nonce, trailer);
  // Wiped before the result is looked at, so a failed lock clears the plaintext too.
  secure_wipe(*src);
  if (!locked) return std::move(locked).take_error();
  auto written = write_file_atomic(
      target, std::string_view(reinterpret_cast<const char*>(locked->data()), locked->size()));
  if (!written) return fail(kLockWriteFailedText, written.error());
  return {};
}

Result<std::string> read_lock_source(const fs::path& path) {
  using Read = Result<std::string>;
  return read_file(path, kLockedFileMost)
      .match([](std::string bytes) -> Read { return bytes; },
             []() -> Read { return fail(std::string(kLockReadFailedText) + os_error_text(ENOENT)); },
             [](std::string why) -> Read { return fail(std::string(kLockReadFailedText) + why); });
}

Status read_locked_file(const fs::path& locked, const fs::path& output, FixedView<32> key) {
  Result<std::string> file = read_lock_source(locked);
  if (!file) return std::move(file).take_error();
  // Decrypted wholly in memory first, so a wrong key leaves the output path as it was.
  auto plain = unlock_bytes(view_of(*file), key);
  if (!plain) return std::move(plain).take_error();
  WriteOptions options;
  options.owner_only = true;
  auto written =
      write_file_atomic(output, std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()), options);
  if (!written) return fail(kLockWriteFailedText, written.error());
  return {};
}

}  // namespace qs::keystore
