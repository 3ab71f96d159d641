#pragma once
// Free space for the user on the file system that holds a path.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace qs {

// statvfs of the path, or of its nearest existing folder when the path is
// not there yet; nothing when no folder on the way answers.
std::optional<std::uint64_t> drive_free_bytes(const std::filesystem::path& path);

// Test hook: while set, drive_free_bytes answers what it answers for the
// path (a disk nearly full without filling one); null clears it.
using DriveFree = std::function<std::optional<std::uint64_t>(const std::filesystem::path& path)>;
void set_drive_free_for_tests(DriveFree free);

}  // namespace qs
