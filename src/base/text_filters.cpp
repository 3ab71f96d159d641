/*
 * Tests, drops, replaces or cuts text one character at a time. next_scalar does the decoding for
 * all the walks and moves the index on by at least one byte, so each loop ends. On top of it,
 * filter_chars keeps or drops a character, map_chars can also replace it, and the yes-or-no tests
 * stop at the first hit. Kept characters are copied as their original bytes, so a broken byte that
 * passes stays as it was and does not turn into U+FFFD.
 */
#include "base/text_filters.h"

#include <unicode/uchar.h>

#include <optional>

namespace qs {

namespace {

// One character from position i: its value and the byte length; a byte
// that does not start a well-formed sequence counts as one character of
// its own (U+FFFD).
char32_t next_scalar(std::string_view s, size_t& i) {
  // The caller must hold i < s.size().
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t len = 1;
  char32_t c = 0xFFFD;
  if (b0 < 0x80) {
    c = b0;
  } else if (b0 >= 0xC2 && b0 < 0xE0) {
    len = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 < 0xF0) {
    len = 3;
    c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 < 0xF5) {
    len = 4;
    c = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  // A sequence cut off by the end gives up its first byte only; the bytes after it are read on
  // their own.
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Steps over the lead byte alone, so the byte that broke the sequence is still seen: C3 41
      // reads as U+FFFD, then "A".
      ++i;
      return 0xFFFD;
    }
    // C3 A9: 3 << 6 | 0x29 = 0xE9.
    c = (c << 6) | (b & 0x3F);
  }
  i += len;
  return c;
}

template <class Keep>
std::string filter_chars(std::string_view s, size_t limit, Keep keep) {
  std::string out;
  size_t kept = 0;
  // Only kept characters use up the limit, and the walk stops as soon as it is reached.
  for (size_t i = 0; i < s.size() && kept < limit;) {
    const size_t start = i;
    if (keep(next_scalar(s, i))) {
      out.append(s.substr(start, i - start));
      ++kept;
    }
  }
  return out;
}

constexpr size_t kNoLimit = static_cast<size_t>(-1);

// Each character kept (an empty answer), dropped ("") or replaced.
template <class Map>
std::string map_chars(std::string_view s, size_t limit, Map map) {
  std::string out;
  size_t seen = 0;
  // Counts each character read, dropped ones too, unlike filter_chars. file_name_part, the one
  // caller with a real limit, drops none.
  for (size_t i = 0; i < s.size() && seen < limit; ++seen) {
    const size_t start = i;
    const std::optional<std::string_view> put = map(next_scalar(s, i));
    if (put)
      out.append(*put);
    else
      out.append(s.substr(start, i - start));
  }
  return out;
}

bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_control_char(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool has_control_char(std::string_view s) {
  for (size_t i = 0; i < s.size();)
    if (is_control_char(next_scalar(s, i))) return true;
  return false;
}

std::string clean_text_limit(std::string_view s, size_t n) {
  // "a", tab, "b" with n = 2 gives "ab": the tab takes no place.
  return filter_chars(s, n, [](char32_t c) { return !is_control_char(c); });
}

std::string digits_only(std::string_view s) {
  // Digits of other scripts, such as U+0661, are dropped too.
  return filter_chars(s, kNoLimit, [](char32_t c) { return c >= '0' && c <= '9'; });
}

namespace {

// Shared by strip_invisible_marks and has_invisible_mark, so that the two agree on the set.
bool is_invisible_mark(char32_t c) {
  const bool invisible = c == 0x061C || c == 0x200B || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
                         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
  return is_control_char(c) || invisible;
}

}  // namespace

std::string strip_invisible_marks(std::string_view s) {
  return filter_chars(s, kNoLimit, [](char32_t c) { return !is_invisible_mark(c); });
}

bool has_invisible_mark(std::string_view s) {
  for (size_t i = 0; i < s.size();)
    if (is_invisible_mark(next_scalar(s, i))) return true;
  return false;
}

bool has_hidden_char(std::string_view s) {
  // The last character that was neither a selector nor a skin tone. In U+2764 U+FE0F U+200D it is
  // still U+2764 at the joiner, which therefore passes. Zero at the start makes a leading joiner
  // hidden, and a second joiner in a row finds the first one here and is hidden as well.
  char32_t before = 0;
  for (size_t i = 0; i < s.size();) {
    const char32_t c = next_scalar(s, i);
    const auto u = static_cast<UChar32>(c);
    // Tested first, so the emoji exception below cannot let these through.
    if (is_control_char(c) || u_hasBinaryProperty(u, UCHAR_BIDI_CONTROL)) return true;
    const bool emoji_part =
        u_hasBinaryProperty(u, UCHAR_VARIATION_SELECTOR) ||
        (c == 0x200D && u_hasBinaryProperty(static_cast<UChar32>(before), UCHAR_EXTENDED_PICTOGRAPHIC));
    // By class, not by a list: every format character (U+FFF9, U+13430,
    // ...) and the line and paragraph separators.
    const int8_t type = u_charType(u);
    const bool hidden_class = type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
    if ((hidden_class || u_hasBinaryProperty(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) && !emoji_part) return true;
    // A selector or skin tone between the pictograph and its joiner.
    if (!u_hasBinaryProperty(u, UCHAR_VARIATION_SELECTOR) && !u_hasBinaryProperty(u, UCHAR_EMOJI_MODIFIER)) before = c;
  }
  return false;
}

std::string strip_invisible_chars(std::string_view s) {
  return map_chars(s, kNoLimit, [](char32_t c) -> std::optional<std::string_view> {
    // Must come before the control test, which would drop these and join the words around them.
    // Each gives its own space, so CR LF becomes two.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return " ";
    if (is_control_char(c) || c == 0x200B || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF)
      return "";
    return std::nullopt;
  });
}

std::string take_until_space_or_bar(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    const char32_t c = next_scalar(s, i);
    // The stopping character is left out, so text that begins with one gives an empty result.
    if (c == '|' || unicode_space(c)) return std::string(s.substr(0, start));
  }
  return std::string(s);
}

std::string file_name_part(std::string_view s, size_t n) {
  return map_chars(s, n, [](char32_t c) -> std::optional<std::string_view> {
    const int8_t type = u_charType(static_cast<UChar32>(c));
    const bool numeric = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    // The dot is not kept: "a.b" becomes "a_b". A broken byte reads as U+FFFD, a symbol, and
    // becomes "_" too.
    if (c == '-' || numeric || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return std::nullopt;
    return "_";
  });
}

std::string code_from_bytes(std::span<const uint8_t> bytes, size_t n) {
  std::string out;
  // Byte 33 gives 33 % 31 = 2, the character "4". Fewer than n bytes give a shorter code.
  for (size_t i = 0; i < bytes.size() && i < n; ++i) out.push_back(kCodeAlphabet[bytes[i] % kCodeAlphabet.size()]);
  return out;
}

}  // namespace qs
