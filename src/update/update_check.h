#pragma once
// The update check: the floor raised first, then the update service asked
// whether it offers a newer release, and what may be done with it.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::update {

inline constexpr std::string_view kUpdaterSetupError = "업데이트 설정 오류";
inline constexpr std::string_view kUpdaterCheckError = "업데이트 확인 실패";
// Why the check failed, after kUpdaterCheckError and ": ".
inline constexpr std::string_view kUpdateUnreachable = "업데이트 서버에 닿지 못했습니다. 인터넷 연결을 확인해 주세요.";
inline constexpr std::string_view kUpdateUnreadable = "업데이트 서버의 답을 읽지 못했습니다. 잠시 뒤 다시 해 주세요.";
inline constexpr std::string_view kUpdateNoVersion = "업데이트 서버가 알려 준 버전을 읽지 못했습니다.";
// "업데이트 확인 실패: " and the reason.
std::string update_check_failure(std::string_view reason);

// What the service offers: its version, the package address, the whole
// reply.
struct OfferedUpdate {
  std::string version;
  std::string url;
  Json reply;
};
// GET of the filled endpoint: 204, or a version not newer than the running
// one, offers nothing; 200 is the manifest. Any other outcome fails with
// kUpdaterCheckError and the reason.
Result<std::optional<OfferedUpdate>> updater_check(std::string_view endpoint, std::string_view running,
                                                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

struct UpdateOffer {
  std::optional<std::string> version;
  std::optional<bool> manual;
  std::optional<std::string> blocked;
};
const RecordForm<UpdateOffer>& record_form(Tag<UpdateOffer>);

// The running version and the shell's filled endpoints (none: the updater
// is not set up).
Result<UpdateOffer> check_update(std::string_view running, const std::optional<std::string>& endpoint);

// $APPIMAGE when it is set and valid text.
std::optional<std::string> appimage_path();

}  // namespace qs::update
