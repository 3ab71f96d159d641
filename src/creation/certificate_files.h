#pragma once
// Spreadsheets the wizard's interface builds and the core stores: a
// finished entry's recipient list beside its printouts, and blank sample
// lists in the Downloads folder, never over an earlier copy.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/record.h"
#include "base/result.h"

namespace qs::creation {

struct SavedFile {
  std::string path;
  std::optional<std::string> where;
};
const RecordForm<SavedFile>& record_form(Tag<SavedFile>);

inline constexpr std::size_t kSavedFileTextLimit = 11'184'818;

// XDG_DOWNLOAD_DIR when it is a folder, else "~/Downloads" when it is one,
// else the home folder.
std::filesystem::path sample_folder();
void remember_sample_file(const std::filesystem::path& path);

Result<SavedFile> certificate_file_save(std::string_view kind, std::string_view name, std::string_view data,
                                        bool open);
Status certificate_sample_open(std::string_view path);

}  // namespace qs::creation
