#pragma once
// The keys the recovery words give the owner's names: the person key (the
// name the phone and web wallets show), the legacy talk key of earlier
// versions and the artist key; and the one writer that replaces the talk key
// file, keeping every earlier file beside it.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "crypto/secure.h"
#include "wallet/words_fetch.h"

namespace qs::wallet_link {

inline constexpr std::string_view kPersonKeyPath = "m/44'/175'/7'/0/0";
inline constexpr std::string_view kArtistKeyPath = "m/44'/175'/7'/2'/0'";
inline constexpr std::string_view kLegacyTalkLabel = "QUORN-DOROD-TALKKEY-v1";

struct TalkKeyPair {
  SecretKey person;
  std::optional<SecretKey> legacy;  // absent when the labelled digest is no valid key
};

// Asks the node for the words each time and drops them; nothing is cached.
std::variant<TalkKeyPair, wallet::WordsFetchError> derive_talk_keys();

// The key at m/44'/175'/7'/2'/0' of the words, or the failure's words text.
Result<SecretKey> derive_artist_key();

// The BIP-340 x-only public key as 64 lower-case hex digits, or the key
// pair's failure text.
Result<std::string> xonly_hex(const SecretKey& key);

// Replaces "talkkey.json": an existing file is first renamed, never over
// another file, to "talkkey-old-<unix secs>.json"; then the new file is
// written owner-only by the atomic writer. The new public key.
Result<std::string> save_talk_key(const SecretKey& key, std::string_view from, std::string_view path);

}  // namespace qs::wallet_link
