/*
 * Builds the paths of the printouts and photo folders and deletes what belongs to an entry.
 * parse_printout_file_name splits a file name into id and tail and accepts only the tails known
 * here, so remove_printout_files passes over other files in the folder. A whole-list tail is
 * removed whichever id stands before it. No state is kept; the folder is read afresh on each call.
 */
#include "creation/printouts.h"

#include <algorithm>

#include "creation/create_history.h"
#include "home/paths.h"

namespace qs::creation {

namespace {

bool all_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// "-" and 1 to 3 digits, no leading zero.
bool is_sheet_number(std::string_view s) {
  // Sizes 2 to 4 include the dash: "-7" and "-120" pass, "-0", "-07" and "-1000" fail.
  if (s.size() < 2 || s.size() > 4 || s[0] != '-' || s[1] == '0') return false;
  return std::all_of(s.begin() + 1, s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The stem before ".pending-" and whether 16 hex digits follow it.
std::optional<std::string_view> pending_stem(std::string_view tail) {
  const auto at = tail.find(".pending-");
  if (at == std::string_view::npos) return std::nullopt;
  // 9 is the length of ".pending-"; anything after the 16 digits, even an extension, makes the
  // name unknown.
  const std::string_view digits = tail.substr(at + 9);
  if (digits.size() != 16 || !all_hex(digits)) return std::nullopt;
  return tail.substr(0, at);
}

}  // namespace

std::filesystem::path printouts_dir() { return app_home_dir() / "printouts"; }

std::filesystem::path photo_folder(std::string_view id) { return app_home_dir() / "create-photos" / std::string(id); }

std::optional<PrintoutName> parse_printout_file_name(std::string_view name) {
  constexpr std::string_view kPrefix = "certificate-";
  if (!name.starts_with(kPrefix) || name.size() < kPrefix.size() + 32) return std::nullopt;
  const std::string_view id = name.substr(kPrefix.size(), 32);
  if (!all_hex(id)) return std::nullopt;
  const std::string_view tail = name.substr(kPrefix.size() + 32);
  // A tail with the marker is judged here alone and never falls through to the finished names:
  // "-12.pending-" plus 16 hex digits gives the stem "-12", a sheet.
  if (tail.find(".pending-") != std::string_view::npos) {
    const auto stem = pending_stem(tail);
    if (!stem || !(stem->empty() || *stem == "-list" || *stem == "-all" || is_sheet_number(*stem)))
      return std::nullopt;
    return PrintoutName{std::string(id), std::string(tail), true};
  }
  const bool sheet = tail.ends_with(".html") && is_sheet_number(tail.substr(0, tail.size() - 5));
  if (tail == ".html" || is_list_printout_tail(tail) || sheet) return PrintoutName{std::string(id), std::string(tail), false};
  return std::nullopt;
}

bool is_list_printout_tail(std::string_view tail) {
  if (tail == "-list.xlsx" || tail == "-all.html" || tail == "-list.csv") return true;
  const auto stem = pending_stem(tail);
  return stem && (*stem == "-list" || *stem == "-all");
}

void remove_printout_files(std::string_view id) {
  std::error_code ec;
  std::filesystem::directory_iterator it(printouts_dir(), ec);
  if (ec) return;
  for (const auto& item : it) {
    const std::string name = item.path().filename().string();
    const auto parsed = parse_printout_file_name(name);
    if (!parsed || !(is_list_printout_tail(parsed->tail) || parsed->id == id)) continue;
    std::error_code kind_ec;
    // is_regular_file follows links, so links are ruled out first; folders stay too.
    if (!item.is_symlink(kind_ec) && item.is_regular_file(kind_ec)) std::filesystem::remove(item.path(), kind_ec);
  }
}

void remove_photo_folder(std::string_view id) {
  // The id becomes a path component, and remove_all with an empty one would take the whole
  // create-photos folder.
  if (!is_history_id(id)) return;
  std::error_code ec;
  std::filesystem::remove_all(photo_folder(id), ec);
}

}  // namespace qs::creation
