/*
 * Derives keys from the recovery words and replaces the talk key file with one of them. Both
 * derive functions fetch the words first; a failed fetch comes back as its kind from one and as
 * readable text from the other. save_talk_key runs its file work under the talk key mutex and in a
 * fixed order: public key, earlier file aside, new file. A failure up to the rename therefore
 * leaves the current file under its own name.
 */
#include "wallet_link/identity_keys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "crypto/wipe_json.h"
#include "nostr/events.h"
#include "platform/held_files.h"
#include "shop_keys/shop_key.h"
#include "talk/talk_key.h"
#include "wallet/recovery_words.h"

namespace qs::wallet_link {

namespace {

// Tells the owner that nothing was changed, so it fits only failures up to and including the
// rename.
constexpr std::string_view kMoveAsideText = "옛 이야기 열쇠를 옆에 남기지 못했습니다. 그래서 아무것도 바꾸지 않았습니다: ";
constexpr std::string_view kSaveText = "이야기 열쇠를 저장하지 못했습니다: ";
// Stored inside the key file. Its promise that the 12 words bring the key back holds only for keys
// derived from them, so pass save_talk_key no other kind.
constexpr std::string_view kTalkKeyNote = "이야기 열쇠입니다. 12단어에서 나왔으므로 12단어만 있으면 되살릴 수 있습니다.";

std::optional<SecretKey> key_at(const wallet::FetchedWords& words, std::string_view path) {
  auto seed = wallet::bip39_seed_from_words(std::string_view(words.words), std::string_view(words.passphrase));
  if (!seed) return std::nullopt;
  return wallet::derive_key_at_path(*seed, path);
}

}  // namespace

std::variant<TalkKeyPair, wallet::WordsFetchError> derive_talk_keys() {
  auto fetched = wallet::fetch_my_words_timed();
  if (auto* kind = std::get_if<wallet::WordsFetchError>(&fetched)) return *kind;
  const auto& words = std::get<wallet::FetchedWords>(fetched);
  auto person = key_at(words, kPersonKeyPath);
  // Without a person key the whole call fails, while a missing legacy key still yields a pair.
  if (!person) return wallet::WordsFetchError::Other;
  TalkKeyPair pair{std::move(*person), std::nullopt};
  // Made from the label, words and passphrase directly, not through the BIP-39 seed and a path.
  pair.legacy = shop_keys::mnemonic_to_seed(kLegacyTalkLabel, std::string_view(words.words),
                                            std::string_view(words.passphrase));
  return pair;
}

Result<SecretKey> derive_artist_key() {
  auto fetched = wallet::fetch_my_words_timed();
  if (auto* kind = std::get_if<wallet::WordsFetchError>(&fetched)) return fail(wallet::seed_error_text(*kind));
  auto key = key_at(std::get<wallet::FetchedWords>(fetched), kArtistKeyPath);
  if (!key) return fail(wallet::seed_error_text(wallet::WordsFetchError::Other));
  return std::move(*key);
}

Result<std::string> xonly_hex(const SecretKey& key) {
  auto pair = nostr::keypair_from_secret(key);
  if (!pair) return std::move(pair).take_error();
  return hex_encode(std::string_view(reinterpret_cast<const char*>(pair->xonly.data()), pair->xonly.size()));
}

Result<std::string> save_talk_key(const SecretKey& key, std::string_view from, std::string_view path) {
  auto pubkey = xonly_hex(key);
  if (!pubkey) return pubkey;
  std::lock_guard lock(talk::talk_key_mutex());
  const std::filesystem::path file = talk::talk_key_file_path();
  const std::filesystem::path dir = file.parent_path();
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link under this name is moved aside.
  if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(std::string(kMoveAsideText) + os_error_text(errno));
    // At Unix time 1700000000 this gives "talkkey-old-1700000000.json"; a clock before 1970 gives
    // 0. A second save within the same second meets a taken name and stops before writing.
    const std::string aside = "talkkey-old-" + std::to_string(std::max<int64_t>(now_unix(), 0)) + ".json";
    const Status moved = rename_no_replace_at(fd, std::string(talk::kTalkKeyFileName), fd, aside);
    // The old key stays a secret whoever wrote its file.
    if (moved) (void)::fchmodat(fd, aside.c_str(), 0600, 0);
    ::close(fd);
    if (!moved) return fail(std::string(kMoveAsideText) + moved.message());
  }
  (void)ensure_owner_only_dir(dir);
  Json record = Json::object();
  record["sk"] = hex_encode(std::string_view(reinterpret_cast<const char*>(key.data()), 32));
  record["from"] = std::string(from);
  record["path"] = std::string(path);
  record["note"] = kTalkKeyNote;
  std::string text = json_write_pretty(record);
  wipe_json_value(record);
  const Status written = write_file_atomic(file, text, {.owner_only = true});
  // Wiped before the result is looked at, so a failed write clears the text too.
  secure_wipe(text);
  if (!written) return fail(std::string(kSaveText) + written.message());
  return pubkey;
}

}  // namespace qs::wallet_link
