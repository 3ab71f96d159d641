/*
 * Keeps two files in the data home: the secret half of the shop's X25519 key pair, and the owner's
 * switch for refusing plain requests. Both the seal state for the desk and the public key for the
 * phone links go through load_shop_seal_key, which reads the key file or makes one, and they wipe
 * the secret half as soon as they have it. The switch is read from disk at each use and not
 * cached, so a saved change counts from the next read.
 */
#include "shop_server/shop_seal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/files.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "crypto/cipher.h"
#include "home/paths.h"

namespace qs::shop_server {

namespace {

// Held for the whole of load_shop_seal_key, so two threads that both find no key file do not each
// make one; the fixed temp name in create_key_file relies on this too.
std::mutex g_seal_key_mu;

constexpr std::string_view kDamaged = "가게 봉함 키 파일이 손상됐습니다.";

fs::path key_path() { return app_home_dir() / "shop-seal-key.json"; }
fs::path settings_path() { return app_home_dir() / "shop-seal-settings.json"; }

Status write_all(int fd, std::string_view text) {
  // One write may take only part of the text, so the loop goes on with the rest; a call
  // interrupted by a signal is made again.
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Writes the text to "<name>.tmp" (0600, exclusive) and links it in as the
// key file; an existing key file is left as it is.
Status create_key_file(const fs::path& target, std::string_view text) {
  // A temp file left by a run that ended midway would make the exclusive open below fail, so it is
  // removed first.
  const fs::path tmp = target.string() + ".tmp";
  ::unlink(tmp.c_str());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  Status written = write_all(fd, text);
  // The bytes are synced before the key file gets its name, so a power cut does not leave a named
  // but incomplete key.
  if (written && ::fsync(fd) != 0) written = fail(os_error_text(errno));
  ::close(fd);
  // link fails with EEXIST where rename would replace the target. That case counts as success,
  // since the caller reads back whichever key is there.
  if (written && ::link(tmp.c_str(), target.c_str()) != 0 && errno != EEXIST) written = fail(os_error_text(errno));
  ::unlink(tmp.c_str());
  if (!written) return written;
  // Syncing the folder makes the new name durable as well; a failure here is ignored, as the key
  // file is already in place.
  if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

bool lower_hex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

Result<ShopSealKey> parse_key_file(const std::string& text) {
  auto parsed = json_parse(text);
  if (!parsed || !parsed->is_object()) return fail(std::string(kDamaged));
  auto it = parsed->find("sk");
  if (it == parsed->end() || !it->is_string() || !lower_hex64(it->get_ref<const std::string&>()))
    return fail(std::string(kDamaged));
  SecretText hex(it->get_ref<const std::string&>().begin(), it->get_ref<const std::string&>().end());
  secure_wipe(it->get_ref<std::string&>());
  auto bytes = hex_decode(std::string_view(hex.data(), hex.size()));
  secure_wipe(hex);
  if (!bytes || bytes->size() != 32) return fail(std::string(kDamaged));
  ShopSealKey key;
  std::copy(bytes->begin(), bytes->end(), key.secret.data());
  secure_wipe(*bytes);
  // The public half is computed, not stored, so the file cannot hold two halves that disagree.
  key.public_key = x25519_public(key.secret.view());
  return key;
}

}  // namespace

Result<ShopSealKey> load_shop_seal_key() {
  std::lock_guard lock(g_seal_key_mu);
  const fs::path path = key_path();
  using Key = Result<ShopSealKey>;
  auto key_of = [](std::string text) -> Key {
    if (!utf8_valid(text)) {
      secure_wipe(text);
      return fail("가게 봉함 키를 읽지 못했습니다: the file is not UTF-8 text");
    }
    auto key = parse_key_file(text);
    secure_wipe(text);
    return key;
  };
  auto unread = [](std::string why) -> Key { return fail("가게 봉함 키를 읽지 못했습니다: " + why); };
  auto made = [&]() -> Key {
    SecretKey secret = random_secret<32>();
    SecretText hex;
    for (size_t i = 0; i < 32; ++i) {
      static constexpr char kDigits[] = "0123456789abcdef";
      // High four bits first, so the byte 0xa7 becomes "a7"; the digits are lower case because
      // lower_hex64 refuses capitals.
      hex.push_back(kDigits[secret[i] >> 4]);
      hex.push_back(kDigits[secret[i] & 15]);
    }
    SecretText text = "{\"v\":1,\"sk\":\"";
    text.append(hex.data(), hex.size());
    text.append("\"}");
    Status created = create_key_file(path, std::string_view(text.data(), text.size()));
    secure_wipe(text);
    secure_wipe(hex);
    secret.wipe();
    if (!created) return fail("가게 봉함 키를 저장하지 못했습니다: " + created.message());
    // The key that is on disk, ours or a faster writer's.
    return read_file(path, kSettingsMost)
        .match(
            key_of, [&] { return unread(""); }, unread);
  };
  // Only a missing file leads to a new key. An unreadable or damaged one ends in a failure,
  // because a fresh key would no longer match the public half in links already handed out.
  return read_file(path, kSettingsMost).match(key_of, made, unread);
}

bool load_seal_settings() {
  // Plain requests pass unless the owner's setting is read and says so.
  return read_file(settings_path(), kSettingsMost)
      .match(
          [](std::string_view bytes) {
            auto parsed = json_parse(bytes);
            if (!parsed || !parsed->is_object()) return false;
            auto it = parsed->find("block_plain");
            return it != parsed->end() && it->is_boolean() && it->get<bool>();
          },
          [] { return false; }, [](std::string) { return false; });
}

// Writes a fresh object, so any other member the file held is gone after a save.
Status save_seal_settings(bool block_plain) {
  Json j = Json::object();
  j["block_plain"] = block_plain;
  Status saved = write_file_atomic(settings_path(), json_write_pretty(j), {.temp_name = "shop-seal-settings.json.tmp"});
  if (!saved) return fail("설정을 저장하지 못했습니다: " + saved.message());
  return {};
}

BOOST_DESCRIBE_STRUCT(SealState, (), (ready, plain_count, plain_last_at, block_plain))
const RecordForm<SealState>& record_form(Tag<SealState>) {
  static const RecordForm<SealState> form = described_form<SealState>("SealState");
  return form;
}

BOOST_DESCRIBE_STRUCT(SealBlock, (), (block_plain))
const RecordForm<SealBlock>& record_form(Tag<SealBlock>) {
  static const RecordForm<SealBlock> form = described_form<SealBlock>("SealBlock");
  return form;
}

// Asking for the state creates the key when there is none, so ready is false only if the key could
// be neither read nor made.
SealState shop_seal_state(const ServerState& state) {
  const PlainRequests plain = state.plain_requests->get();
  bool ready = false;
  if (auto key = load_shop_seal_key()) {
    ready = true;
    key.value().secret.wipe();
  }
  return SealState{
      .ready = ready, .plain_count = plain.count, .plain_last_at = plain.last_at, .block_plain = load_seal_settings()};
}

Result<SealBlock> shop_seal_block_set(bool on) {
  if (Status saved = save_seal_settings(on); !saved) return std::move(saved).take_error();
  // Answers with what the file now says rather than with the argument; a failed read back shows as
  // false.
  return SealBlock{load_seal_settings()};
}

Result<std::string> shop_seal_public_key() {
  auto key = load_shop_seal_key();
  if (!key) return std::move(key).take_error();
  key.value().secret.wipe();
  // These are 32 raw bytes, not hex, and may contain zeros, hence the explicit length.
  return std::string(reinterpret_cast<const char*>(key.value().public_key.data()), 32);
}

}  // namespace qs::shop_server
