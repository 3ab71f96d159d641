/*
 * Keeps the verification host in step between the settings file and the running program.
 * install_certificate_host puts the stored value into use, while set_certificate_host stores a new
 * one and then applies it. Both pass the value through read_verify_host, so stored and typed hosts
 * obey the same rules. An empty host is valid and selects the one from the build.
 */
#include "creation/certificate_host.h"

#include "base/json_file.h"
#include "base/log.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "creation/certificate_sheet.h"
#include "home/paths.h"
#include "records/json_members.h"

namespace qs::creation {

namespace {

fs::path certificate_settings_path() { return app_home_dir() / kCertificateSettingsFile; }

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

}  // namespace

BOOST_DESCRIBE_STRUCT(CertificateHost, (), (host))
const RecordForm<CertificateHost>& record_form(Tag<CertificateHost>) {
  static const RecordForm<CertificateHost> form = described_form<CertificateHost>("CertificateHost");
  return form;
}

Result<std::string> read_verify_host(std::string_view typed) {
  std::string_view t = trim_unicode_ws(typed);
  // The scheme goes before the trailing slashes: in the other order a bare scheme would shrink to
  // "https:" and be refused instead of counting as empty. "a.b:8443/" comes out as "a.b:8443"; an
  // http scheme is refused, because what follows its colon isn't a port.
  if (t.starts_with("https://")) t.remove_prefix(8);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  if (t.empty()) return std::string();
  const std::size_t colon = t.find(':');
  const std::string_view name = t.substr(0, colon);
  const std::string_view port = colon == std::string_view::npos ? std::string_view() : t.substr(colon + 1);
  bool ok = !name.empty() && name.size() <= 253 && name.front() != '.' && name.front() != '-' &&
            name.find("..") == std::string_view::npos;
  for (char c : name) ok = ok && host_char(c);
  if (colon != std::string_view::npos) {
    ok = ok && !port.empty() && port.size() <= 5;
    for (char c : port) ok = ok && c >= '0' && c <= '9';
  }
  if (!ok) return fail(std::string(kVerifyHostFormText));
  return std::string(t);
}

void install_certificate_host() {
  const JsonFileRead file = read_json_file(certificate_settings_path(), kSettingsMost);
  // A missing file is normal and leads to the build's host below. One that exists but can't be
  // read ends here, without touching the host in force.
  if (!file.missing() && !file.ok()) {
    log_line("create",
             std::string(kCertificateSettingsFile) + " 을 읽지 못해 빌드 설정의 확인 주소를 씁니다: " + file.error);
    return;
  }
  const std::string* saved = file.ok() ? member_str(file.value, "verify_host") : nullptr;
  auto host = read_verify_host(saved ? *saved : std::string());
  set_verification_host(host && !host->empty() ? *host : build_verification_host());
}

CertificateHost certificate_host() { return CertificateHost{verification_host()}; }

Result<CertificateHost> set_certificate_host(std::string_view typed) {
  auto host = read_verify_host(typed);
  if (!host) return std::move(host).take_error();
  auto settings = load_json_file(certificate_settings_path(), kSettingsMost, Json::object());
  // Refusing anything but an object keeps an unreadable file from being overwritten, and changing
  // one member of the loaded object preserves the other settings.
  if (!settings || !settings->is_object()) return unreadable_not_saved();
  (*settings)["verify_host"] = *host;
  if (Status saved = save_json_file(certificate_settings_path(), *settings); !saved)
    return fail("확인 주소를 저장하지 못했습니다: " + saved.message());
  // Applied only after the save succeeded, so a failed save leaves the running host as it was.
  set_verification_host(host->empty() ? build_verification_host() : *host);
  return certificate_host();
}

}  // namespace qs::creation
