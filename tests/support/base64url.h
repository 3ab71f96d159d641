#pragma once
// Reads back the unpadded URL-safe Base64 the program writes: canonical text
// only (the URL alphabet alone, no "=", no stray bits in the last character).
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

namespace qs::test {

inline std::optional<std::string> base64url_decode(std::string_view text) {
  std::string standard;
  standard.reserve(text.size() + 3);
  for (const char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      standard.push_back(c);
    else if (c == '-')
      standard.push_back('+');
    else if (c == '_')
      standard.push_back('/');
    else
      return std::nullopt;
  }
  while (standard.size() % 4) standard.push_back('=');
  return base64_decode(standard);
}

}  // namespace qs::test
