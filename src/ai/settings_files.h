#pragma once
// The AI settings files of the data home that hold one JSON object
// ("models.json", "ai-order.json"): read, and changed one writer at a time.
#include <filesystem>
#include <functional>
#include <optional>

#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::ai {

// The file's object; nothing when missing, unreadable or not an object.
std::optional<Json> read_json_object(const std::filesystem::path& path);

// Creates the data home, reads the object (a missing file is an empty one),
// lets `change` edit it and writes it back with two-space indentation,
// holding that file's own lock throughout. A file that is there but not an
// object is never replaced; a failed write is "저장하지 못했습니다: " and
// the system's reason.
Status update_json_object(const std::filesystem::path& path, const std::function<void(Json&)>& change);

}  // namespace qs::ai
