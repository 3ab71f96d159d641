#pragma once
// The printouts folder ("printouts" in the data folder): file names tied to
// a creation entry's id, and the removal of an entry's files together with
// every whole-list file; the recipients' photo folders ("create-photos/<id>").
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qs::creation {

std::filesystem::path printouts_dir();
std::filesystem::path photo_folder(std::string_view id);

struct PrintoutName {
  std::string id;    // the 32 digits as they stand
  std::string tail;  // what follows them
  bool temporary = false;
};
// "certificate-<32 hex><tail>" with a known tail; none otherwise.
std::optional<PrintoutName> parse_printout_file_name(std::string_view name);
bool is_list_printout_tail(std::string_view tail);

// Plain files of the id and every whole-list file; failures are skipped.
void remove_printout_files(std::string_view id);
// The entry's photo folder with what is in it; only for a 32-digit id.
void remove_photo_folder(std::string_view id);

}  // namespace qs::creation
