#include "keystore/backup_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/files.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "base/record_file.h"
#include "base/text.h"
#include "crypto/cipher.h"
#include "home/paths.h"
#include "keystore/owner_only.h"
#include "platform/held_files.h"

namespace qs::keystore {

namespace {

constexpr std::size_t kEnvelopeSaltAt = 4;
constexpr std::size_t kEnvelopeNonceAt = 20;
constexpr std::size_t kEnvelopeSealedAt = 32;

// Decodes a key file's text: trimmed, then read as a paper key. The text is
// wiped either way.
Result<SecretKey> decode_key_text(std::string& text) {
  auto key = parse_paper_key(trim_unicode_ws(text));
  secure_wipe(text);
  return key;
}

// The key file read as UTF-8 text and taken apart as FileRead::match takes
// a read apart: bytes that are not UTF-8 are unreadable.
template <class OnRead, class OnMissing, class OnUnreadable>
auto read_key_file(const fs::path& path, OnRead&& on_read, OnMissing&& on_missing, OnUnreadable&& on_unreadable) {
  return read_file(path, kSettingsMost)
      .match(
          [&](std::string text) {
            if (utf8_valid(text)) return on_read(std::move(text));
            secure_wipe(text);
            return on_unreadable(std::string("stream did not contain valid UTF-8"));
          },
          on_missing, on_unreadable);
}

int paper_value(char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (c == 'i' || c == 'l') c = '1';
  if (c == 'o') c = '0';
  auto at = kPaperAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

std::string backup_pass_too_short_text() {
  return "암호는 " + std::to_string(kBackupPassMin) + "글자 이상이어야 합니다.";
}

std::string backup_key_paper_text(FixedView<32> key) {
  std::string chars;
  chars.reserve(52);
  std::uint32_t acc = 0;
  int bits = 0;
  for (uint8_t b : key) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      chars.push_back(kPaperAlphabet[(acc >> (bits - 5)) & 31]);
      bits -= 5;
    }
  }
  // The one bit left over, followed by four zero bits.
  chars.push_back(kPaperAlphabet[(acc << (5 - bits)) & 31]);
  std::string out;
  out.reserve(64);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (i > 0 && i % 4 == 0) out.push_back('-');
    out.push_back(chars[i]);
  }
  secure_wipe(chars);
  acc = 0;
  return out;
}

Result<SecretKey> parse_paper_key(std::string_view text) {
  SecretKey key;
  std::size_t filled = 0;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = paper_value(c);
    if (v < 0) continue;
    acc = ((acc << 5) | static_cast<std::uint32_t>(v)) & 0x1fff;
    bits += 5;
    if (bits >= 8) {
      if (filled < 32) key[filled] = static_cast<uint8_t>(acc >> (bits - 8));
      ++filled;
      bits -= 8;
    }
  }
  acc = 0;
  if (filled < 32) return fail(std::string(kPaperKeyShortText));
  return key;
}

fs::path backup_key_path() { return app_home_dir() / "cloud-backup.key"; }
fs::path backup_envelope_path() { return app_home_dir() / "backup-key-envelope"; }

Result<SecretKey> load_or_create_backup_key() {
  const fs::path path = backup_key_path();
  {
    using Kept = std::optional<Result<SecretKey>>;  // nothing: no key yet
    Kept existing = read_key_file(
        path, [](std::string text) { return Kept(decode_key_text(text)); }, [] { return Kept(); },
        [](std::string why) { return Kept(fail(std::string(kKeyReadFailedText) + why)); });
    if (existing) return std::move(*existing);
  }
  struct stat st {};
  if (::lstat(backup_envelope_path().c_str(), &st) == 0) return fail(std::string(kEnvelopeWithoutKeyText));
  if (errno != ENOENT && errno != ENOTDIR) return fail(std::string(kEnvelopeCheckFailedText) + os_error_text(errno));

  SecretKey fresh = random_secret<32>();
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(std::string(kKeyFolderFailedText) + os_error_text(ec.value()));

  {
    std::string paper = backup_key_paper_text(fresh);
    Status created = write_new_owner_only_file(path, paper);
    secure_wipe(paper);
    if (!created) {
      if (created.error_kind() == ErrorKind::AlreadyExists) {
        // Another task won the creation: its key is the key.
        return read_key_file(
            path, [](std::string text) { return decode_key_text(text); },
            []() -> Result<SecretKey> { return fail(std::string(kOtherKeyUnreadableText)); },
            [](std::string why) -> Result<SecretKey> { return fail(std::string(kOtherKeyUnreadableText) + why); });
      }
      const bool writing = created.error().code == kWriteStepData;
      return fail(std::string(writing ? kKeyWriteFailedText : kKeySaveFailedText) + created.message());
    }
  }
  Result<SecretKey> decoded = read_key_file(
      path, [](std::string text) { return decode_key_text(text); },
      []() -> Result<SecretKey> { return fail(std::string(kKeyReadBackFailedText) + os_error_text(ENOENT)); },
      [](std::string why) -> Result<SecretKey> { return fail(std::string(kKeyReadBackFailedText) + why); });
  if (!decoded) return decoded;
  if (!const_time_equal(decoded->view(), fresh.view())) return fail(std::string(kKeyReadBackDiffersText));
  return fresh;
}

Result<std::optional<Bytes>> read_backup_envelope() {
  using Envelope = Result<std::optional<Bytes>>;
  return read_file(backup_envelope_path(), kSettingsMost)
      .match(
          [](std::string_view bytes) -> Envelope {
            if (bytes.size() != kEnvelopeSize || !bytes.starts_with(kEnvelopeMagic))
              return fail(std::string(kEnvelopeDamagedText));
            return std::optional<Bytes>(Bytes(bytes.begin(), bytes.end()));
          },
          []() -> Envelope { return std::optional<Bytes>(); },
          [](std::string why) -> Envelope { return fail(std::string(kEnvelopeUnreadableText) + why); });
}

std::optional<SecureBytes> backup_argon2id(ByteView password, FixedView<16> salt) {
  return argon2id(password, salt, Argon2Params{.ops = 2, .mem_bytes = std::size_t{19456} * 1024}, 32);
}

Result<Bytes> seal_backup_key_envelope(FixedView<32> key, std::string_view password, FixedView<16> salt,
                                       FixedView<12> nonce) {
  if (utf8_length(password) < kBackupPassMin) return fail(backup_pass_too_short_text());
  auto wrapping = backup_argon2id(bytes_of(password), salt);
  if (!wrapping || wrapping->size() != 32) return fail(std::string(kStretchFailedText) + "Argon2id parameters refused");
  Bytes sealed = aes256gcm_encrypt(FixedView<32>(wrapping->data(), 32), nonce, key, {});
  if (sealed.size() != 48) return fail(std::string(kWrapFailedText));
  Bytes out;
  out.reserve(kEnvelopeSize);
  out.insert(out.end(), kEnvelopeMagic.begin(), kEnvelopeMagic.end());
  out.insert(out.end(), salt.begin(), salt.end());
  out.insert(out.end(), nonce.begin(), nonce.end());
  out.insert(out.end(), sealed.begin(), sealed.end());
  return out;
}

Result<Bytes> wrap_backup_key_with_pass(FixedView<32> key, std::string_view password) {
  if (utf8_length(password) < kBackupPassMin) return fail(backup_pass_too_short_text());
  const auto salt = random_array<16>();
  const auto nonce = random_array<12>();
  return seal_backup_key_envelope(key, password, salt, nonce);
}

Result<SecretKey> unwrap_backup_key_with_pass(ByteView envelope, std::string_view password) {
  if (envelope.size() < kEnvelopeSealedAt ||
      std::string_view(reinterpret_cast<const char*>(envelope.data()), 4) != kEnvelopeMagic)
    return fail(std::string(kNoPasswordPathText));
  auto wrapping = backup_argon2id(bytes_of(password), FixedView<16>(envelope.data() + kEnvelopeSaltAt, 16));
  if (!wrapping || wrapping->size() != 32) return fail(std::string(kStretchFailedText) + "Argon2id parameters refused");
  auto plain = aes256gcm_decrypt(FixedView<32>(wrapping->data(), 32), FixedView<12>(envelope.data() + kEnvelopeNonceAt, 12),
                                 envelope.subspan(kEnvelopeSealedAt), {});
  if (!plain) return fail(std::string(kWrongPasswordText));
  auto key = SecretKey::from(*plain);
  if (!key) return fail(std::string(kWrappedKeyDamagedText));
  return std::move(*key);
}

int check_backup_password(std::string_view password) {
  auto stored = read_backup_envelope();
  if (!stored || !stored->has_value()) return 2;
  return unwrap_backup_key_with_pass(**stored, password) ? 1 : 0;
}

BOOST_DESCRIBE_STRUCT(BackupPassState, (), (set, min))
const RecordForm<BackupPassState>& record_form(Tag<BackupPassState>) {
  static const RecordForm<BackupPassState> form = described_form<BackupPassState>("BackupPassState");
  return form;
}

BackupPassState backup_pass_state() {
  // Set only when the envelope is read and holds something.
  const bool set = read_file(backup_envelope_path(), kSettingsMost)
                       .match([](const std::string& bytes) { return !bytes.empty(); }, [] { return false; },
                              [](std::string) { return false; });
  return BackupPassState{set, static_cast<std::int64_t>(kBackupPassMin)};
}

}  // namespace qs::keystore
