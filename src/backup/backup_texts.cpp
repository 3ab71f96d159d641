#include "backup/backup_texts.h"

#include "base/files.h"

namespace qs::backup {

std::string backup_write_error(const std::filesystem::path& partial_file) {
  std::error_code ignored;
  std::filesystem::remove(partial_file, ignored);
  return "백업 파일을 쓰지 못했어요.";
}

bool file_content_equals(const std::filesystem::path& path, std::string_view expected) {
  // A missing file reads as empty; one that is there but cannot be read
  // equals nothing, nor does one larger than what it is compared with.
  return read_file(path, ReadMost{expected.size()})
      .match([&](std::string_view content) { return content == expected; }, [&] { return expected.empty(); },
             [](std::string_view) { return false; });
}

}  // namespace qs::backup
