/*
 * Keeps the owner's secret in one JSON file and turns it into the public identity shown elsewhere.
 * load_talk_key is the one function here that writes the file: under the mutex it reads, makes a
 * key if the file is missing, writes it, and returns what a second read finds. talk_me goes
 * through it and so may create the file, while talk_public_key and read_talk_key_file only read.
 * The readers share read_key_file_value and secret_of, and wipe the parsed JSON once the fields
 * they need are out.
 */
#include "talk/talk_key.h"

#include <unistd.h>

#include <cerrno>
#include <variant>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "crypto/ec.h"
#include "crypto/wipe_json.h"
#include "home/paths.h"
#include "nostr/events.h"
#include "wallet/recovery_words.h"
#include "wallet/words_fetch.h"

namespace qs::talk {

namespace {

constexpr std::string_view kSeedNote = "이야기 열쇠입니다. 12단어에서 나왔으므로 12단어만 있으면 되살릴 수 있습니다.";
constexpr std::string_view kRandomNote = "이야기 열쇠입니다. 무작위로 만들었으므로 이 파일이 유일한 사본입니다.";

// Three outcomes: missing is true when there is no file; missing false with no value means a file
// that could not be read or is not a JSON object; otherwise value holds the object. Keeping the
// first two apart matters, because load_talk_key makes a new key only for the first.
struct KeyFileText {
  bool missing = false;
  std::optional<Json> value;  // parsed object, when it reads
};

// The returned value still holds the secret as hex, so each caller has to pass it to
// wipe_json_value when done.
KeyFileText read_key_file_value() {
  return read_file(talk_key_file_path(), kSettingsMost)
      .match(
          [](std::string text) {
            KeyFileText out;
            if (!utf8_valid(text)) return out;
            auto parsed = json_parse(text);
            secure_wipe(text);
            if (!parsed) return out;
            if (parsed->is_object())
              out.value = std::move(*parsed);
            else
              wipe_json_value(*parsed);
            return out;
          },
          [] { return KeyFileText{.missing = true}; }, [](std::string) { return KeyFileText{}; });
}

// Gives nothing when `sk` is absent, not text, not hex, or no valid secp256k1 secret. The decoded
// bytes are wiped before the key is tested, so the refusing and the accepting exit both pass the
// wipe. The JSON argument is left for the caller to wipe.
std::optional<SecretKey> secret_of(const Json& file) {
  const auto sk = file.find("sk");
  if (sk == file.end() || !sk->is_string()) return std::nullopt;
  auto bytes = hex_decode(sk->get_ref<const std::string&>());
  if (!bytes) return std::nullopt;
  auto key = SecretKey::from(ByteView(*bytes));
  secure_wipe(bytes->data(), bytes->size());
  if (!key || !ec_seckey_valid(*key)) return std::nullopt;
  return key;
}

SecretKey random_talk_secret() {
  // A valid secret lies from 1 to the curve order minus 1. Random 32 bytes miss that range about
  // once in 2^128 draws, so in practice one round is enough.
  for (;;) {
    SecretKey s = random_secret<32>();
    if (ec_seckey_valid(s)) return s;
  }
}

// A key made now, with the origin and path the file records.
struct MadeKey {
  SecretKey sk;
  bool from_words = false;
};

Result<MadeKey> make_talk_key() {
  auto words = wallet::fetch_my_words_timed();
  if (auto* kind = std::get_if<wallet::WordsFetchError>(&words)) {
    // Only NotMnemonic leads to a random key. Any other fetch error is returned, since a random
    // key written during a passing failure would stay for good, even though the wallet may have
    // words.
    if (*kind != wallet::WordsFetchError::NotMnemonic) return fail(wallet::seed_error_text(*kind));
    return MadeKey{random_talk_secret(), false};
  }
  auto& mine = std::get<wallet::FetchedWords>(words);
  // The same words, passphrase and path give the same key again, which is what makes a "seed" file
  // recoverable.
  auto seed = wallet::bip39_seed_from_words(std::string_view(mine.words), std::string_view(mine.passphrase));
  if (!seed) return fail(wallet::seed_error_text(wallet::WordsFetchError::Other));
  auto key = wallet::derive_key_at_path(*seed, kTalkKeyPath);
  if (!key) return fail(wallet::seed_error_text(wallet::WordsFetchError::Other));
  return MadeKey{std::move(*key), true};
}

// For a random key both `from` and `path` are "random", so talk_me finds neither "seed" nor a path
// equal to kTalkKeyPath. The JSON tree is wiped here, but the returned text contains the secret
// and is the caller's to wipe.
std::string key_file_text(const MadeKey& made) {
  Json file = Json::object();
  file["sk"] = hex_encode(std::string_view(reinterpret_cast<const char*>(made.sk.data()), 32));
  file["from"] = made.from_words ? "seed" : "random";
  file["path"] = made.from_words ? std::string(kTalkKeyPath) : std::string("random");
  file["note"] = made.from_words ? kSeedNote : kRandomNote;
  std::string text = json_write_pretty(file);
  wipe_json_value(file);
  return text;
}

}  // namespace

std::filesystem::path talk_key_file_path() { return app_home_path(kTalkKeyFileName); }

// A plain std::mutex, not recursive: code that already holds it must not call load_talk_key, which
// locks it again.
std::mutex& talk_key_mutex() {
  static std::mutex m;
  return m;
}

Result<SecretKey> load_talk_key() {
  std::lock_guard lock(talk_key_mutex());
  KeyFileText file = read_key_file_value();
  // A file that exists without a usable key ends in an error instead of a new key, because a
  // damaged file may be the last trace of a random key that nothing else can bring back.
  if (!file.missing) {
    auto key = file.value ? secret_of(*file.value) : std::nullopt;
    if (file.value) wipe_json_value(*file.value);
    if (!key) return fail(std::string(kTalkKeyDamagedText));
    return std::move(*key);
  }
  auto made = make_talk_key();
  if (!made) return std::move(made).take_error();
  (void)ensure_owner_only_dir(app_home_dir());
  std::string text = key_file_text(*made);
  // Written whole, then placed only where no file exists: two processes
  // making their first key at once end with one file, and every caller reads
  // the key back from it.
  Status written = write_file_atomic(talk_key_file_path(), text, {.owner_only = true, .create_only = true});
  secure_wipe(text);
  // Another process made the file first: its key is the key.
  if (!written && written.error_kind() != ErrorKind::AlreadyExists)
    return fail("이야기 열쇠를 저장하지 못했습니다: " + written.message());
  KeyFileText back = read_key_file_value();
  auto key = back.value ? secret_of(*back.value) : std::nullopt;
  if (back.value) wipe_json_value(*back.value);
  if (!key) return fail(std::string(kTalkKeyDamagedText));
  return std::move(*key);
}

std::optional<TalkKeyFile> read_talk_key_file() {
  KeyFileText file = read_key_file_value();
  if (!file.value) return std::nullopt;
  auto key = secret_of(*file.value);
  std::optional<TalkKeyFile> out;
  if (key) {
    out.emplace();
    out->sk = std::move(*key);
    const auto from = file.value->find("from");
    out->from = from != file.value->end() && from->is_string() ? from->get<std::string>() : "random";
    const auto path = file.value->find("path");
    out->path = path != file.value->end() && path->is_string() ? path->get<std::string>() : "";
  }
  wipe_json_value(*file.value);
  return out;
}

BOOST_DESCRIBE_STRUCT(TalkCard, (), (pubkey, recoverable, path, same_as_wallet, why))
const RecordForm<TalkCard>& record_form(Tag<TalkCard>) {
  static const RecordForm<TalkCard> form = described_form<TalkCard>("TalkCard");
  return form;
}

BOOST_DESCRIBE_STRUCT(TalkPublicKey, (), (pubkey))
const RecordForm<TalkPublicKey>& record_form(Tag<TalkPublicKey>) {
  static const RecordForm<TalkPublicKey> form = described_form<TalkPublicKey>("TalkPublicKey");
  return form;
}

// A missing file, an unusable secret and a failed key pair all give the empty name; otherwise it
// is 32 bytes as 64 hex digits.
TalkPublicKey talk_public_key() {
  const auto file = read_talk_key_file();
  if (!file) return {};
  auto pair = nostr::keypair_from_secret(file->sk);
  if (!pair) return {};
  return {hex_encode(std::string_view(reinterpret_cast<const char*>(pair->xonly.data()), 32))};
}

Result<TalkCard> talk_me() {
  auto key = load_talk_key();
  if (!key) return std::move(key).take_error();
  // The file as it is now: it may have been replaced since the key was read.
  std::string from = "random";
  if (KeyFileText file = read_key_file_value(); file.value) {
    if (const auto f = file.value->find("from"); f != file.value->end() && f->is_string()) from = f->get<std::string>();
    wipe_json_value(*file.value);
  }
  const auto record = read_talk_key_file();
  auto pair = nostr::keypair_from_secret(*key);
  if (!pair) return std::move(pair).take_error();
  TalkCard card;
  card.pubkey = hex_encode(std::string_view(reinterpret_cast<const char*>(pair->xonly.data()), 32));
  // "seed" with kTalkKeyPath gives recoverable and same_as_wallet; "seed" with another path gives
  // recoverable alone, the older derivation; "random" with path "random" gives neither. The texts
  // below follow the same three cases.
  card.recoverable = from == "seed";
  card.path = record ? record->path : "";
  card.same_as_wallet = card.path == kTalkKeyPath;
  if (!card.recoverable)
    card.why = "이 이름은 무작위로 만들어졌습니다. 백업 파일이 유일한 사본입니다.";
  else if (card.same_as_wallet)
    card.why = "12단어만 있으면 이 이름을 되살릴 수 있습니다. 폰·웹 지갑과 같은 이름입니다.";
  else
    card.why = "12단어만 있으면 이 이름을 되살릴 수 있습니다. 다만 옛 방식이라 폰·웹 지갑에서는 다른 이름으로 보입니다.";
  return card;
}

}  // namespace qs::talk
