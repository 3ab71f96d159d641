#pragma once
// The node wallet's recovery words through "getmywords", for the keys that
// are derived from them (the talk key and others): the four kinds of
// failure the callers tell apart, and their texts.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "crypto/secure.h"

namespace qs::wallet {

enum class WordsError {
  Unavailable,  // the node could not be reached
  Locked,       // the wallet is encrypted and locked
  NotMnemonic,  // the wallet was not made from recovery words
  Other,        // anything else, an unusable reply and the time limit
};

// The words (single spaces between them) and the passphrase; both wiped
// when dropped.
struct MyWords {
  SecretText words;
  SecretText passphrase;
};

// The kind of a failed "getmywords" call from the node's error code (when
// the node answered with one) and the failure text.
WordsError classify_words_error(std::optional<std::int64_t> code, std::string_view message);

// "[SEED_<code>] <sentence>" of a kind.
std::string seed_error_text(WordsError kind);

// Asks the node once, waiting at most 25 seconds (a node that never answers
// gives Other). The reply is wiped once read; it never reaches a log.
std::variant<MyWords, WordsError> fetch_my_words();

// Test hook: another time limit; zero restores 25 seconds.
void set_words_fetch_limit_for_tests(std::chrono::milliseconds limit);

}  // namespace qs::wallet
