#pragma once
// The node wallet's recovery words and passphrase, asked for with a time
// limit: the keys derived from the words (the signboard key, the talk key,
// the store key) all start here.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "crypto/secure.h"

namespace qs::wallet {

// Why the words could not be had.
enum class WordsFetchError : std::uint8_t {
  Unavailable,  // no connection to the node
  Locked,       // the wallet is locked (-13)
  NotMnemonic,  // the wallet was not made from recovery words (-4)
  Other,        // anything else: another error, a reply of another form, the time limit
};

// Both are secrets: SecretText wipes itself when it goes.
struct FetchedWords {
  SecretText words;
  SecretText passphrase;
};

using WordsFetch = std::variant<FetchedWords, WordsFetchError>;

// "getmywords", waited for at most 25 s; an abandoned answer is wiped when it
// arrives. A reply needs a "word_list" text of at least 12 words.
WordsFetch fetch_my_words_timed();

// The owner's message of a failed fetch: "[SEED_<KIND>] " and its sentence.
std::string seed_error_text(WordsFetchError kind);

// Test hook: a shorter limit; zero restores 25 s.
void set_words_fetch_limit_for_tests(std::chrono::milliseconds limit);

}  // namespace qs::wallet
