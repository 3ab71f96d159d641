/*
 * Folds typed text, walks it with a cursor and answers small questions about the characters at a
 * byte offset. Folding keeps lone Hangul letters out of NFKC. cursor_over builds a Cursor whose
 * `text` and `lower` share one offset, which space, take and take_word move; a failed match leaves
 * it in place, so a caller can try one form after another. The tests decode UTF-8 with ICU macros,
 * which give a negative value for ill-formed bytes.
 */
#include "ai/typed_text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "base/text.h"

namespace qs::ai {

// A namespace of its own: the module compiles its files together.
namespace typed_form {
namespace {

// Hangul letters standing alone, in the compatibility and the halfwidth
// blocks: folding maps them to the letters that join into syllables.
bool lone_hangul_letter(UChar32 c) { return (c >= 0x3131 && c <= 0x318E) || (c >= 0xFFA0 && c <= 0xFFDC); }

// Appends the NFKC form of one run. On an ICU error it returns false with `out` untouched by this
// run.
bool append_folded(const icu::Normalizer2& nfkc, std::string_view run, std::string& out) {
  if (run.empty()) return true;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString folded = nfkc.normalize(icu::UnicodeString::fromUTF8(run), status);
  if (U_FAILURE(status)) return false;
  folded.toUTF8String(out);
  return true;
}

const Forms kFaces = {":-)", ":)", "^^"};
const Forms kCryingLetters = {"ㅠ", "ㅜ"};

// The face's length in bytes at `at`, else 0.
size_t face_at(std::string_view text, size_t at) {
  const std::string_view rest = text.substr(at);
  for (std::string_view face : kFaces)
    if (rest.starts_with(face)) return face.size();
  // Counts a whole run of crying letters in any mix: "ㅠㅜㅠ" is three letters of three bytes, so 9.
  // A pass that finds none ends it.
  size_t n = 0;
  for (bool more = true; more;) {
    more = false;
    for (std::string_view letter : kCryingLetters)
      if (rest.substr(n).starts_with(letter)) {
        n += letter.size();
        more = true;
      }
  }
  return n;
}

}  // namespace
}  // namespace typed_form

std::optional<std::string> fold_as_typed(std::string_view text) {
  std::optional<std::string> folded = fold_keeping_ends(text);
  if (folded) *folded = std::string(trim_unicode_ws(*folded));
  return folded;
}

// Folds the stretches between lone Hangul letters one by one and copies those letters as they are.
// For "５ㅠ" the letter at byte 3 closes the run "５", which folds to "5"; ㅠ is appended unchanged
// and `run` moves to 6. Folding each run apart also keeps letters on either side from composing.
std::optional<std::string> fold_keeping_ends(std::string_view text) {
  using namespace typed_form;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || nfkc == nullptr) return std::nullopt;
  std::string out;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  size_t run = 0;  // where the text still to fold begins
  for (int32_t i = 0; i < n;) {
    const auto at = static_cast<size_t>(i);
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (!lone_hangul_letter(c)) continue;
    if (!append_folded(*nfkc, text.substr(run, at - run), out)) return std::nullopt;
    out.append(text.substr(at, static_cast<size_t>(i) - at));
    run = static_cast<size_t>(i);
  }
  if (!append_folded(*nfkc, text.substr(run), out)) return std::nullopt;
  return out;
}

bool shows_what_it_holds(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
    switch (u_charType(c)) {
      case U_FORMAT_CHAR:
      case U_CONTROL_CHAR:
      case U_LINE_SEPARATOR:
      case U_PARAGRAPH_SEPARATOR: return false;
      default: break;
    }
    // Catches what the categories above let through, such as the Hangul filler U+3164, which
    // counts as a letter but shows as nothing.
    if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return false;
  }
  return true;
}

bool folds_into_digit(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  // Without ICU the answer is yes, so a text that could not be checked is not reported as free of
  // such characters.
  if (U_FAILURE(status) || nfkc == nullptr) return true;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0x80 || (c >= 0xFF10 && c <= 0xFF19)) continue;
    icu::UnicodeString mapping;
    if (!nfkc->getDecomposition(c, mapping)) continue;
    for (int32_t k = 0; k < mapping.length(); ++k)
      if (mapping[k] >= u'0' && mapping[k] <= u'9') return true;
  }
  return false;
}

bool Cursor::space() {
  const size_t from = at;
  while (at < text.size() && text[at] == ' ') ++at;
  return at > from;
}

// Compares with `lower`, so a form must have its ASCII letters in lower case to match. The form "a
// b" takes "ab" as well as "a  b". `at` changes only once the whole form has matched.
bool Cursor::take(std::string_view form) {
  size_t i = at;
  for (const char f : form) {
    if (f == ' ') {
      while (i < lower.size() && lower[i] == ' ') ++i;
      continue;
    }
    if (i >= lower.size() || lower[i] != f) return false;
    ++i;
  }
  at = i;
  return true;
}

// at_break looks at the cursor, so take must move it first; for the form "go" on "gone" it stops
// before "n" and goes back.
bool Cursor::take_word(std::string_view form) {
  const size_t from = at;
  if (take(form) && at_break(*this)) return true;
  at = from;
  return false;
}

Cursor cursor_over(std::string text) {
  // Braced initializers run left to right, so `text` is copied before it is moved from.
  Cursor c{text, std::move(text)};
  // Lowering only A to Z keeps every byte offset the same in both strings.
  for (char& ch : c.lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return c;
}

bool face_ends(std::string_view text, size_t at) {
  const auto spaces = [&] {
    while (at < text.size() && text[at] == ' ') ++at;
  };
  spaces();
  const size_t n = typed_form::face_at(text, at);
  if (n == 0) return false;
  at += n;
  spaces();
  return at == text.size();
}

bool at_break(const Cursor& c) {
  // At the end here() gives a zero byte, which is none of the marks, so done() has to be asked as
  // well.
  return c.done() || std::string_view(" .!~?,").find(c.here()) != std::string_view::npos || face_ends(c.text, c.at);
}

size_t syllable_at(const Cursor& c, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(c.text.data());
  auto i = static_cast<int32_t>(at);
  UChar32 ch;
  U8_NEXT(p, i, static_cast<int32_t>(c.text.size()), ch);
  return ch >= 0xAC00 && ch <= 0xD7A3 ? static_cast<size_t>(i) - at : 0;
}

// The views point into c.text: they hold only while that cursor lives and its text stays
// unchanged.
std::vector<std::string_view> syllables_of(const Cursor& c, size_t from, size_t to) {
  std::vector<std::string_view> out;
  for (size_t at = from; at < to;) {
    const size_t n = syllable_at(c, at);
    if (n == 0) break;
    out.push_back(std::string_view(c.text).substr(at, n));
    at += n;
  }
  return out;
}

bool letter_or_digit_before(std::string_view text, size_t at) {
  if (at == 0) return false;
  // U8_PREV steps back to the start of the character that ends at `at`, which must not lie past
  // the end of the text.
  auto i = static_cast<int32_t>(at);
  UChar32 c;
  U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
  return c >= 0 && u_isalnum(c);
}

bool letter_or_digit_at(std::string_view text, size_t at) {
  if (at >= text.size()) return false;
  auto i = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  return c >= 0 && u_isalnum(c);
}

bool in_forms(std::string_view word, const Forms& forms) {
  return std::find(forms.begin(), forms.end(), word) != forms.end();
}

bool starts_with_any(std::string_view word, const Forms& forms) {
  return std::any_of(forms.begin(), forms.end(), [&](std::string_view f) { return word.starts_with(f); });
}

bool ends_with_any(std::string_view word, const Forms& forms) {
  return std::any_of(forms.begin(), forms.end(), [&](std::string_view f) { return word.ends_with(f); });
}

}  // namespace qs::ai
