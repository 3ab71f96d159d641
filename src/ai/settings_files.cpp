/*
 * Reads and rewrites small JSON object files in the data home. A change takes the file's own
 * mutex, reads the object through the same reader other callers use, edits it in memory and
 * replaces the file atomically. Plain reads take no lock.
 */
#include "ai/settings_files.h"

#include <map>
#include <memory>
#include <mutex>

#include "base/files.h"
#include "base/json.h"
#include "base/never_destroyed.h"
#include "home/paths.h"
#include "keystore/keystore_error.h"

namespace qs::ai {

namespace {

// One mutex per settings file, made on first use and kept.
std::mutex& file_lock(const std::filesystem::path& path) {
  static std::mutex table_lock;
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<std::map<std::string, std::unique_ptr<std::mutex>>> locks;
  std::lock_guard guard(table_lock);
  auto& slot = (*locks)[path.string()];
  if (!slot) slot = std::make_unique<std::mutex>();
  // The reference outlives the table's guard: each mutex sits on the heap and no entry is erased.
  return *slot;
}

}  // namespace

std::optional<Json> read_json_object(const std::filesystem::path& path) {
  using Object = std::optional<Json>;
  return read_file(path, kSettingsMost)
      .match(
          [](std::string_view bytes) -> Object {
            auto value = json_parse(bytes);
            if (!value || !value->is_object()) return std::nullopt;
            return std::move(*value);
          },
          []() -> Object { return std::nullopt; }, [](std::string) -> Object { return std::nullopt; });
}

Status update_json_object(const std::filesystem::path& path, const std::function<void(Json&)>& change) {
  if (!ensure_owner_only_dir(app_home_dir())) return fail(keystore::keystore_error_text("set", "file-permission"));
  std::lock_guard guard(file_lock(path));
  Json object = Json::object();
  // Only a missing file starts from an empty object; an unreadable one stops here, before the
  // write could replace it.
  if (!read_file(path, kSettingsMost).missing()) {
    auto read = read_json_object(path);
    if (!read) return unreadable_not_saved();
    object = std::move(*read);
  }
  // Runs under the file's non-recursive mutex, so `change` must not update the same path again.
  change(object);
  if (auto written = write_file_atomic(path, json_write_pretty(object)); !written)
    return fail("저장하지 못했습니다: " + written.message());
  return {};
}

}  // namespace qs::ai
