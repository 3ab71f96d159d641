#pragma once
// Free space for the user on the file system that holds a path.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace qs {

// statvfs of the path, or of its nearest existing folder when the path is
// not there yet; nothing when no folder on the way answers.
std::optional<std::uint64_t> drive_free_bytes(const std::filesystem::path& path);

}  // namespace qs
