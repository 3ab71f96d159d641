#include "ledger/book_files.h"

#include <limits>

#include "base/clock.h"
#include "base/files.h"
#include "home/paths.h"

namespace qs::ledger {

BookFile read_book_file(const std::filesystem::path& path) {
  FileRead r = read_file(path);
  if (r.missing()) return {};
  if (!r.ok()) return {.value = nullptr, .damaged = true};
  auto parsed = json_parse(r.content);
  if (!parsed) return {.value = nullptr, .damaged = true};
  return {.value = std::move(*parsed), .parsed = true};
}

Status write_book_file(const std::filesystem::path& path, const Json& value, bool damaged,
                       std::string_view temp_name) {
  (void)ensure_owner_only_dir(path.parent_path());
  if (damaged) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
      fs::path aside = path;
      aside += ".bad-" + std::to_string(now_unix());
      // The move logs itself, both ways.
      if (!move_aside_to(path, aside)) return unreadable_not_saved();
    }
  }
  return write_file_atomic(path, json_write_pretty(value), {.temp_name = std::string(temp_name)});
}

BookList read_book_list(const std::filesystem::path& path, const char* member) {
  BookFile f = read_book_file(path);
  BookList out{.damaged = f.damaged};
  if (f.value.is_object())
    if (auto it = f.value.find(member); it != f.value.end() && it->is_array()) out.items = it->get<std::vector<Json>>();
  return out;
}

Status write_book_list(const std::filesystem::path& path, const char* member, const BookList& list,
                       std::string_view temp_name) {
  Json doc = Json::object();
  doc[member] = list.items;
  return write_book_file(path, doc, list.damaged, temp_name);
}

int64_t add_saturating(int64_t a, int64_t b) {
  const __int128 s = static_cast<__int128>(a) + b;
  if (s > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (s < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(s);
}

}  // namespace qs::ledger
