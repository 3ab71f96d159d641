/*
 * Holds the strict checks and small conversions that the pairing messages are read with. The
 * functions keep no state and answer refused input with false or an empty optional, which lets
 * sealed_events.cpp chain them and then decode without further tests.
 */
#include "pairing/wire_rules.h"

#include <cmath>

#include "base/json.h"
#include "base/reader_reach.h"
#include "base/text.h"
#include "crypto/hash.h"

namespace qs::pairing {

bool is_lower_hex(std::string_view text, size_t digits) {
  if (text.size() != digits) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<int64_t> whole_number(const Json& value) {
  // Tested first because an unsigned number also counts as an integer: read as int64_t, 2^64 - 1
  // would become -1 and pass the range check.
  if (value.is_number_unsigned()) {
    const auto u = value.get<uint64_t>();
    if (u > static_cast<uint64_t>(kMaxWholeNumber)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (value.is_number_integer()) {
    const auto i = value.get<int64_t>();
    if (i < -kMaxWholeNumber || i > kMaxWholeNumber) return std::nullopt;
    return i;
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // Finite, whole and in range must all hold before the cast, which is undefined for values
    // int64_t cannot hold.
    if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
    if (std::fabs(d) > static_cast<double>(kMaxWholeNumber)) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

bool is_version_one(const Json* value) {
  // Null stands for an absent member. The text "1" is not a number and is refused.
  if (value == nullptr || !value->is_number()) return false;
  if (value->is_number_float()) return value->get<double>() == 1.0;
  if (value->is_number_unsigned()) return value->get<uint64_t>() == 1;
  return value->get<int64_t>() == 1;
}

namespace {

// The scalar values of well-formed UTF-8, one at a time.
char32_t next_scalar(std::string_view s, size_t& i) {
  // The lead byte gives the number of continuation bytes, which are read without a bounds check,
  // so the text must have passed utf8_valid. E2 80 8B: 0x02, then 0x80, then 0x200B.
  const auto b0 = static_cast<unsigned char>(s[i]);
  int extra = b0 < 0x80 ? 0 : b0 < 0xE0 ? 1 : b0 < 0xF0 ? 2 : 3;
  char32_t c = extra == 0 ? b0 : extra == 1 ? (b0 & 0x1F) : extra == 2 ? (b0 & 0x0F) : (b0 & 0x07);
  ++i;
  while (extra-- > 0) c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return c;
}

bool name_char_refused(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

}  // namespace

bool pairing_name_ok(std::string_view name) {
  // The limit is in bytes: at three bytes a syllable, 13 Hangul syllables fit. Validity is settled
  // here, before next_scalar runs.
  if (name.empty() || name.size() > 40 || !utf8_valid(name)) return false;
  QS_READS_OUTSIDE_INPUT();
  if (trim_unicode_ws(name).size() != name.size()) return false;
  for (size_t i = 0; i < name.size();)
    if (name_char_refused(next_scalar(name, i))) return false;
  return true;
}

Hash256 sha256_parts(std::initializer_list<ByteView> parts) {
  Sha256Stream stream;
  // Piece boundaries leave no trace: "ab","c" and "a","bc" hash alike, so callers must fix the
  // lengths or add separators.
  for (const auto& part : parts) stream.update(part);
  return stream.finish();
}

std::string lower_hex_of(ByteView bytes) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::array<uint8_t, 32>> lower_hex_32(std::string_view text) {
  if (!is_lower_hex(text, 64)) return std::nullopt;
  QS_READS_OUTSIDE_INPUT();
  const auto bytes = hex_decode(text);
  std::array<uint8_t, 32> out{};
  // The 64 checked digits decode to exactly the 32 bytes that out holds.
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

}  // namespace qs::pairing
