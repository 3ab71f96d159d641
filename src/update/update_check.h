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

// What the service offers: its version, the package address, the whole
// reply.
struct OfferedUpdate {
  std::string version;
  std::string url;
  Json reply;
};
// GET of the filled endpoint: 204, or a version not newer than the running
// one, offers nothing; 200 is the manifest. Any other outcome fails with
// kUpdaterCheckError.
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
