/*
 * Stores the owner's marks and the recipients' photos as picture files and turns them back into
 * data URLs for the sheets. A save checks the kind or history id first, then the picture, and
 * replaces the file after that. Reading recognises the picture again from its bytes, so a damaged
 * file counts as absent. Saving or clearing a mark ends with a fresh read of both marks, and that
 * is what the caller gets back.
 */
#include "creation/certificate_marks.h"

#include <vector>

#include "base/files.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "creation/create_history.h"
#include "creation/dropped_files.h"
#include "creation/history_steps.h"
#include "creation/image_data.h"
#include "creation/printouts.h"
#include "home/paths.h"
#include "records/json_members.h"

namespace qs::creation {

namespace {

// An absent file, a failed read and bytes that are no known picture all come out as none, so a
// sheet is drawn without the picture instead of being refused.
std::optional<std::string> read_picture(const std::filesystem::path& path, std::size_t most) {
  using Picture = std::optional<std::string>;
  return read_file(path, ReadMost{most})
      .match([](std::string_view bytes) { return image_bytes_data_url(bytes); }, [] { return Picture(); },
             [](std::string) { return Picture(); });
}

}  // namespace

BOOST_DESCRIBE_STRUCT(MarkPictures, (), (logo, stamp))
const RecordForm<MarkPictures>& record_form(Tag<MarkPictures>) {
  static const RecordForm<MarkPictures> form = described_form<MarkPictures>("MarkPictures");
  return form;
}

Result<std::filesystem::path> certificate_mark_path(std::string_view kind) {
  // Only these two words get into the file name below, so kind cannot add a folder step to the
  // path.
  if (kind != "logo" && kind != "stamp") return fail(std::string("로고나 도장만 넣을 수 있어요."));
  return app_home_dir() / "cert-assets" / (std::string(kind) + ".img");
}

std::optional<std::string> read_certificate_mark(std::string_view kind) {
  auto path = certificate_mark_path(kind);
  if (!path) return std::nullopt;
  return read_picture(*path, kMarkLimit);
}

MarkPictures read_certificate_marks() { return {read_certificate_mark("logo"), read_certificate_mark("stamp")}; }

CertificateMarks read_marks_style() {
  const MarkPictures pictures = read_certificate_marks();
  CertificateMarks marks;
  // The picture travels once, in the style text, however many sheets use it; the sheets carry just
  // an element of class "logo" or "stamp". The URL stands unquoted in url(), so it must hold no
  // spaces, quotes or parentheses.
  if (pictures.logo) marks.style += ":root{--logo:url(" + *pictures.logo + ")}";
  if (pictures.stamp) marks.style += ":root{--stamp:url(" + *pictures.stamp + ")}";
  marks.has_logo = pictures.logo.has_value();
  marks.has_stamp = pictures.stamp.has_value();
  return marks;
}

Result<MarkPictures> save_certificate_mark(std::string_view kind, std::string_view image) {
  auto path = certificate_mark_path(kind);
  if (!path) return std::move(path).take_error();
  auto picture = image_data_url(image, kMarkLimit);
  if (!picture) return std::move(picture).take_error();
  if (auto written = replace_file_durably(*path, picture->bytes); !written) return std::move(written).take_error();
  return read_certificate_marks();
}

Result<MarkPictures> clear_certificate_mark(std::string_view kind) {
  auto path = certificate_mark_path(kind);
  if (!path) return std::move(path).take_error();
  std::error_code ec;
  std::filesystem::remove(*path, ec);
  // Clearing a mark that was not set counts as success.
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(std::string("지우지 못했어요."));
  return read_certificate_marks();
}

std::filesystem::path photo_path(std::string_view id, std::size_t index) {
  return photo_folder(id) / (std::to_string(index) + ".img");
}

std::optional<std::string> read_recipient_photo(std::string_view id, std::size_t index) {
  if (!is_history_id(id)) return std::nullopt;
  return read_picture(photo_path(id, index), kPhotoLimit);
}

Result<std::uint64_t> save_recipient_photos(std::string_view id, const Json& photos) {
  constexpr std::string_view kNotFound = "기록을 찾지 못했어요.";
  if (!is_history_id(id)) return fail(std::string(kNotFound));
  auto entry = get_create_history_entry(id);
  if (!entry) return std::move(entry).take_error();
  const Json* recipients = json_member(*entry, "recipients");
  // One photo per recipient: three recipients allow three photos. An entry with no recipient list,
  // or an empty one, still has room for one.
  const std::size_t room = recipients && recipients->is_array() ? std::max<std::size_t>(recipients->size(), 1) : 1;
  if (!photos.is_array() || photos.size() > room) return fail(std::string("사진이 받는 사람보다 많아요."));
  // All photos are decoded before the first file is touched, so a bad picture at index 2 leaves
  // the files of indexes 0 and 1 as they were.
  std::vector<std::optional<std::string>> decoded;
  for (const Json& photo : photos) {
    if (photo.is_null()) {
      // The empty place keeps later photos at their own index, which becomes their file name.
      decoded.emplace_back();
      continue;
    }
    const std::string* text = json_text(&photo);
    if (!text) return fail(std::string("PNG 나 JPG 그림만 넣을 수 있어요."));
    if (text->starts_with("data:")) {
      auto picture = image_data_url(*text, kPhotoLimit);
      if (!picture) return std::move(picture).take_error();
      decoded.emplace_back(std::move(picture->bytes));
      continue;
    }
    // A dropped picture's path: read here, so that its bytes never pass
    // through the page.
    auto bytes = read_dropped_picture(*text, kPhotoLimit);
    if (!bytes) return std::move(bytes).take_error();
    if (!image_bytes_data_url(*bytes))
      return fail(std::filesystem::path(*text).filename().string() + ": 그림 파일이 아니거나 너무 커요.");
    decoded.emplace_back(std::move(*bytes));
  }
  std::uint64_t written = 0;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const auto path = photo_path(id, i);
    // Null removes the file of this index. Indexes past the end of the list are not visited, so a
    // shorter list leaves later photos in place.
    if (!decoded[i]) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
      continue;
    }
    if (auto saved = replace_file_durably(path, *decoded[i]); !saved) return std::move(saved).take_error();
    ++written;
  }
  // The sheets print the photos from now on.
  if (written > 0)
    if (Status slot = mark_history_photo_slot(id); !slot) return std::move(slot).take_error();
  // Removals are not counted: a list of one picture and two nulls gives 1.
  return written;
}

}  // namespace qs::creation
