/*
 * Settles entries of the asset creation history by rewriting its JSON document whole. A step takes
 * the lock, loads the document, edits one entry in place and saves, so two steps in this process
 * cannot lose each other's change. A failed load or an entry that is not found ends the step
 * before anything is written.
 */
#include "assets/create_history.h"

#include <algorithm>
#include <string>

#include "base/clock.h"
#include "base/files.h"
#include "home/paths.h"

namespace qs::assets {

namespace {

fs::path create_history_path() { return app_home_dir() / "create_history.json"; }

}  // namespace

std::unique_lock<std::mutex> lock_create_history() {
  // One mutex for the process, and not recursive: a step that already holds it would deadlock by
  // calling resolve_create_not_sent, which takes it again.
  static std::mutex mu;
  return std::unique_lock<std::mutex>(mu);
}

Result<Json> load_create_history() {
  FileRead read = read_file(create_history_path());
  if (read.missing()) return Json{{"entries", Json::array()}};
  if (!read.ok()) return unreadable_not_saved();
  auto parsed = json_parse(read.content);
  if (!parsed) return unreadable_not_saved();
  return std::move(*parsed);
}

Status save_create_history(const Json& document) {
  auto written = write_file_atomic(create_history_path(), json_write(document));
  if (!written) return fail("생성 기록을 저장하지 못했어요: " + written.error());
  return {};
}

void restore_prev_status(Json& entry) {
  const auto prev = entry.find("prev_status");
  const bool known = prev != entry.end() && prev->is_string() &&
                     (prev->get<std::string>() == "started" || prev->get<std::string>() == "brand-sent");
  // Copied out before the entry changes, because `prev` points at a member the loop below erases.
  // With `prev_status` "brand-sent" the status becomes "brand-sent"; with a number or an unlisted
  // text it becomes "started".
  std::string status = known ? prev->get<std::string>() : std::string("started");
  entry["status"] = std::move(status);
  for (const char* key : {"unknown", "prev_status", "interrupted"}) entry.erase(key);
}

Status resolve_create_not_sent(std::string_view id) {
  auto lock = lock_create_history();
  auto document = load_create_history();
  if (!document) return std::move(document).take_error();
  Json* entries = document->is_object() && document->contains("entries") ? &(*document)["entries"] : nullptr;
  if (!entries || !entries->is_array()) return fail(std::string(kCreateEntryMissingText));
  // Entries without a text `id` are passed over, and the first match wins.
  const auto entry = std::find_if(entries->begin(), entries->end(), [&](const Json& e) {
    return e.is_object() && e.contains("id") && e["id"].is_string() && e["id"].get<std::string>() == id;
  });
  if (entry == entries->end()) return fail(std::string(kCreateEntryMissingText));
  restore_prev_status(*entry);
  (*entry)["not_sent_at"] = std::max<std::int64_t>(now_unix(), 0);
  return save_create_history(*document);
}

}  // namespace qs::assets
