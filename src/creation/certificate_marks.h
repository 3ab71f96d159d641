#pragma once
// The owner's certificate marks ("cert-assets/logo.img", "stamp.img") and
// the recipients' photos ("create-photos/<id>/<i>.img"): raw PNG or JPEG
// bytes, recognised again by their signature, handed out as data URLs.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "creation/certificate_sheet.h"

namespace qs::creation {

struct MarkPictures {
  std::optional<std::string> logo;
  std::optional<std::string> stamp;
};
const RecordForm<MarkPictures>& record_form(Tag<MarkPictures>);

// "로고나 도장만 넣을 수 있어요." for a kind other than "logo" and "stamp".
Result<std::filesystem::path> certificate_mark_path(std::string_view kind);
std::optional<std::string> read_certificate_mark(std::string_view kind);
MarkPictures read_certificate_marks();
CertificateMarks read_marks_style();
Result<MarkPictures> save_certificate_mark(std::string_view kind, std::string_view image);
Result<MarkPictures> clear_certificate_mark(std::string_view kind);

std::filesystem::path photo_path(std::string_view id, std::size_t index);
// None for an id that is not 32 hexadecimal digits, a missing or unreadable
// file, or bytes that are neither PNG nor JPEG.
std::optional<std::string> read_recipient_photo(std::string_view id, std::size_t index);
// Writes the photos of an entry by index (null removes one), each a
// picture's data URL or the path of a dropped picture (a dropped file, or a
// picture directly inside a dropped folder); the count written. Once one is
// written the entry's sheets have their photo slot.
Result<std::uint64_t> save_recipient_photos(std::string_view id, const Json& photos);

}  // namespace qs::creation
