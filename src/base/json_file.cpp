/*
 * Loads and saves JSON values as files, keeping a missing file apart from an unreadable or damaged
 * one. The loader builds on the three-way read and gives the caller's empty value only for the
 * missing case; saving formats the text first and then hands it to the atomic writer.
 */
#include "base/json_file.h"

namespace qs {

JsonFileRead read_json_file(const fs::path& path, ReadMost most) {
  return read_file(path, most)
      .match(
          [](const std::string& bytes) {
            JsonFileRead out;
            auto parsed = json_parse(bytes);
            if (!parsed) {
              out.kind = JsonFileKind::Damaged;
              out.error = parsed.message();
              return out;
            }
            out.kind = JsonFileKind::Ok;
            out.value = std::move(parsed).value();
            return out;
          },
          [] { return JsonFileRead{}; },
          [](std::string why) {
            JsonFileRead out;
            out.kind = JsonFileKind::Unreadable;
            out.error = std::move(why);
            return out;
          });
}

Result<Json> load_json_file(const fs::path& path, ReadMost most, Json empty) {
  JsonFileRead read = read_json_file(path, most);
  // Checked before ok(), which is false for a missing file as well.
  if (read.missing()) return empty;
  if (!read.ok()) return fail(std::move(read.error));
  return std::move(read.value);
}

Status save_json_file(const fs::path& path, const Json& value, const WriteOptions& options,
                      JsonStyle style) {
  std::string text = style == JsonStyle::Pretty ? json_write_pretty(value) : json_write(value);
  return write_file_atomic(path, text, options);
}

}  // namespace qs
