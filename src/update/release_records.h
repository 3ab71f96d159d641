#pragma once
// Signed release statements and the minimum-release floor.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::update {

// The JSON text of one signed statement. Refuses unknown keys.
struct Release {
  std::string version;
  std::string sha256;  // 64 lower-case hex digits
  std::string target;  // platform key
  uint64_t expires = 0;  // Unix seconds
  uint64_t sequence = 0;
};
const RecordForm<Release>& record_form(Tag<Release>);

// "minimum.json": the lowest release that may be installed.
struct Floor {
  std::string version;
  uint64_t sequence = 0;
  std::string sha256;  // empty when set from the running program's version
};
const RecordForm<Floor>& record_form(Tag<Floor>);

inline constexpr std::string_view kPolicyFolder = "update-policy";
inline constexpr std::string_view kFloorFile = "minimum.json";
inline constexpr std::string_view kInstallLockName = "install";  // "install.lock" beside the floor
inline constexpr std::string_view kPlatformKey = "linux-x86_64";  // this build's release target
inline constexpr size_t kMaxSignedPart = 4096;

// Shown in place of any failure to read a statement.
inline constexpr std::string_view kReleaseMetadataError = "업데이트 메타데이터 형식 오류";
inline constexpr std::string_view kNoSignedRelease = "서명된 릴리스 메타데이터 없음: 설치 차단";
inline constexpr std::string_view kNoReleaseSignature = "릴리스 서명 없음";
inline constexpr std::string_view kReleaseSizeError = "업데이트 메타데이터 크기 오류";

// The reader's own failure text (kept inside the program).
Result<Release> read_release(std::string_view statement);
Result<Floor> read_floor(std::string_view text);
// {"version":…,"sequence":…,"sha256":…}
std::string write_floor(const Floor& floor);

struct SignedStatement {
  std::string statement;
  std::string signature;
};

// The platform's entry of the answer's `signed_releases`: both members must
// be texts of at most 4096 bytes. Failures: kNoSignedRelease (no statement),
// kNoReleaseSignature (no signature), kReleaseSizeError (too long).
Result<SignedStatement> signed_statement_for(const Json& answer, std::string_view platform = kPlatformKey);

}  // namespace qs::update
