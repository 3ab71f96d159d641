#pragma once
// The checks of typed recovery words and of the extra passphrase, shared by
// the check and the start of a words restore.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "crypto/secure.h"

namespace qs::recovery {

// The three outcomes of a failed word check.
struct SeedWordsError {
  enum class Kind { count, unknown, checksum };
  Kind kind = Kind::count;
  std::size_t count = 0;                // kind count: the words found
  std::vector<std::size_t> positions;  // kind unknown: from 1, in order
};

// The owner's text of a word error.
std::string seed_words_error_text(const SeedWordsError& error);

// The words normalised (lower case, single spaces) or their error.
std::variant<SecretText, SeedWordsError> normalize_seed_words(std::string_view typed);

// The extra passphrase can go into the node's configuration unchanged: no
// NUL, line feed, carriage return or "#", no white space at either end. The
// empty passphrase passes.
bool passphrase_fits_conf(std::string_view passphrase);

}  // namespace qs::recovery
