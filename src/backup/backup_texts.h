#pragma once
// The backup steps' fixed failure texts (the step's own error is not
// shown) and the check that a written file reads back as expected.
#include <filesystem>
#include <string>
#include <string_view>

namespace qs::backup {

inline std::string read_failed_error() { return "읽지 못했어요"; }
inline std::string check_file_read_error() { return "확인용 파일을 읽지 못했어요."; }
inline std::string backup_file_read_error() { return "백업 파일을 읽지 못했어요."; }
inline std::string new_file_create_error() {
  return "그 폴더에 새 파일을 만들지 못했어요(같은 이름이 있거나 쓸 수 없는 폴더예요).";
}
// Removes the partly written backup file (ignoring whether that works).
std::string backup_write_error(const std::filesystem::path& partial_file);

// The file's bytes equal the expected ones; a missing file is empty, and a
// file that is there but cannot be read equals nothing.
bool file_content_equals(const std::filesystem::path& path, std::string_view expected);

}  // namespace qs::backup
