#pragma once
// The user's downloads folder as the desktop names it.
#include <filesystem>
#include <optional>

namespace qs {

// XDG_DOWNLOAD_DIR of "<home>/.config/user-dirs.dirs" ("$HOME/..." or an
// absolute path); none when the file or the key is missing or unusable.
std::optional<std::filesystem::path> xdg_download_dir(const std::filesystem::path& home);

}  // namespace qs
