#pragma once
// Sheets wrapped into one self-contained HTML document: fonts and pictures
// inside as data URLs, one sheet per A4 page, a print bar on screen; the
// reduced form is the in-app preview.
#include <cstddef>
#include <string>
#include <string_view>

namespace qs::creation {

// One "@font-face" rule per embedded font, each followed by a line feed;
// built on first use and kept for the run. A font missing from the program
// leaves its rule out.
const std::string& certificate_font_css();

std::string wrap_certificate_document(int lang, std::string_view title, std::string_view sheets,
                                      std::size_t sheet_count, bool preview, std::string_view marks_style);

}  // namespace qs::creation
