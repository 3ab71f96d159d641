/*
 * Turns text into QR modules with libqrencode and gives them out either as a matrix of booleans or
 * as a finished SVG string. Both public functions go through encode_level_m, so the same text
 * gives the same code in both forms. An encoder failure comes back as an error with a readable
 * reason.
 */
#include "receiving/qr_svg.h"

#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace qs::receiving {

namespace {

// The library allocates the code and its module data together, so they must go back through
// QRcode_free and not through delete.
struct QrFree {
  void operator()(QRcode* q) const { QRcode_free(q); }
};

std::string encoder_reason(int err) {
  switch (err) {
    case ERANGE: return "data too long";
    case ENOMEM: return "out of memory";
    default: return "invalid input";
  }
}

Result<std::unique_ptr<QRcode, QrFree>> encode_level_m(std::string_view text) {
  const std::string owned(text);
  // The encoder reports its reason through errno, so a value left by an earlier call has to be
  // cleared first.
  errno = 0;
  // The 8-bit hint keeps UTF-8 out of Kanji mode; numeric and alphanumeric
  // runs still get their shorter modes. A text holding NUL bytes is encoded
  // whole in byte mode.
  QRcode* raw = owned.find('\0') == std::string::npos
                    ? QRcode_encodeString(owned.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1)
                    : QRcode_encodeData(static_cast<int>(owned.size()),
                                        reinterpret_cast<const unsigned char*>(owned.data()), 0, QR_ECLEVEL_M);
  if (!raw) return fail("QR을 만들지 못했습니다: " + encoder_reason(errno));
  return std::unique_ptr<QRcode, QrFree>(raw);
}

}  // namespace

Result<QrMatrix> qr_module_matrix(std::string_view text) {
  auto qr = encode_level_m(text);
  if (!qr) return std::move(qr).take_error();
  QrMatrix m;
  m.width = (*qr)->width;
  m.dark.resize(static_cast<std::size_t>(m.width) * m.width);
  // Only the lowest bit of a module byte tells dark from light; libqrencode keeps other facts
  // about the module in the higher bits.
  for (std::size_t i = 0; i < m.dark.size(); ++i) m.dark[i] = ((*qr)->data[i] & 1) != 0;
  return m;
}

Result<std::string> qr_svg_text(std::string_view text) {
  auto encoded = encode_level_m(text);
  if (!encoded) return std::move(encoded).take_error();
  const auto& qr = *encoded;
  const int n = qr->width;
  // Rounds up to the whole number of pixels per module that reaches 220. With n = 21 the side is
  // 29 modules, (220 + 28) / 29 gives 8, and the picture is 232 pixels wide.
  const int u = std::max(1, (220 + (n + 8) - 1) / (n + 8));
  const std::string s = std::to_string((n + 8) * u);
  const std::string us = std::to_string(u);
  std::string out;
  out.reserve(static_cast<size_t>(n) * n * 12 + 300);
  out += R"(<?xml version="1.0" standalone="yes"?><svg xmlns="http://www.w3.org/2000/svg" version="1.1" width=")";
  out += s + R"(" height=")" + s + R"(" viewBox="0 0 )" + s + " " + s + R"(" shape-rendering="crispEdges">)";
  out += R"(<rect x="0" y="0" width=")" + s + R"(" height=")" + s + R"(" fill="#ffffff"/><path fill="#111111" d=")";
  for (int row = 0; row < n; ++row) {
    for (int col = 0; col < n; ++col) {
      if (!(qr->data[row * n + col] & 1)) continue;
      // The 4 shifts past the quiet zone. At 8 pixels per module, the top left module becomes "M32
      // 32h8v8H32V32", a closed square.
      const std::string x = std::to_string((col + 4) * u);
      const std::string y = std::to_string((row + 4) * u);
      out += "M" + x + " " + y + "h" + us + "v" + us + "H" + x + "V" + y;
    }
  }
  out += R"("/></svg>)";
  return out;
}

}  // namespace qs::receiving
