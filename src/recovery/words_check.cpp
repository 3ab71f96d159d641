/*
 * Checks typed recovery words, words the refusal for the owner, and tests whether a passphrase
 * fits a conf line. The error's kind set by normalize_seed_words decides which field
 * seed_words_error_text reads.
 */
#include "recovery/words_check.h"

#include "base/text.h"
#include "wallet/recovery_words.h"

namespace qs::recovery {

std::string seed_words_error_text(const SeedWordsError& error) {
  switch (error.kind) {
    case SeedWordsError::Kind::count:
      return "복구 단어는 12개(또는 24개)여야 합니다. 지금 " + std::to_string(error.count) + "개입니다.";
    case SeedWordsError::Kind::unknown: {
      std::string at;
      // Positions 3 and 7 become "3·7" in front of the text.
      for (const std::size_t p : error.positions) {
        if (!at.empty()) at += "·";
        at += std::to_string(p);
      }
      return at + "번째 단어가 복구 단어 목록에 없습니다. 철자를 확인해 주세요.";
    }
    case SeedWordsError::Kind::checksum:
      break;
  }
  return "단어 하나가 틀렸거나 순서가 바뀌었습니다. 어느 것인지는 계산으로 알 수 없습니다 — 종이에서 흐린 글자, "
         "비슷한 단어를 봐 주세요.";
}

std::variant<SecretText, SeedWordsError> normalize_seed_words(std::string_view typed) {
  wallet::WordsCheck check = wallet::check_recovery_words(typed);
  if (auto* ok = std::get_if<wallet::WordsAccepted>(&check)) {
    SecretText normal(ok->normal.begin(), ok->normal.end());
    // Wipes the checker's plain copy, which must come after the secret copy is made from it.
    secure_wipe(ok->normal);
    return normal;
  }
  SeedWordsError error;
  if (auto* count = std::get_if<wallet::WordsWrongCount>(&check)) {
    error.kind = SeedWordsError::Kind::count;
    error.count = count->count;
  } else if (auto* unknown = std::get_if<wallet::WordsUnknown>(&check)) {
    error.kind = SeedWordsError::Kind::unknown;
    error.positions = unknown->positions;
  } else {
    error.kind = SeedWordsError::Kind::checksum;
  }
  return error;
}

// Refuses characters that would end or cut the line, and whitespace at either end, found by
// trimming changing the size. Inner spaces and an empty passphrase pass.
bool passphrase_fits_conf(std::string_view passphrase) {
  for (const char c : passphrase)
    if (c == '\0' || c == '\n' || c == '\r' || c == '#') return false;
  return trim_unicode_ws(passphrase).size() == passphrase.size();
}

}  // namespace qs::recovery
