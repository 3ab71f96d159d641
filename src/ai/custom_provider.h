#pragma once
// The owner's own AI provider ("custom.json"; the `custom` argument of
// `save_device_api_key`), and the check of the address a key may be sent to.
#include <optional>
#include <string>
#include <string_view>

#include "base/record.h"
#include "base/result.h"

namespace qs::ai {

struct DeviceCustomConfig {
  std::string label;
  std::string base_url;
  std::string model;
};
const RecordForm<DeviceCustomConfig>& record_form(Tag<DeviceCustomConfig>);

inline constexpr std::string_view kCustomUnsetText = "커스텀 제공자가 설정되지 않았습니다.";
inline constexpr std::string_view kBaseUrlText = "AI 주소를 다시 입력하세요. HTTPS 또는 로컬 HTTP 주소를 사용하세요.";
inline constexpr std::string_view kModelNameText = "AI 서버에 설치된 모델 이름을 입력하세요.";
inline constexpr std::string_view kKeyLineText = "API 키를 줄바꿈 없이 다시 입력하세요.";
inline constexpr std::string_view kUrlExtrasText = "AI 주소에서 아이디·비밀번호·물음표 뒤 값을 빼고 다시 저장하세요.";
inline constexpr std::string_view kHttpRemoteText =
    "HTTP는 로컬·사설망의 키 없는 AI만 사용할 수 있습니다. 원격 AI는 HTTPS로 바꾸세요.";

// "custom.json" of the data home; nothing when it is missing, unreadable,
// not JSON, or lacks one of the three texts.
std::optional<DeviceCustomConfig> read_custom_provider();

// Any character below U+0020 or from U+007F to U+009F.
bool has_control_char(std::string_view text);
// "localhost", or (brackets removed) an IPv4 address in 10/8, 127/8,
// 172.16/12 or 192.168/16, or the IPv6 address ::1 or one in fc00::/7.
bool is_local_ai_host(std::string_view host);
// The base URL in normal form without trailing "/": https anywhere, http
// only to a local host and without a key. Fails with the check's text.
Result<std::string> check_ai_base_url(std::string_view base_url, std::string_view model, std::string_view key);

}  // namespace qs::ai
