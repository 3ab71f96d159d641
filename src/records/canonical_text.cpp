/*
 * Writes a JSON value as one fixed compact text, so that equal values give equal bytes for hashing
 * and signing. A recursive writer appends to a single string and stops at the first value it does
 * not admit; the public function then discards the partial text and returns nothing.
 */
#include "records/canonical_text.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/json.h"
#include "base/reader_reach.h"
#include "records/typed_orderings.h"

namespace qs {
namespace {

// Up to this value, a reader that keeps numbers as doubles holds each integer exactly. Beyond it,
// 9007199254740993 would turn into 9007199254740992 and the text would no longer match.
constexpr uint64_t kMaxSafeInteger = 9007199254740991ULL;

bool write_canonical(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_unsigned: {
      const uint64_t n = v.get<uint64_t>();
      if (n > kMaxSafeInteger) return false;
      out += std::to_string(n);
      return true;
    }
    // A signed value can be positive as well, when code built it from a signed integer, so both
    // bounds are tested.
    case Json::value_t::number_integer: {
      const int64_t n = v.get<int64_t>();
      if (n < -static_cast<int64_t>(kMaxSafeInteger) || n > static_cast<int64_t>(kMaxSafeInteger)) return false;
      out += std::to_string(n);
      return true;
    }
    // A float is refused even when it is whole, such as 1.0.
    case Json::value_t::number_float:
    case Json::value_t::binary:
    case Json::value_t::discarded:
      return false;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        if (!write_canonical(out, e)) return false;
      }
      out += ']';
      return true;
    }
    case Json::value_t::object: {
      std::vector<const std::string*> keys;
      keys.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(&it.key());
      // The object's own iteration order is not relied on. Pointers are sorted to avoid copying
      // the keys, which `v` keeps alive.
      std::sort(keys.begin(), keys.end(),
                [](const std::string* a, const std::string* b) { return canonical_key_less(*a, *b); });
      out += '{';
      bool first = true;
      for (const std::string* k : keys) {
        if (!first) out += ',';
        first = false;
        // Wrapping the key as a JSON string gives it the same escaping as string values.
        json_write_to(out, Json(*k));
        out += ':';
        if (!write_canonical(out, v.at(*k))) return false;
      }
      out += '}';
      return true;
    }
    default:
      // Strings, booleans and null: the writer's compact form escapes
      // exactly what RFC 8785 escapes.
      json_write_to(out, v);
      return true;
  }
}

}  // namespace

std::optional<std::string> canonical_json_text(const Json& value) {
  std::string out;
  if (!write_canonical(out, value)) return std::nullopt;
  // A value that holds nothing (null, an empty object or array) orders nothing.
  if (!value.empty()) QS_READS_OUTSIDE_INPUT();
  return out;
}

}  // namespace qs
