#pragma once
// The verification host the owner sets for printed certificates,
// "certificate-settings.json" in the data home ({"verify_host": "..."}); a
// missing or empty one leaves the build setting in force.
#include <string>
#include <string_view>

#include "base/record.h"
#include "base/result.h"

namespace qs::creation {

inline constexpr std::string_view kCertificateSettingsFile = "certificate-settings.json";
inline constexpr std::string_view kVerifyHostFormText =
    "확인 주소는 verify.example.com 처럼 주소 이름만 적어 주세요 (https:// 와 뒤의 경로는 빼고).";

struct CertificateHost {
  std::string host;  // the one certificates print now; empty: none
};
const RecordForm<CertificateHost>& record_form(Tag<CertificateHost>);

// "verify.example.com" or "verify.example.com:8443" from what was typed
// ("https://" and a trailing "/" dropped); empty stays empty.
Result<std::string> read_verify_host(std::string_view typed);

// The saved host over the build setting, installed where certificates read
// it; a damaged file is logged and leaves the build setting.
void install_certificate_host();
CertificateHost certificate_host();
// Saves the host (empty: back to the build setting) and installs it.
Result<CertificateHost> set_certificate_host(std::string_view typed);

}  // namespace qs::creation
