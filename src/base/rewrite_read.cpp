/*
 * Folds the three outcomes of read_file into success or failure: an empty file yields an empty
 * string and a missing one an empty optional, so callers can tell them apart.
 */
#include "base/rewrite_read.h"

#include "base/files.h"
#include "base/log.h"

namespace qs {

Result<std::optional<std::string>> read_for_rewrite(const std::filesystem::path& path, std::string_view topic,
                                                    ReadMost most) {
  using Read = Result<std::optional<std::string>>;
  return read_file(path, most)
      .match([](std::string bytes) -> Read { return std::optional<std::string>(std::move(bytes)); },
             []() -> Read { return std::optional<std::string>(); },
             [&](std::string why) -> Read {
               // The reason goes only to the log; the returned error is built without it.
               log_line(topic, path.filename().string() + " 을 읽지 못해 그 위에 저장하지 않았습니다: " + why);
               return unreadable_not_saved();
             });
}

}  // namespace qs
