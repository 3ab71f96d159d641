#pragma once
// Shared reading rules of the pairing channel: lower-case hex, whole
// numbers, the name rule and labelled hashes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <array>
#include <initializer_list>

#include "base/json_fwd.h"
#include "crypto/secure.h"

namespace qs::pairing {

// Exactly `digits` characters, each 0-9 or a-f.
bool is_lower_hex(std::string_view text, size_t digits);

// Largest magnitude of a whole number (2^53 - 1).
inline constexpr int64_t kMaxWholeNumber = 9'007'199'254'740'991;

// A JSON number that is an integer, written as one or as a float without
// fraction (5.0), of magnitude at most 2^53 - 1; nothing otherwise.
std::optional<int64_t> whole_number(const Json& value);

// A number equal to 1 (1 and 1.0 alike): the version member of messages.
bool is_version_one(const Json* value);

// Names of desks and phones: 1 to 40 bytes of UTF-8, no white space at
// either end, no control character, no zero-width or direction mark
// (U+200B-U+200F, U+202A-U+202E, U+2066-U+2069, U+FEFF).
bool pairing_name_ok(std::string_view name);

// SHA-256 of the pieces one after another, nothing between them.
Hash256 sha256_parts(std::initializer_list<ByteView> parts);

// Lower-case hex of bytes.
std::string lower_hex_of(ByteView bytes);

// The 32 bytes of 64 lower-case hex digits; nothing for anything else.
std::optional<std::array<uint8_t, 32>> lower_hex_32(std::string_view text);

}  // namespace qs::pairing
