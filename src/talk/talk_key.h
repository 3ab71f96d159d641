#pragma once
// The owner's talk key: one secp256k1 key whose x-only public key is the
// owner's name in the talk rooms, kept in "talkkey.json" in the data
// folder. Made once, from the node wallet's recovery words when it has
// them, else at random; never made again while the file exists.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/record.h"
#include "base/result.h"
#include "crypto/secure.h"

namespace qs::talk {

inline constexpr std::string_view kTalkKeyFileName = "talkkey.json";
inline constexpr std::string_view kTalkKeyPath = "m/44'/175'/7'/0/0";
inline constexpr std::string_view kTalkKeyDamagedText =
    "이야기 열쇠 파일이 깨졌습니다. 백업에서 talkkey.json 을 되살려 주세요.";

std::filesystem::path talk_key_file_path();

// Held around every load-or-create and every replacement of the file, so
// that a key handed out is the key the file holds.
std::mutex& talk_key_mutex();

// The secret key of the file, or made and written first when there is no
// file. A file that exists but cannot be read, parsed or used gives the
// damaged-file text and is left untouched. Blocks on the node (at most the
// words fetch's limit) only when the file is missing.
Result<SecretKey> load_talk_key();

// The file as the identity readers see it: nothing when it is missing or
// its `sk` is unusable; `from` "random" when missing or no text, `path`
// empty when missing or no text.
struct TalkKeyFile {
  SecretKey sk;
  std::string from;
  std::string path;
};
std::optional<TalkKeyFile> read_talk_key_file();

// Who the owner is in the rooms: the public key, whether the words bring
// it back and whether it is the name the phone and web wallets use.
struct TalkCard {
  std::string pubkey;
  bool recoverable = false;
  std::string path;
  bool same_as_wallet = false;
  std::string why;
};
const RecordForm<TalkCard>& record_form(Tag<TalkCard>);
Result<TalkCard> talk_me();

// The owner's public name alone, for the pages that read the shop's rooms
// (GET /api/talk-key): empty while there is no usable talk key file, as the
// read makes none and never asks the node.
struct TalkPublicKey {
  std::string pubkey;
};
const RecordForm<TalkPublicKey>& record_form(Tag<TalkPublicKey>);
TalkPublicKey talk_public_key();

}  // namespace qs::talk
