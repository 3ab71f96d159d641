/*
 * Looks up members of JSON values and reads them strictly by kind, reporting failure as a null
 * pointer or an empty optional. The number and text readers accept a null pointer, so a
 * json_member result goes straight into them and a missing member ends like one of the wrong kind.
 * Deep equality has its own recursive walk so that its number rule also holds inside arrays and
 * objects.
 */
#include "records/json_members.h"

#include <limits>

namespace qs {

const Json* json_member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<int64_t> json_i64(const Json* v) {
  if (v == nullptr) return std::nullopt;
  // Asked first because is_number_integer is also true for unsigned numbers.
  if (v->is_number_unsigned()) {
    const uint64_t u = v->get<uint64_t>();
    // 9223372036854775808 (2^63) would turn negative in the cast, so it is refused.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<int64_t>();
  return std::nullopt;
}

std::optional<uint64_t> json_u64(const Json* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer()) {
    const int64_t i = v->get<int64_t>();
    if (i < 0) return std::nullopt;
    return static_cast<uint64_t>(i);
  }
  return std::nullopt;
}

std::optional<double> json_f64(const Json* v) {
  if (v == nullptr) return std::nullopt;
  // Beyond 2^53 the double may round: 9007199254740993 becomes 9007199254740992.
  if (v->is_number_unsigned()) return static_cast<double>(v->get<uint64_t>());
  if (v->is_number_integer()) return static_cast<double>(v->get<int64_t>());
  if (v->is_number_float()) return v->get<double>();
  return std::nullopt;
}

const std::string* json_text(const Json* v) {
  if (v == nullptr || !v->is_string()) return nullptr;
  return v->get_ptr<const std::string*>();
}

bool member_text_is(const Json& v, std::string_view key, std::string_view expected) {
  const std::string* s = member_str(v, key);
  return s != nullptr && *s == expected;
}

// The view points into v's own string, so it is valid only while v lives and that member is
// unchanged.
std::string_view member_text(const Json& v, std::string_view key) {
  const std::string* s = member_str(v, key);
  return s == nullptr ? std::string_view() : std::string_view(*s);
}

bool json_value_equals_2(const Json& a, const Json& b) {
  if (a.is_number_integer() && b.is_number_integer()) {
    // Signed and unsigned forms of one whole number are the same integer.
    const bool an = !a.is_number_unsigned() && a.get<int64_t>() < 0;
    // Signs are compared before values, since -1 read as unsigned would equal 2^64-1. Past this
    // check both numbers are negative or both fit uint64_t.
    const bool bn = !b.is_number_unsigned() && b.get<int64_t>() < 0;
    if (an != bn) return false;
    if (an) return a.get<int64_t>() == b.get<int64_t>();
    return a.get<uint64_t>() == b.get<uint64_t>();
  }
  if (a.is_number_integer() != b.is_number_integer()) return false;
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      // With equal sizes and unique keys, finding each key of a in b is enough; b needs no second
      // walk.
      for (auto it = a.begin(); it != a.end(); ++it) {
        auto other = b.find(it.key());
        if (other == b.end() || !json_value_equals_2(it.value(), *other)) return false;
      }
      return true;
    }
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (!json_value_equals_2(a[i], b[i])) return false;
      return true;
    }
    case Json::value_t::number_float:
      return a.get<double>() == b.get<double>();
    default:
      return a == b;
  }
}

}  // namespace qs
