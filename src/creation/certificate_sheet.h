#pragma once
// One printable sheet per issued asset (certificate of completion, letter of
// appreciation, plain certificate, certificate of authenticity): an HTML
// `section` with inline SVG. Pure text generation: reads nothing, never fails.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"

namespace qs::creation {

// 0 Korean, 1 English, 2 Japanese, 3 Chinese.
inline constexpr int kLangCount = 4;

struct CertificatePage {
  std::string number;  // the issued asset name
  std::string name;    // the recipient, may be empty
  std::size_t row = 0;
  std::optional<std::string> photo;  // a data URL
};

struct CertificateMarks {
  std::string style;
  bool has_logo = false;
  bool has_stamp = false;
};

// The verification service's host: the build setting QS_VERIFY_HOST until
// set here (the owner's setting, certificate_host.h). Empty: the sheet
// prints neither the QR nor the address.
std::string verification_host();
void set_verification_host(std::string host);
std::string build_verification_host();

// "https://<host>/verify/?a=<number>", the number encoded byte by byte
// (letters, digits and - _ . ! ~ * ' ( ) kept).
std::string verification_url(std::string_view host, std::string_view number);
// The code as SVG, no quiet zone, 8 units a module; empty when it cannot
// be encoded.
std::string certificate_qr_svg(std::string_view text);

// `template_name` is "course", "thanks" or "proof".
std::string render_certificate_page(const Json& entry, std::string_view template_name, int lang,
                                    const CertificatePage& page, const CertificateMarks& marks);

}  // namespace qs::creation
