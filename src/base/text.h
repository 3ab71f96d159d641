#pragma once
// Text helpers: UTF-8, case mapping, hex, Base64, percent-encoding.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qs {

bool utf8_valid(std::string_view s);
// Number of Unicode scalar values; an ill-formed sequence counts as one.
size_t utf8_length(std::string_view s);
// The first n characters (never cuts inside a character).
std::string_view utf8_prefix(std::string_view s, size_t n);
// Strips Unicode White_Space at both ends.
std::string_view trim_unicode_ws(std::string_view s);
// True unless the text holds a letter, a digit or a symbol (classes L, N,
// S) that shows: white space, punctuation, combining marks (U+0301),
// format characters (U+FFF9, U+13430), the blank braille pattern U+2800 and
// what shows as nothing (Default_Ignorable_Code_Point: U+200B, the Hangul
// fillers U+3164, U+115F and U+1160, ...) are blank.
bool blank_to_the_eye(std::string_view s);
// Full Unicode case mapping (ICU, root locale).
std::string to_lower_unicode(std::string_view s);
std::string to_upper_unicode(std::string_view s);
// ASCII-only helpers.
std::string to_lower_ascii(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

std::string hex_encode(std::string_view bytes);  // lower case
std::string hex_encode(const std::vector<uint8_t>& bytes);
std::optional<std::vector<uint8_t>> hex_decode(std::string_view hex);  // either case
// A fixed-length field: exactly 64 (48) lower-case hex digits; any other
// form fails with the caller's `error`, unchanged.
Result<std::array<uint8_t, 32>> parse_hex32(std::string_view text, std::string_view error);
Result<std::array<uint8_t, 24>> parse_hex24(std::string_view text, std::string_view error);

std::string base64_encode(std::string_view bytes);
std::string base64url_encode(std::string_view bytes);  // no padding
// Decoding takes canonical text only: no white space, no stray bits in the
// last character, "=" padding required.
std::optional<std::string> base64_decode(std::string_view text);

// RFC 3986: everything but unreserved (A-Z a-z 0-9 - . _ ~) as %XX.
std::string percent_encode(std::string_view s);
std::optional<std::string> percent_decode(std::string_view s);

// HTML text: "&", "<" and ">" as entities (in that order); quotes stay, and
// an entity already there is escaped again.
std::string html_escape_text(std::string_view text);
// The same, and '"' as "&quot;", for attribute values in double quotes.
std::string html_escape_attr(std::string_view text);

}  // namespace qs
