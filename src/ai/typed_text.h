#pragma once
// The owner's text as the readers of a request take it: folded as the
// owner sees it, walked word by word with a cursor, and the word lists
// they match.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs::ai {

using Forms = std::vector<std::string_view>;

// Compatibility forms folded (NFKC: fullwidth letters, digits and marks as
// their plain forms), white space trimmed. Hangul letters that stand alone
// ("ㅂ", "ㅠ", in either width) stay as typed: folding would compose
// "ㅂㅗㄴㅐ" into "보내", a word the owner never sees. Nothing when ICU
// cannot fold.
std::optional<std::string> fold_as_typed(std::string_view text);
// The same with the white space at its ends kept: a piece of a text.
std::optional<std::string> fold_keeping_ends(std::string_view text);

// Every character is one the owner sees as written: no format character
// (direction overrides and isolates, joiners, U+FFF9, ...) nor anything
// else that shows as nothing, no control character, no line or paragraph
// break.
bool shows_what_it_holds(std::string_view text);

// A character that compatibility folding turns into a digit: "5²" would
// read as 52, "10⁴" as 104, "①" as 1. Fullwidth digits fold to the digits
// they show.
bool folds_into_digit(std::string_view text);

// The text under reading. A part that does not stand whole gives `at`
// back where it found it.
struct Cursor {
  std::string text;   // as written: an address keeps its case
  std::string lower;  // ASCII letters lowered, every byte in its place
  size_t at = 0;

  bool done() const { return at == text.size(); }
  char here() const { return done() ? '\0' : text[at]; }
  // One space or more.
  bool space();
  // The form here, each space in it standing for spaces or none.
  bool take(std::string_view form);
  // A whole word of the form: nothing of a word follows it.
  bool take_word(std::string_view form);
};

Cursor cursor_over(std::string text);

// From `at` to the end stands one face and nothing else: crying or
// pleading ("ㅠㅠ", "ㅜ") or smiling (":)", "^^"). A laugh ("ㅋㅋ") makes
// the request a joke, and a picture is no word: neither closes one.
bool face_ends(std::string_view text, size_t at);

// Where one word of the sentence ends: a space, the end, the closing mark,
// or the face that ends the message.
bool at_break(const Cursor& c);

// A Hangul syllable starts at `at`: its length in bytes, else 0.
size_t syllable_at(const Cursor& c, size_t at);
// The syllables in [from, to), up to the first that is none.
std::vector<std::string_view> syllables_of(const Cursor& c, size_t from, size_t to);

// A letter or a digit stands right before byte `at`.
bool letter_or_digit_before(std::string_view text, size_t at);
// The character at byte `at` is a letter or a digit.
bool letter_or_digit_at(std::string_view text, size_t at);

bool in_forms(std::string_view word, const Forms& forms);
bool starts_with_any(std::string_view word, const Forms& forms);
bool ends_with_any(std::string_view word, const Forms& forms);

}  // namespace qs::ai
