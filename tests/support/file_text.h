#pragma once
// A file's bytes as a test reads them back: empty when it is missing or
// could not be read (the test's own checks then tell which it expected).
#include <filesystem>
#include <optional>
#include <string>

#include "base/files.h"

namespace qs {

// A test reads back whatever it made.
inline constexpr ReadMost kTestReadBack{std::uint64_t{1} << 32};

inline std::string file_text(const std::filesystem::path& path) {
  return read_file(path, kTestReadBack)
      .match([](std::string bytes) { return bytes; }, [] { return std::string(); },
             [](std::string) { return std::string(); });
}

// The bytes of a file that was read; none when it is missing or unreadable.
inline std::optional<std::string> file_bytes(const std::filesystem::path& path) {
  using Bytes = std::optional<std::string>;
  return read_file(path, kTestReadBack)
      .match([](std::string bytes) { return Bytes(std::move(bytes)); }, [] { return Bytes(); },
             [](std::string) { return Bytes(); });
}

}  // namespace qs
