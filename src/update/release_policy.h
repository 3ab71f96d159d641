#pragma once
// Which updates may be installed: the release target, the package-kind
// rule, the signed statement check and the minimum-version floor kept in
// "update-policy/minimum.json" under the "install" lock.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"
#include "update/release_records.h"

namespace qs::update {

inline constexpr std::string_view kMetadataSignatureFormatError = "업데이트 메타데이터 서명 오류";
inline constexpr std::string_view kMetadataSignatureMismatch = "업데이트 메타데이터 서명 불일치";
inline constexpr std::string_view kVerifyKeyError = "업데이트 검증키 오류";
inline constexpr std::string_view kVersionError = "업데이트 버전 오류";
inline constexpr std::string_view kFloorReadError = "최소 버전 읽기 실패";
inline constexpr std::string_view kFloorDamaged = "최소 버전 기록 손상";
inline constexpr std::string_view kFloorWriteError = "최소 버전 기록 오류";
inline constexpr std::string_view kFloorStartLine =
    "최소 허용 버전 기록 실패: 업데이트 확인 및 설치 시 다시 검증합니다.";

// The four release targets a statement may name.
bool supported_release_target(std::string_view target);
std::string_view release_target();

// The offered package cannot replace this installation by itself.
bool needs_manual_install(std::string_view target, const std::optional<std::string>& appimage,
                          std::string_view download_url);

enum class SignedReleaseStatus { automatic, manual, unsupported_target, unpublished };
SignedReleaseStatus signed_release_status(std::string_view target, const Json& reply,
                                          const std::optional<std::string>& appimage, std::string_view download_url);

// Size, key, signature file, prehashed signature by that key, then the
// record; the first failure's text.
Result<Release> verify_release_statement(std::string_view statement, std::string_view signature,
                                         std::string_view key_base64);

// The floor as stored, or the running version when there is no file. A
// file that is there but not a floor fails as UnreadableNotSaved
// (kFloorDamaged); one that cannot be read at all as kFloorReadError.
Result<Floor> read_floor_file(const std::filesystem::path& file, std::string_view running);
// Raises the floor's version to the running one (never lowers it) and
// writes the file; the caller holds the "install" lock.
Status raise_floor_to_running(const std::filesystem::path& file, std::string_view running);
// "<data>/update-policy": the floor and its lock.
std::filesystem::path update_policy_dir();
// Takes the "install" lock without waiting, raises the floor, lets go.
Status record_minimum_version(std::string_view running);

}  // namespace qs::update
