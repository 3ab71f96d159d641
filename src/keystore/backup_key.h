#pragma once
// The backup key: 32 random bytes, one per data home, that lock every file
// leaving the computer. It is kept in "cloud-backup.key" as its paper text
// (52 characters of a 32-letter alphabet in 13 groups of four) and, once the
// owner sets a backup password, a second time wrapped under that password in
// "backup-key-envelope" (80 bytes: "QNW1", salt, nonce, AES-256-GCM of the
// key with its tag; the wrapping key is Argon2id of the password).
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "crypto/secure.h"

namespace qs::keystore {

namespace fs = std::filesystem;

inline constexpr std::string_view kPaperAlphabet = "0123456789abcdefghjkmnpqrstvwxyz";
inline constexpr std::size_t kBackupPassMin = 10;
inline constexpr std::size_t kEnvelopeSize = 80;
inline constexpr std::string_view kEnvelopeMagic = "QNW1";

inline constexpr std::string_view kPaperKeyShortText = "열쇠가 짧습니다. 종이에 적힌 것을 다시 봐 주세요.";
inline constexpr std::string_view kKeyReadFailedText =
    "기존 백업 열쇠를 읽지 못했습니다. 파일 권한을 확인하세요. 열쇠는 바꾸지 않았습니다: ";
inline constexpr std::string_view kEnvelopeWithoutKeyText =
    "기존 백업 암호 정보는 남아 있지만 백업 열쇠가 없습니다. 새 열쇠를 만들지 않았습니다. 기존 백업 파일과 암호 "
    "정보를 보존하고, 종이에 적어 둔 백업 열쇠 또는 기존 백업 암호로 복구해 주세요.";
inline constexpr std::string_view kEnvelopeCheckFailedText =
    "기존 백업 암호 정보가 있는지 확인하지 못했습니다. 새 열쇠를 만들지 않았습니다. 폴더 권한을 확인한 뒤 다시 "
    "시도하세요: ";
inline constexpr std::string_view kKeyFolderFailedText = "백업 열쇠 폴더를 만들지 못했습니다. 폴더 권한을 확인하세요: ";
inline constexpr std::string_view kOtherKeyUnreadableText =
    "다른 백업 작업이 만든 열쇠를 아직 읽지 못했습니다. 잠시 뒤 다시 시도하세요: ";
inline constexpr std::string_view kKeySaveFailedText = "백업 열쇠를 저장하지 못했습니다. 폴더 권한을 확인하세요: ";
inline constexpr std::string_view kKeyWriteFailedText =
    "새 백업 열쇠를 끝까지 저장하지 못했습니다. 백업을 중단했습니다: ";
inline constexpr std::string_view kKeyReadBackFailedText = "저장한 백업 열쇠를 확인하지 못했습니다. 백업을 중단했습니다: ";
inline constexpr std::string_view kKeyReadBackDiffersText =
    "저장한 백업 열쇠가 일치하지 않습니다. 백업을 중단했습니다. 파일 권한을 확인하세요.";
inline constexpr std::string_view kStretchFailedText = "암호를 늘리지 못했습니다: ";
inline constexpr std::string_view kWrapFailedText = "암호로 싸지 못했습니다";
inline constexpr std::string_view kNoPasswordPathText = "이 백업에는 암호로 여는 길이 없습니다.";
inline constexpr std::string_view kWrongPasswordText = "암호가 맞지 않습니다.";
inline constexpr std::string_view kWrappedKeyDamagedText = "이 백업의 열쇠가 손상됐습니다.";
inline constexpr std::string_view kEnvelopeUnreadableText =
    "저장된 백업 암호 정보를 읽지 못했습니다. 폴더 권한을 확인한 뒤 다시 백업하세요: ";
inline constexpr std::string_view kEnvelopeDamagedText =
    "저장된 백업 암호 정보가 손상됐습니다. 기존 백업 열쇠와 파일을 보존하고 암호 설정을 확인하세요.";

// "암호는 10글자 이상이어야 합니다."
std::string backup_pass_too_short_text();

// The 64-character paper text of a key.
std::string backup_key_paper_text(FixedView<32> key);

// Reads a key typed from paper: case folded, 'i' and 'l' as '1', 'o' as
// '0', every other character outside the alphabet skipped; the first 32
// whole bytes are the key. Fewer give kPaperKeyShortText.
Result<SecretKey> parse_paper_key(std::string_view text);

// data home / "cloud-backup.key", data home / "backup-key-envelope".
fs::path backup_key_path();
fs::path backup_envelope_path();

// The stored key, created (once, exclusively) when there is none and no
// envelope stands without it.
Result<SecretKey> load_or_create_backup_key();

// Nothing when no envelope is stored; the 80 bytes; or the unreadable or
// damaged text.
Result<std::optional<Bytes>> read_backup_envelope();

// A fresh envelope of `key` under `password` (random salt and nonce).
Result<Bytes> wrap_backup_key_with_pass(FixedView<32> key, std::string_view password);
// The same with the salt and nonce given.
Result<Bytes> seal_backup_key_envelope(FixedView<32> key, std::string_view password, FixedView<16> salt,
                                       FixedView<12> nonce);

// Opens envelope bytes (the stored file or a locked file's copy).
Result<SecretKey> unwrap_backup_key_with_pass(ByteView envelope, std::string_view password);

// 1 the password opens the stored envelope, 0 it does not, 2 no usable
// envelope is stored.
int check_backup_password(std::string_view password);

// Whether a backup password is set (the envelope file holds at least one
// byte) and its least length.
struct BackupPassState {
  bool set = false;
  std::int64_t min = 0;
};
const RecordForm<BackupPassState>& record_form(Tag<BackupPassState>);
BackupPassState backup_pass_state();

// Argon2id with the key parameters (19456 KiB, 2 passes, one lane, 32 bytes).
std::optional<SecureBytes> backup_argon2id(ByteView password, FixedView<16> salt);

}  // namespace qs::keystore
