/*
 * Looks after the shop's signing key in one file: loads it, creates it on first use, moves it over
 * to the recovery words and reports where it came from. A first key is derived from the wallet's
 * words, or drawn at random when the fetch answers NotMnemonic; other fetch errors are returned
 * and no key is written. Creation and the switch share a mutex and place the file without
 * replacing one that exists. The text and JSON forms of the secret are wiped after use.
 */
#include "shop_keys/shop_key.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "crypto/ec.h"
#include "crypto/hash.h"
#include "crypto/wipe_json.h"
#include "home/paths.h"
#include "nostr/events.h"
#include "platform/held_files.h"
#include "wallet/recovery_words.h"
#include "wallet/words_fetch.h"

namespace qs::shop_keys {

namespace {

constexpr std::string_view kBrokenText = "가게 열쇠 파일이 깨졌습니다. 백업에서 shopkey.json 을 되살려 주세요.";
constexpr std::string_view kKeySaveFailedText = "가게 열쇠를 저장하지 못했습니다: ";
constexpr std::string_view kMoveAsideFailedText = "가게 열쇠의 옛 파일을 옮겨 두지 못해 열쇠를 바꾸지 않았습니다: ";
constexpr std::string_view kNoRandomText = "안전한 무작위 값을 얻지 못해 가게 열쇠를 만들지 못했습니다: ";
constexpr std::string_view kSeedNote = "가게 간판 열쇠입니다. 12단어에서 나왔으므로 12단어만 있으면 되살릴 수 있습니다.";
constexpr std::string_view kRandomNote =
    "가게 간판 열쇠입니다. 무작위로 만들었으므로 이 파일이 유일한 사본입니다 — 백업을 잃으면 간판을 못 고칩니다.";
constexpr std::string_view kSeedWhy = "12단어만 있으면 이 열쇠를 되살릴 수 있습니다.";
constexpr std::string_view kRandomWhy =
    "이 열쇠는 무작위로 만들어졌습니다. 백업 파일이 유일한 사본입니다 — 잃으면 간판을 못 고칩니다.";

// Covers the missing-file branch and the switch, so one process never
// writes two keys; other processes are kept out by the no-replace rename.
std::mutex& shopkey_mutex() {
  static std::mutex mu;
  return mu;
}

fs::path shopkey_path() { return app_home_dir() / "shopkey.json"; }

// Takes the text by value so it can wipe its own copy. Broken JSON, a missing "sk", bad hex and an
// invalid key all end in the same message and never in a new key, because a new key would give the
// shop another public identity.
Result<SecretKey> key_from_text(std::string text) {
  auto parsed = json_parse(text);
  secure_wipe(text);
  if (!parsed) return fail(std::string(kBrokenText));
  Json doc = std::move(*parsed);
  std::optional<SecretKey> key;
  if (doc.is_object()) {
    if (const auto sk = doc.find("sk"); sk != doc.end() && sk->is_string()) {
      if (auto bytes = hex_decode(sk->get_ref<const std::string&>())) {
        // The length is tested first because the fixed view covers 32 bytes: 62 hex digits decode
        // to 31 bytes and stop here.
        if (bytes->size() == 32 && ec_seckey_valid(FixedView<32>(bytes->data(), 32))) key = SecretKey::from(*bytes);
        secure_wipe(*bytes);
      }
    }
  }
  // Placed before both returns, so the parsed secret is wiped on failure as well as on success.
  wipe_json_value(doc);
  if (!key) return fail(std::string(kBrokenText));
  return std::move(*key);
}

// The whole file's text; the caller wipes it.
std::string shopkey_file_text(const SecretKey& key, bool from_seed) {
  Json doc = Json::object();
  doc["sk"] = hex_encode(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  // shopkey_origin reads this word back to tell whether the recovery words can restore the key.
  doc["from"] = from_seed ? "seed" : "random";
  doc["note"] = std::string(from_seed ? kSeedNote : kRandomNote);
  std::string text = json_write_pretty(doc);
  wipe_json_value(doc);
  return text;
}

// Turns fetched words into the key. A fetch error keeps its own text, while too few words or a
// digest that is no valid key end in the general one.
Result<SecretKey> derive_or_error(wallet::WordsFetch fetched) {
  if (auto* kind = std::get_if<wallet::WordsFetchError>(&fetched)) return fail(wallet::seed_error_text(*kind));
  auto& words = std::get<wallet::FetchedWords>(fetched);
  auto key = mnemonic_to_seed(kShopKeyLabel, words.words, words.passphrase);
  if (!key) return fail(wallet::seed_error_text(wallet::WordsFetchError::Other));
  return std::move(*key);
}

Result<SecretKey> random_shopkey() {
  // Draws again when the bytes are not a valid key, which is so rare that one round is practically
  // always enough.
  for (;;) {
    SecretKey key;
    const ssize_t got = getrandom(key.data(), key.size(), 0);
    // A short read sets no errno, so EIO stands in for it in the message.
    if (got != static_cast<ssize_t>(key.size()))
      return fail(std::string(kNoRandomText) + os_error_text(got < 0 ? errno : EIO));
    if (ec_seckey_valid(key)) return key;
  }
}

// Opens the data home for the renames below.
Result<int> open_folder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  return fd;
}

// Closes the folder on every way out of the switch, including the early return after a failed
// rename.
struct FolderFd {
  int fd = -1;
  ~FolderFd() {
    if (fd >= 0) ::close(fd);
  }
};

// Puts a first key in place: written whole under a staging name, then
// renamed without replacing. A file that appeared meanwhile wins; its key
// is the one returned.
Result<SecretKey> put_first_key(SecretKey key, bool from_seed) {
  const fs::path path = shopkey_path();
  const fs::path dir = path.parent_path();
  (void)ensure_owner_only_dir(dir);
  std::string text = shopkey_file_text(key, from_seed);
  const Status placed = write_file_atomic(path, text, {.owner_only = true, .create_only = true});
  secure_wipe(text);
  if (placed) return key;
  // Another process placed its key after this one had looked. Returning the key made here would
  // sign with one that is not on disk, so the stored key is read and returned instead.
  if (placed.error_kind() == ErrorKind::AlreadyExists) {
    return read_file(path, kSettingsMost)
        .match([](std::string text) { return key_from_text(std::move(text)); },
               []() -> Result<SecretKey> { return fail(std::string(kBrokenText)); },
               [](std::string) -> Result<SecretKey> { return fail(std::string(kBrokenText)); });
  }
  return fail(std::string(kKeySaveFailedText) + placed.message());
}

std::string pubkey_text(const SecretKey& key) {
  auto pair = nostr::keypair_from_secret(key);
  if (!pair) return {};
  return hex_encode(std::string_view(reinterpret_cast<const char*>(pair->xonly.data()), pair->xonly.size()));
}

}  // namespace

// The key is the SHA-256 digest of label, zero byte, normalised words, zero byte and passphrase.
// The same inputs give the same key every time, so a change to the label, the order or the
// separators would make keys already in use impossible to derive again.
std::optional<SecretKey> mnemonic_to_seed(std::string_view label, std::string_view words,
                                          std::string_view passphrase) {
  const wallet::NormalWords normal = wallet::normal_recovery_words(words);
  if (normal.count < 12) return std::nullopt;
  const uint8_t zero = 0;
  Sha256Stream h;
  h.update(bytes_of(label));
  // The zero byte marks where a part ends; without it "ab" followed by "c" would hash the same as
  // "a" followed by "bc".
  h.update(ByteView(&zero, 1));
  h.update(bytes_of(std::string_view(normal.text.data(), normal.text.size())));
  h.update(ByteView(&zero, 1));
  h.update(bytes_of(passphrase));
  Hash256 digest = h.finish();
  std::optional<SecretKey> out;
  if (ec_seckey_valid(digest)) out = SecretKey(digest);
  secure_wipe(digest.data(), digest.size());
  return out;
}

Result<SecretKey> load_or_create_shopkey() {
  const fs::path path = shopkey_path();
  // The key on disk, or nothing when there is none yet.
  using Kept = std::optional<Result<SecretKey>>;
  // A file that is there but cannot be read or parsed comes back as a kept failure, not as
  // nothing, so creation does not go ahead over it.
  auto kept = [&] {
    return read_file(path, kSettingsMost)
        .match([](std::string text) { return Kept(key_from_text(std::move(text))); }, [] { return Kept(); },
               [](std::string) { return Kept(fail(std::string(kBrokenText))); });
  };
  // The usual case, a key already on disk, returns here without taking the lock.
  if (Kept there = kept()) return std::move(*there);
  std::lock_guard lock(shopkey_mutex());
  // Looked at again under the lock, since another thread may have written the key while this one
  // waited.
  if (Kept there = kept()) return std::move(*there);
  wallet::WordsFetch fetched = wallet::fetch_my_words_timed();
  // Only this one error leads to a random key. After a passing failure of another kind, a random
  // key would stay in the file for good and the words could not restore it.
  if (const auto* kind = std::get_if<wallet::WordsFetchError>(&fetched); kind && *kind == wallet::WordsFetchError::NotMnemonic) {
    auto key = random_shopkey();
    if (!key) return std::move(key).take_error();
    return put_first_key(std::move(*key), false);
  }
  auto key = derive_or_error(std::move(fetched));
  if (!key) return std::move(key).take_error();
  return put_first_key(std::move(*key), true);
}

Result<std::string> switch_shopkey_to_seed() {
  std::lock_guard lock(shopkey_mutex());
  // The new key is derived before the old file is touched, so a failure here leaves the current
  // key in place.
  auto key = derive_or_error(wallet::fetch_my_words_timed());
  if (!key) return std::move(key).take_error();
  const fs::path path = shopkey_path();
  const fs::path dir = path.parent_path();
  std::error_code ec;
  // symlink_status looks at the name itself, so even a link to a missing target counts as present
  // and is moved aside.
  if (fs::exists(fs::symlink_status(path, ec))) {
    auto fd = open_folder(dir);
    if (!fd) return fail(std::string(kMoveAsideFailedText) + fd.message());
    FolderFd folder{*fd};
    // The old key is renamed, not deleted, because a random key may have no other copy. At Unix
    // time 5000 the name is "shopkey-old-5000.json"; if that name is taken, the rename fails and
    // the older copy survives.
    const std::string aside = "shopkey-old-" + std::to_string(std::max<std::int64_t>(now_unix(), 0)) + ".json";
    if (Status moved = rename_no_replace_at(folder.fd, "shopkey.json", folder.fd, aside); !moved)
      return fail(std::string(kMoveAsideFailedText) + moved.message());
  }
  (void)ensure_owner_only_dir(dir);
  std::string text = shopkey_file_text(*key, true);
  // The name was free or has just been freed; create_only still refuses when another process has
  // put a file there since.
  Status written = write_file_atomic(path, text, {.owner_only = true, .create_only = true});
  secure_wipe(text);
  if (!written) return fail(std::string(kKeySaveFailedText) + written.message());
  return pubkey_text(*key);
}

// Creates the key on first use, so asking for the public key can write the file or fail with the
// wallet's error text.
Result<std::string> shop_pubkey() {
  auto key = load_or_create_shopkey();
  if (!key) return std::move(key).take_error();
  auto pair = nostr::keypair_from_secret(*key);
  if (!pair) return std::move(pair).take_error();
  return hex_encode(std::string_view(reinterpret_cast<const char*>(pair->xonly.data()), pair->xonly.size()));
}

const RecordForm<ShopKeyOrigin>& record_form(Tag<ShopKeyOrigin>) {
  static const RecordForm<ShopKeyOrigin> form{"ShopKeyOrigin",
                                              {{"exists", &ShopKeyOrigin::exists},
                                               {"from", &ShopKeyOrigin::from, omit_absent},
                                               {"recoverable", &ShopKeyOrigin::recoverable, omit_absent},
                                               {"why", &ShopKeyOrigin::why, omit_absent}}};
  return form;
}

// Only reads: unlike shop_pubkey it never creates a key.
ShopKeyOrigin shopkey_origin() {
  // A key that is missing or could not be read has no origin to show.
  using Text = std::optional<std::string>;
  Text text = read_file(shopkey_path(), kSettingsMost)
                  .match([](std::string bytes) { return Text(std::move(bytes)); }, [] { return Text(); },
                         [](std::string) { return Text(); });
  if (!text) return {};
  auto parsed = json_parse(*text);
  secure_wipe(*text);
  // The cautious default: a file that does not parse or names no origin is reported as random, so
  // the owner is told that the backup is the only copy.
  std::string from = "random";
  if (parsed) {
    if (parsed->is_object())
      if (const auto f = parsed->find("from"); f != parsed->end() && f->is_string()) from = f->get<std::string>();
    wipe_json_value(*parsed);
  }
  // Only the exact word "seed" counts as recoverable; another text is passed on in `from` but gets
  // the warning for random keys.
  const bool seed = from == "seed";
  return {.exists = true,
          .from = from,
          .recoverable = seed,
          .why = std::string(seed ? kSeedWhy : kRandomWhy)};
}

}  // namespace qs::shop_keys
