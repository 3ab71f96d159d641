#pragma once
// Locked files (".qnlock"): "QNRLOCK1", a 16-byte salt, a 12-byte nonce and
// the whole source under AES-256-GCM with its tag; the file key is Argon2id
// of the backup key with the file's salt. When a backup password is set, a
// copy of its envelope follows, then its length (u32, little-endian) and
// "QNWEND12": 52 + n bytes without the copy, 144 + n with it.
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/files.h"
#include "base/result.h"
#include "crypto/secure.h"

namespace qs::keystore {

namespace fs = std::filesystem;

inline constexpr std::string_view kLockMagic = "QNRLOCK1";
inline constexpr std::string_view kLockEndMarker = "QNWEND12";

inline constexpr std::string_view kLockReadFailedText = "읽지 못했습니다: ";
inline constexpr std::string_view kFileKeyFailedText = "열쇠를 만들지 못했습니다: ";
inline constexpr std::string_view kLockFailedText = "잠그지 못했습니다";
inline constexpr std::string_view kLockWriteFailedText = "쓰지 못했습니다: ";
inline constexpr std::string_view kNotLockedFileText = "이 프로그램이 잠근 파일이 아닙니다.";
inline constexpr std::string_view kLockedTruncatedText =
    "백업 파일이 잘렸거나 손상됐습니다. 이전 백업 파일을 골라 주세요.";
inline constexpr std::string_view kWrongLockKeyText = "열쇠가 맞지 않습니다. 종이에 적힌 것을 다시 봐 주세요.";

// The body of a locked file and, when its trailer holds one, the copy of
// the password envelope.
struct EnvelopeSplit {
  ByteView body;
  std::optional<ByteView> envelope;
};
EnvelopeSplit split_envelope_trailer(ByteView bytes);

// The locked form of `plain` with the salt and nonce given; `envelope`, when
// given, is appended as the trailer.
Result<Bytes> lock_bytes(ByteView plain, FixedView<32> key, FixedView<16> salt, FixedView<12> nonce,
                         std::optional<ByteView> envelope);
// The plaintext of a locked file's bytes (trailer ignored), or the texts of
// read_locked_file.
Result<SecureBytes> unlock_bytes(ByteView file, FixedView<32> key);

// The most of a file locked or opened whole: a wallet copy is the largest,
// and the wallet import takes none larger.
inline constexpr ReadMost kLockedFileMost{std::uint64_t{256} << 20};

// A file's bytes to lock or open, or its failure in kLockReadFailedText's words.
Result<std::string> read_lock_source(const fs::path& path);

// Writes the locked form of `source` to `target` (through the atomic
// writer), with the stored envelope as the trailer when one is set. A
// damaged stored envelope stops every lock.
Status lock_file_with_backup_key(const fs::path& source, const fs::path& target, FixedView<32> key);

// Writes the plaintext of `locked` to `output` (owner-only, through the
// atomic writer) only once it has been authenticated.
Status read_locked_file(const fs::path& locked, const fs::path& output, FixedView<32> key);

}  // namespace qs::keystore
