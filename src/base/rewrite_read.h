#pragma once
// The read a whole-file rewrite starts from.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/files.h"
#include "base/result.h"

namespace qs {

// The file's bytes, or nothing for a missing file. A file that is there but
// cannot be read (no permission, an I/O error, no descriptor free) is never
// written over: unreadable_not_saved(), its reason logged under `topic`.
// It is read with the most of its kind (base/files.h).
Result<std::optional<std::string>> read_for_rewrite(const std::filesystem::path& path, std::string_view topic,
                                                    ReadMost most);

}  // namespace qs
