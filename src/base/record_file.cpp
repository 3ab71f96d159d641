/*
 * Checks the target path, makes its folders and reads the clock before handing the bytes to
 * write_file_atomic, then turns the step code of a failed write into the text the caller gets.
 */
#include "base/record_file.h"

#include <unistd.h>

#include <chrono>
#include <system_error>

#include "base/files.h"

namespace qs {

std::string record_temp_name(const fs::path& path, long pid, unsigned long long nanos) {
  std::string name = path.filename().string();
  const std::string tail = "tmp-" + std::to_string(pid) + "-" + std::to_string(nanos);
  const auto dot = name.rfind('.');
  // Only the last extension goes: "a.b.json" with pid 7 and nanos 9 gives "a.b.tmp-7-9".
  if (dot == std::string::npos || dot == 0) return name + "." + tail;
  return name.substr(0, dot + 1) + tail;
}

Status write_record_file(const fs::path& path, std::string_view data) {
  const fs::path name = path.filename();
  // A bare "state.json" is refused too, since it has no parent folder to create.
  if (path.empty() || name.empty() || name == "." || name == ".." || !path.has_parent_path())
    return fail(std::string(kSavePathText));
  const fs::path dir = path.parent_path();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir, ec)) return fail(std::string(kSaveFolderText));
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A time before the epoch would wrap to a huge number in the unsigned cast below.
  if (since.count() < 0) return fail(std::string(kClockText));
  const auto nanos =
      static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  WriteOptions options;
  options.temp_name = record_temp_name(path, static_cast<long>(::getpid()), nanos);
  Status written = write_file_atomic(path, data, options);
  if (written) return {};
  const std::string_view at = written.error().code;
  // A failed folder flush shares the replace text, so that failure does not mean the old content
  // is still there.
  return fail(std::string(at == kWriteStepReplace || at == kWriteStepFolder ? kRecordReplaceText
                          : at == kWriteStepData                            ? kRecordSaveText
                                                                            : kTempCreateText));
}

}  // namespace qs
