#pragma once
// Character filters for what people and peers type: each walks the text
// once by Unicode scalar value and builds a new text. Limits count
// characters kept, never bytes or characters examined. Control characters
// are U+0000-U+001F and U+007F-U+009F.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qs {

bool is_control_char(char32_t c);
// True when the text holds a control character.
bool has_control_char(std::string_view s);

// The first n characters that are not control characters.
std::string clean_text_limit(std::string_view s, size_t n);
// The ASCII digits 0-9 alone, in order.
std::string digits_only(std::string_view s);
// Without control characters and the invisible direction and zero-width
// marks U+061C, U+200B, U+200E, U+200F, U+2028-U+202E, U+2066-U+2069 and
// U+FEFF. (Another set than the one messages are screened with.)
std::string strip_invisible_marks(std::string_view s);
// True when the text holds one of the characters strip_invisible_marks drops.
bool has_invisible_mark(std::string_view s);
// True when the text holds a control character, a direction control
// (Bidi_Control: U+202E and the like), a format character (class Cf:
// U+FFF9, U+13430, ...), a line or paragraph separator (Zl, Zp) or a
// character that shows as nothing (Default_Ignorable_Code_Point: zero
// widths, fillers, tags), save a variation selector and a zero width
// joiner after a pictograph, which make up emoji.
bool has_hidden_char(std::string_view s);

// What a model's answer may carry into one line: U+0009-U+000D and U+0085
// become a space; other controls, U+200B, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069 and U+FEFF are dropped; U+00A0 stays.
std::string strip_invisible_chars(std::string_view s);
// Up to the first Unicode white space or "|".
std::string take_until_space_or_bar(std::string_view s);
// The first n characters; letters and digits of any script and "-" kept,
// everything else "_".
std::string file_name_part(std::string_view s, size_t n);

// Codes people read out and type: digits 2-9 and the capitals without I,
// L and O.
inline constexpr std::string_view kCodeAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
// One code character per byte (byte mod 31), for the first n bytes.
std::string code_from_bytes(std::span<const uint8_t> bytes, size_t n);

}  // namespace qs
