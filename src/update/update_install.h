#pragma once
// Installing an offered update: every refusal first (the offered version,
// the signed statement, the package's own signature, the package check and
// the floor), then the floor recorded, the exit clean-up within its limit,
// the AppImage replaced and the program restarted.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "update/release_records.h"

namespace qs::update {

inline constexpr std::string_view kInstallFailed =
    "업데이트 설치 실패 (최소 허용 버전은 유지됩니다.) 지갑 서버가 멈춰 있을 수 있으니 앱을 껐다가 다시 켜 주세요.";
inline constexpr std::string_view kCleanupLateLine = "update: 설치 전 정리가 시간 안에 끝나지 않았습니다(설치는 계속).";

// The last gate before the installer: the package against the verified
// statement, the running version, the clock and the floor; on success the
// floor holds the release. The caller holds the "install" lock.
Status check_package_and_raise_floor(const std::filesystem::path& floor_file, std::string_view running,
                                     std::string_view offered, const Release& release, std::string_view package,
                                     std::string_view target, uint64_t now);

struct InstallSettings {
  // The exit clean-up (miner, node services, map withdrawal, tunnel).
  std::function<void()> cleanup;
  std::chrono::milliseconds cleanup_limit{45'000};
  std::chrono::milliseconds download_timeout{600'000};
  // The configuration text holding the updater's key; empty: the
  // application's own.
  std::string config_text;
};
InstallSettings install_settings();
void set_install_settings(InstallSettings settings);

struct InstallRequest {
  std::string expected_version;
  std::string running;
  std::optional<std::string> endpoint;  // the shell's filled update endpoint
  std::string config_text;              // the application configuration, with the updater's key
  std::optional<std::string> appimage;
};
// Success means: installed, the caller restarts the program.
Status install_update(const InstallRequest& request);

}  // namespace qs::update
