#pragma once
// What a backup or a restore tells the owner when the storage under it
// fails: its own Korean sentence, then what happened, in Korean for the
// failures an owner can act on (a full disk, a place that is read-only or
// not ours to write, a device that stopped answering). The system's own
// words go to the log.
#include <string_view>

#include "base/result.h"

namespace qs::backup {

inline constexpr std::string_view kDiskFullWords = "저장 공간이 가득 찼습니다.";
inline constexpr std::string_view kReadOnlyWords = "읽기 전용이라 쓸 수 없는 곳입니다.";
inline constexpr std::string_view kNoWriteRightWords = "쓸 권한이 없는 곳입니다.";
inline constexpr std::string_view kDeviceFailedWords = "저장 장치가 읽거나 쓰지 못했습니다. 연결을 확인하세요.";

// A failure whose text ends in the system's words for one of those
// conditions (os_error, passed on under the caller's words) ends in the
// Korean words instead; the whole original is logged under `topic`. Any
// other failure is answered as it is.
Error in_owner_words(Error failure, std::string_view topic);

}  // namespace qs::backup
