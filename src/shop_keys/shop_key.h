#pragma once
// The signboard key: the shop's secp256k1 key for its public signed events,
// kept in "shopkey.json" of the data home. Made on first use from the node
// wallet's recovery words (so the 12 words alone rebuild it), or at random
// for a wallet not made from words.
#include <optional>
#include <string>
#include <string_view>

#include "base/record.h"
#include "base/result.h"
#include "crypto/secure.h"

namespace qs::shop_keys {

inline constexpr std::string_view kShopKeyLabel = "QUORN-DOROD-SHOPKEY-v1";

// The labelled key of some recovery words: SHA-256 of label, 0, the words
// normalised (white-space runs to one space, full lower case), 0, the
// passphrase exactly as given. Nothing for fewer than 12 words or a digest
// that is no valid secret key.
std::optional<SecretKey> mnemonic_to_seed(std::string_view label, std::string_view words,
                                          std::string_view passphrase);

// The shop key, made and saved on first use. Concurrent first uses, threads
// or processes, all get the one key that was put in place first.
Result<SecretKey> load_or_create_shopkey();

// Replaces the key by the words-derived one; the old file is moved aside as
// "shopkey-old-<unix>.json" (never over an existing file). The new public key.
Result<std::string> switch_shopkey_to_seed();

// The x-only public key of the shop key, 64 lower-case hex digits.
Result<std::string> shop_pubkey();

// Where the key came from; {"exists": false} alone when there is no file.
struct ShopKeyOrigin {
  bool exists = false;
  std::optional<std::string> from;
  std::optional<bool> recoverable;
  std::optional<std::string> why;
};
const RecordForm<ShopKeyOrigin>& record_form(Tag<ShopKeyOrigin>);
ShopKeyOrigin shopkey_origin();

}  // namespace qs::shop_keys
