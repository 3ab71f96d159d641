#pragma once
// A folder of a bench's own for its data, removed when the program ends:
// a run leaves nothing behind on a shared machine's short disk (nor in
// /dev/shm's memory).
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace qs_bench {

inline std::filesystem::path scratch_folder(
    const std::string& name, const std::filesystem::path& under = std::filesystem::temp_directory_path()) {
  struct Made {
    std::mutex mu;
    std::vector<std::filesystem::path> folders;
    ~Made() {
      for (const std::filesystem::path& folder : folders) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
      }
    }
  };
  static Made made;
  std::string tmpl = (under / (name + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  std::lock_guard lock(made.mu);
  made.folders.emplace_back(tmpl);
  return made.folders.back();
}

}  // namespace qs_bench
