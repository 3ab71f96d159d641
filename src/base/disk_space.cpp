/*
 * Answers from statvfs, climbing through parent folders until one responds, unless a test hook is
 * set. The atomic flag spares ordinary calls the hook's slot.
 */
#include "base/disk_space.h"

#include <sys/statvfs.h>

#include <atomic>

#include "base/never_destroyed.h"
#include "base/slot.h"

namespace qs {

namespace {

std::atomic<bool> g_drive_free_set{false};
// Never destroyed: a runtime thread may still ask as the process ends.
Slot<DriveFree>& drive_free_hook() {
  static NeverDestroyed<Slot<DriveFree>> hook;
  return *hook;
}

}  // namespace

std::optional<std::uint64_t> drive_free_bytes(const std::filesystem::path& path) {
  if (g_drive_free_set.load(std::memory_order_acquire))
    if (const auto hook = drive_free_hook().get(); hook && *hook) return (*hook)(path);
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) return std::nullopt;
  for (;;) {
    struct statvfs st {};
    if (::statvfs(p.c_str(), &st) == 0) return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    // Any statvfs failure climbs one folder: /a/b, then /a, then /. The root has no relative part,
    // so a failure there ends the loop.
    if (!p.has_relative_path()) return std::nullopt;
    p = p.parent_path();
  }
}

void set_drive_free_for_tests(DriveFree free) {
  // Taken before the move, which leaves the function's state unspecified.
  const bool set = static_cast<bool>(free);
  drive_free_hook().put(std::move(free));
  g_drive_free_set.store(set, std::memory_order_release);
}

}  // namespace qs
