#pragma once
// Reading members of held JSON values by the program's shared rules.
//
// A lookup on a value that is not an object, or of a missing member, gives
// nothing. Readings never convert between kinds: a signed 64-bit reading
// takes whole numbers in range only (5.0 is a floating number, not 5), a
// floating reading takes every number.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"

namespace qs {

// The member, or nullptr.
const Json* json_member(const Json& value, std::string_view key);

// Whole number from -2^63 to 2^63-1.
std::optional<int64_t> json_i64(const Json* value);
// Whole non-negative number up to 2^64-1.
std::optional<uint64_t> json_u64(const Json* value);
// Any number, integers converted to the nearest double.
std::optional<double> json_f64(const Json* value);
// The text of a JSON string, or nullptr.
const std::string* json_text(const Json* value);

inline std::optional<int64_t> member_i64(const Json& v, std::string_view key) { return json_i64(json_member(v, key)); }
inline std::optional<uint64_t> member_u64(const Json& v, std::string_view key) { return json_u64(json_member(v, key)); }
inline std::optional<double> member_f64(const Json& v, std::string_view key) { return json_f64(json_member(v, key)); }
inline const std::string* member_str(const Json& v, std::string_view key) { return json_text(json_member(v, key)); }
// True when the member is the text `expected`, byte for byte.
bool member_text_is(const Json& v, std::string_view key, std::string_view expected);

// Key readers of the list orderings: a failed reading gives 0, the empty
// text or 0.0.
inline int64_t member_int(const Json& v, std::string_view key) { return member_i64(v, key).value_or(0); }
std::string_view member_text(const Json& v, std::string_view key);
inline double member_float(const Json& v, std::string_view key) { return member_f64(v, key).value_or(0.0); }

// Equality of JSON values: same kind and same content. Numbers are equal
// only when kind and value are (1 and 1.0 differ; a signed and an unsigned
// integer of one value are the same integer); objects are equal when they
// hold the same members with equal values, in any order.
bool json_value_equals_2(const Json& a, const Json& b);

}  // namespace qs
