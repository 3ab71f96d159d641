#pragma once
// Reading what the owner dropped onto the window: only paths the window's
// drop handler recorded, links never followed, sizes bounded. The
// publisher's listing and reader of a dropped file or folder, and the
// wizard's reader of recipient tables and photos.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "base/result.h"

namespace qs::creation {

struct DroppedFile {
  std::string rel;
  std::uint64_t size = 0;
};
struct DroppedListing {
  bool folder = false;
  std::string name;
  std::vector<DroppedFile> files;
  std::uint64_t skipped = 0;
};
struct DroppedBytes {
  std::uint64_t size = 0;
  std::string data;  // base64
};
const RecordForm<DroppedFile>& record_form(Tag<DroppedFile>);
const RecordForm<DroppedListing>& record_form(Tag<DroppedListing>);
const RecordForm<DroppedBytes>& record_form(Tag<DroppedBytes>);

inline constexpr std::size_t kDroppedDepth = 8;
inline constexpr std::size_t kDroppedFiles = 2'000;
inline constexpr std::uint64_t kDroppedReadLimit = 209'715'200;

Result<DroppedListing> list_dropped_item(std::string_view path);
Result<DroppedBytes> read_dropped_file(std::string_view root, std::string_view rel);

// A dropped file ({name, kind, data}) or a dropped folder ({folder, files}).
struct WizardRead {
  std::optional<bool> folder;
  std::optional<std::vector<std::string>> files;
  std::optional<std::string> name;
  std::optional<std::string> kind;
  std::optional<std::string> data;
};
const RecordForm<WizardRead>& record_form(Tag<WizardRead>);

inline constexpr std::uint64_t kWizardFileLimit = 26'214'400;
inline constexpr std::size_t kWizardFolderPictures = 600;

// "table" (xlsx, xls, csv), "image" (png, jpg, jpeg, gif, webp, heic, heif)
// by the extension in ASCII lower case; none otherwise.
std::optional<std::string> dropped_file_kind(std::string_view name);
Result<WizardRead> read_wizard_file(std::string_view path, std::optional<std::string_view> wanted);
Result<WizardRead> read_dropped_for_wizard(std::string_view path);
Result<WizardRead> read_dropped_picture_in(std::string_view folder, std::string_view name);

// The bytes of a dropped picture, named by its path: a file dropped on the
// window, or a picture directly inside a dropped folder. Its size is judged
// against `max_bytes` before anything is read, so a large file never fills
// memory; the bytes are not judged here.
Result<std::string> read_dropped_picture(std::string_view path, std::uint64_t max_bytes);

}  // namespace qs::creation
