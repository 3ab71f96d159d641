#include "base/reader_reach.h"

#include <algorithm>
#include <mutex>
#include <string_view>

#include "base/never_destroyed.h"

namespace qs {
namespace {

std::mutex& reach_lock() {
  static std::mutex m;
  return m;
}
std::vector<std::string>& reached() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<std::vector<std::string>> files;
  return *files;
}

// "<module>/<file>.cpp" of a path under src/, however the build spelled it.
std::string reader_name(std::string_view file) {
  const size_t at = file.rfind("/src/");
  if (at != std::string_view::npos) return std::string(file.substr(at + 5));
  if (file.starts_with("src/")) return std::string(file.substr(4));
  return std::string(file);
}

}  // namespace

void note_reader_reached(const char* file) {
  std::string name = reader_name(file);
  std::lock_guard lock(reach_lock());
  auto& files = reached();
  if (std::find(files.begin(), files.end(), name) == files.end()) files.push_back(std::move(name));
}

std::vector<std::string> readers_reached_for_tests() {
  std::lock_guard lock(reach_lock());
  return reached();
}

}  // namespace qs
