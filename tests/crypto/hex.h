#pragma once
// The test vectors are written in hex: short forms of the base helpers.
#include <array>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace qs::test {

inline std::vector<uint8_t> unhex(std::string_view h) {
  auto v = hex_decode(h);
  if (!v) throw std::invalid_argument("bad hex in a test vector");
  return *v;
}

template <size_t N>
std::array<uint8_t, N> unhex_n(std::string_view h) {
  const auto v = unhex(h);
  if (v.size() != N) throw std::invalid_argument("test vector of the wrong size");
  std::array<uint8_t, N> a;
  std::copy(v.begin(), v.end(), a.begin());
  return a;
}

inline std::string hex(std::span<const uint8_t> b) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

}  // namespace qs::test
