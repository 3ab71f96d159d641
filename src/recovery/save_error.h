#pragma once
// The owner's text for a file write that failed.
#include <string_view>

#include "base/result.h"

namespace qs::recovery {

inline constexpr std::string_view kSaveFailedPrefix = "저장하지 못했습니다: ";

// Success passes through; a failure becomes "저장하지 못했습니다: " followed
// by the writer's own text (the system's message).
Status save_error_text(Status written);

}  // namespace qs::recovery
