/*
 * Orders UTF-8 keys by their UTF-16 code units and recognizes names ending in an exclamation mark.
 */
#include "records/typed_orderings.h"

#include <string>

#include <unicode/utf8.h>

namespace qs {
namespace {

// UTF-16 code units of a UTF-8 text; an ill-formed sequence as U+FFFD.
std::u16string utf16_units(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  const auto len = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < len) {
    UChar32 c;
    U8_NEXT(s.data(), i, len, c);
    if (c < 0) c = 0xFFFD;
    if (c > 0xFFFF) {
      // U+1F600 becomes D83D DE00: 0xD7C0 already includes the subtraction of 0x10000.
      out.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

}  // namespace

bool is_owner_token(std::string_view name) { return !name.empty() && name.back() == '!'; }

// Differs from byte order: U+1F600 starts with D83D and so precedes U+FF01.
bool canonical_key_less(std::string_view a, std::string_view b) { return utf16_units(a) < utf16_units(b); }

}  // namespace qs
