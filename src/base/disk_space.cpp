#include "base/disk_space.h"

#include <sys/statvfs.h>

namespace qs {

std::optional<std::uint64_t> drive_free_bytes(const std::filesystem::path& path) {
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) return std::nullopt;
  for (;;) {
    struct statvfs st {};
    if (::statvfs(p.c_str(), &st) == 0) return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    if (!p.has_relative_path()) return std::nullopt;
    p = p.parent_path();
  }
}

}  // namespace qs
