/*
 * Finds the downloads folder by reading user-dirs.dirs as plain text, with no shell involved, and
 * taking the first line that sets the key.
 */
#include "home/downloads.h"

#include <string_view>

#include "base/files.h"
#include "base/text.h"

namespace qs {

namespace {

// The download folder the file's lines name, if one.
std::optional<std::filesystem::path> download_dir_in(std::string_view text, const std::filesystem::path& home) {
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    line = trim_unicode_ws(line);
    // The key must open the trimmed line, so a setting commented out with # is passed over.
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
    std::filesystem::path dir;
    if (line.starts_with("$HOME")) {
      // The slashes after $HOME are dropped because joining a path that starts with one would
      // discard home.
      std::string_view rest = line.substr(5);
      while (rest.starts_with('/')) rest.remove_prefix(1);
      dir = home / std::string(rest);
    } else if (line.starts_with('/')) {
      dir = std::string(line);
    } else {
      // A relative path ends the search; later lines with the key are not tried.
      return std::nullopt;
    }
    return dir;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> xdg_download_dir(const std::filesystem::path& home) {
  using Dir = std::optional<std::filesystem::path>;
  return read_file(home / ".config" / "user-dirs.dirs", kSettingsMost)
      .match([&](std::string_view text) { return download_dir_in(text, home); }, [] { return Dir(); },
             [](std::string) { return Dir(); });
}

}  // namespace qs
