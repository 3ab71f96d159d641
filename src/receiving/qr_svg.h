#pragma once
// Any text as a QR code drawn in SVG: level M, the smallest version that
// holds it, a 4-module quiet zone, at least 220 pixels wide.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qs::receiving {

// The SVG document, or "QR을 만들지 못했습니다: " and the encoder's reason
// ("data too long" past version 40).
Result<std::string> qr_svg_text(std::string_view text);

// The modules of that code, row by row (true: dark), without a quiet zone.
struct QrMatrix {
  int width = 0;
  std::vector<bool> dark;
  bool at(int row, int col) const { return dark[static_cast<std::size_t>(row * width + col)]; }
};
Result<QrMatrix> qr_module_matrix(std::string_view text);

}  // namespace qs::receiving
