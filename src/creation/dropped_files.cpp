/*
 * Lists and reads what was dropped on the window, answering with names, sizes and base64 text or
 * raw bytes. Entry points check the path against the drop record before touching the disk, then
 * judge the entry's kind and size, and only then load it through one bounded reader;
 * read_wizard_file leaves the drop check to its callers. A folder listing gives relative paths
 * that the matching reader takes back together with the same root. Refusals carry a text for the
 * user, and no state is kept here.
 */
#include "creation/dropped_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "base/files.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "ipfs/dropped_paths.h"

namespace qs::creation {

namespace fs = std::filesystem;

namespace {

enum class ItemKind { missing, link, folder, file };

struct Item {
  ItemKind kind = ItemKind::missing;
  std::uint64_t size = 0;
};

// The path's own entry, a link not followed.
Item own_entry(const fs::path& path) {
  struct stat st {};
  // lstat describes a link itself and not its target, so a link is not mistaken for the file it
  // points to. A failure of any sort, not just an absent path, comes back as missing.
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode)) return {ItemKind::link, 0};
  if (S_ISDIR(st.st_mode)) return {ItemKind::folder, 0};
  return {ItemKind::file, static_cast<std::uint64_t>(st.st_size)};
}

// The text with every byte that does not start or continue a well-formed
// UTF-8 sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the expected length; C0, C1, F5 and above and stray continuation bytes
    // get 0. utf8_valid then judges the whole sequence.
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) len = 3;
    else if (c >= 0xF0 && c <= 0xF4) len = 4;
    else if (c >= 0x80) len = 0;
    if (len > 0 && i + len <= s.size() && utf8_valid(s.substr(i, len))) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Moving on by a single byte lets the next good character survive: FF 41 becomes U+FFFD and
      // "A", and a cut-off E2 82 becomes two U+FFFD.
      ++i;
    }
  }
  return out;
}

// For answers and messages. Callers open the file by the path they were given, since a replaced
// byte no longer matches the name on disk.
std::string last_component(std::string_view path) {
  return replace_invalid_utf8(fs::path(std::string(path)).filename().string());
}

// Hidden files and the clutter macOS and Windows leave in folders. The walk passes over these
// without adding to the skipped count.
bool is_ignored_name(const std::string& name) {
  if (name.starts_with(".") || name == "__MACOSX") return true;
  const std::string lower = to_lower_ascii(name);
  return lower == "desktop.ini" || lower == "thumbs.db";
}

// Walks depth first, adding to the caller's files and skipped. The dropped folder has depth 0, so
// files up to eight folders below it are listed; a folder at depth 9 is not opened and adds 1 to
// skipped, however much it holds.
Status walk_dropped_folder(const fs::path& root, const fs::path& folder, std::size_t depth,
                           std::vector<DroppedFile>& files, std::uint64_t& skipped) {
  if (depth > kDroppedDepth) {
    ++skipped;
    return {};
  }
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(std::string("폴더를 읽지 못했어요."));
  std::vector<fs::path> items;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(std::string("폴더를 읽지 못했어요."));
    items.push_back(it->path());
  }
  // Directory order is up to the file system; sorting by the raw path makes the listing
  // repeatable.
  std::sort(items.begin(), items.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  for (const fs::path& item : items) {
    if (is_ignored_name(item.filename().string())) continue;
    const Item entry = own_entry(item);
    if (entry.kind == ItemKind::link) {
      ++skipped;
    } else if (entry.kind == ItemKind::folder) {
      if (auto walked = walk_dropped_folder(root, item, depth + 1, files, skipped); !walked) return walked;
    } else if (entry.kind == ItemKind::file) {
      // Tested before adding, so 2,000 files pass and one more fails the whole listing instead of
      // cutting it short.
      if (files.size() >= kDroppedFiles) return fail(std::string("파일이 너무 많아요(2000개까지)."));
      const fs::path rel = item.lexically_relative(root);
      // The path must stay below the root, because read_dropped_file joins it to the root again.
      if (rel.empty() || rel.native().starts_with("..")) return fail(std::string("경로가 이상해요."));
      files.push_back({replace_invalid_utf8(rel.generic_string()), entry.size});
    }
  }
  return {};
}

// Splits at each slash and judges the parts: "a/b.txt" gives "a" and "b.txt" and passes. Empty
// parts and parts that start with a dot are refused, which rules out "a//b", "a/", ".." and hidden
// names. An empty text is refused as well, so read_dropped_file handles that case before calling.
bool is_plain_rel(std::string_view rel) {
  if (rel.size() > 1024 || rel.starts_with("/")) return false;
  // The explicit length 3 keeps the NUL in the set; read as a C string, the literal would end
  // before it.
  if (rel.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) return false;
  for (std::size_t start = 0;;) {
    const auto slash = rel.find('/', start);
    const std::string_view part = rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part.starts_with(".")) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// The canonical path begins, component by component, with the root.
bool inside(const fs::path& root, const fs::path& target) {
  // Comparing components instead of text keeps /drop/ab from passing as inside /drop/a. Equal
  // paths count as inside.
  auto r = root.begin(), t = target.begin();
  for (; r != root.end(); ++r, ++t)
    if (t == target.end() || *r != *t) return false;
  return true;
}

Result<std::string> read_whole(const fs::path& path, std::uint64_t most, std::string_view failure) {
  using Whole = Result<std::string>;
  // The limit goes to the read as well, because the file may have grown since own_entry measured
  // it. Both other outcomes are reported with the caller's one text.
  return read_file(path, ReadMost{most})
      .match([](std::string bytes) -> Whole { return bytes; }, [&]() -> Whole { return fail(std::string(failure)); },
             [&](std::string) -> Whole { return fail(std::string(failure)); });
}

}  // namespace

// described_form works from the members named here, so a field missing from this list is missing
// from the record too.
BOOST_DESCRIBE_STRUCT(DroppedFile, (), (rel, size))
const RecordForm<DroppedFile>& record_form(Tag<DroppedFile>) {
  static const RecordForm<DroppedFile> form = described_form<DroppedFile>("DroppedFile");
  return form;
}
BOOST_DESCRIBE_STRUCT(DroppedListing, (), (folder, name, files, skipped))
const RecordForm<DroppedListing>& record_form(Tag<DroppedListing>) {
  using L = DroppedListing;
  static const RecordForm<L> form = described_form<L>("DroppedListing");
  return form;
}
BOOST_DESCRIBE_STRUCT(DroppedBytes, (), (size, data))
const RecordForm<DroppedBytes>& record_form(Tag<DroppedBytes>) {
  static const RecordForm<DroppedBytes> form = described_form<DroppedBytes>("DroppedBytes");
  return form;
}
const RecordForm<WizardRead>& record_form(Tag<WizardRead>) {
  using W = WizardRead;
  static const RecordForm<W> form{"WizardRead",
                                  {{"folder", &W::folder, omit_absent},
                                   {"files", &W::files, omit_absent},
                                   {"name", &W::name, omit_absent},
                                   {"kind", &W::kind, omit_absent},
                                   {"data", &W::data, omit_absent}}};
  return form;
}

Result<DroppedListing> list_dropped_item(std::string_view path) {
  if (!ipfs::is_dropped_path(path)) return fail(std::string("방금 창에 놓은 파일·폴더만 읽을 수 있어요."));
  const fs::path root{std::string(path)};
  const Item item = own_entry(root);
  if (item.kind == ItemKind::missing) return fail(std::string("파일을 찾지 못했어요."));
  if (item.kind == ItemKind::link) return fail(std::string("파일이나 폴더가 아니에요(바로가기는 따라가지 않아요)."));
  DroppedListing listing;
  listing.name = last_component(path);
  if (item.kind == ItemKind::file) {
    // The empty rel stands for the dropped file itself, and read_dropped_file takes it back in
    // that sense.
    listing.files.push_back({"", item.size});
    return listing;
  }
  listing.folder = true;
  if (auto walked = walk_dropped_folder(root, root, 0, listing.files, listing.skipped); !walked)
    return std::move(walked).take_error();
  return listing;
}

Result<DroppedBytes> read_dropped_file(std::string_view root, std::string_view rel) {
  if (!ipfs::is_dropped_path(root)) return fail(std::string("방금 창에 놓은 파일·폴더만 읽을 수 있어요."));
  fs::path target{std::string(root)};
  // With an empty rel the root itself is the target; if that is a folder, the kind check below
  // refuses it.
  if (!rel.empty()) {
    if (!is_plain_rel(rel)) return fail(std::string("파일 경로가 올바르지 않아요."));
    target /= std::string(rel);
    std::error_code ec;
    // canonical resolves links in every component, while own_entry notices a link only in the last
    // one. So root/out/x, where out is a link to another place, passes is_plain_rel and is caught
    // here. The root is resolved too, since a link above it would otherwise make the two paths
    // differ.
    const fs::path canonical_root = fs::canonical(std::string(root), ec);
    if (ec) return fail(std::string("폴더를 찾지 못했어요."));
    const fs::path canonical_target = fs::canonical(target, ec);
    if (ec) return fail(std::string("파일을 찾지 못했어요."));
    if (!inside(canonical_root, canonical_target)) return fail(std::string("놓은 폴더 밖의 파일은 읽지 않아요."));
  }
  const Item item = own_entry(target);
  if (item.kind == ItemKind::missing) return fail(std::string("파일을 찾지 못했어요."));
  if (item.kind != ItemKind::file) return fail(std::string("파일이 아니에요(바로가기는 따라가지 않아요)."));
  // Refuses before any bytes are loaded; the limit is 200 x 1024 x 1024 = 209,715,200.
  if (item.size > kDroppedReadLimit) return fail(std::string("파일이 너무 커요(200MB 까지)."));
  auto bytes = read_whole(target, kDroppedReadLimit, "파일을 읽지 못했어요.");
  if (!bytes) return std::move(bytes).take_error();
  // size counts the raw bytes, not the base64 text, which takes 4 characters for every 3 bytes.
  return DroppedBytes{bytes->size(), base64_encode(*bytes)};
}

std::optional<std::string> dropped_file_kind(std::string_view name) {
  // What follows the last dot decides: "list.old.CSV" is a table, while "photo" and "photo." have
  // no kind.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string ext = to_lower_ascii(name.substr(dot + 1));
  if (ext == "xlsx" || ext == "xls" || ext == "csv") return "table";
  for (const char* image : {"png", "jpg", "jpeg", "gif", "webp", "heic", "heif"})
    if (ext == image) return "image";
  return std::nullopt;
}

// The path must already have passed a drop check, as it has in both callers here. Without wanted,
// tables and images are both accepted; with it, the kind has to match. The kind comes from the
// name alone, so a wrong extension is refused before the disk is touched and the contents are not
// examined.
Result<WizardRead> read_wizard_file(std::string_view path, std::optional<std::string_view> wanted) {
  const std::string name = last_component(path);
  const auto kind = dropped_file_kind(name);
  if (!kind) return fail(std::string("명단 표(xlsx·xls·csv)나 사진 파일만 읽어요."));
  if (wanted && *kind != *wanted) return fail(std::string("사진 파일만 읽어요."));
  const fs::path file{std::string(path)};
  const Item item = own_entry(file);
  if (item.kind == ItemKind::missing) return fail(std::string("파일을 찾지 못했어요."));
  if (item.kind != ItemKind::file) return fail(std::string("파일이 아니에요."));
  if (item.size > kWizardFileLimit) return fail(name + " — 너무 커요(25MB 까지).");
  auto bytes = read_whole(file, kWizardFileLimit, "파일을 읽지 못했어요.");
  if (!bytes) return std::move(bytes).take_error();
  WizardRead answer;
  answer.name = name;
  answer.kind = *kind;
  answer.data = base64_encode(*bytes);
  return answer;
}

Result<WizardRead> read_dropped_for_wizard(std::string_view path) {
  if (!ipfs::is_dropped_path(path)) return fail(std::string("방금 창에 놓은 파일만 읽을 수 있어요."));
  const fs::path folder{std::string(path)};
  const Item item = own_entry(folder);
  if (item.kind == ItemKind::missing) return fail(std::string("파일을 찾지 못했어요."));
  // A dropped link takes this way too and is refused there.
  if (item.kind != ItemKind::folder) return read_wizard_file(path, std::nullopt);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(std::string("폴더를 읽지 못했어요."));
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // Direct entries only: subfolders are not entered and links are left out.
    if (name.starts_with(".") || own_entry(it->path()).kind != ItemKind::file) continue;
    // Tables in a folder are passed over. Names alone are gathered here; read_dropped_picture_in
    // loads one picture at a time.
    if (dropped_file_kind(name) == std::optional<std::string>("image")) names.push_back(replace_invalid_utf8(name));
  }
  std::sort(names.begin(), names.end());
  // Counted after filtering, so other files in the folder do not use up the limit.
  if (names.size() > kWizardFolderPictures) return fail(std::string("한 폴더에 사진 600장까지 읽어요."));
  WizardRead answer;
  answer.folder = true;
  answer.files = std::move(names);
  return answer;
}

Result<std::string> read_dropped_picture(std::string_view path, std::uint64_t max_bytes) {
  constexpr std::string_view kNotDropped = "방금 창에 놓은 파일만 읽을 수 있어요.";
  const fs::path file{std::string(path)};
  const std::string name = file.filename().string();
  // A picture of a dropped folder lies directly inside it.
  const bool in_dropped_folder = !name.empty() && !name.starts_with(".") &&
                                 name.find_first_of(std::string_view("\\:\0", 3)) == std::string::npos &&
                                 ipfs::is_dropped_path(file.parent_path().string()) &&
                                 own_entry(file.parent_path()).kind == ItemKind::folder;
  // Either route is enough. The name rules above belong to the folder route, where own_entry on
  // the parent also keeps a dropped link to a folder from being followed.
  if (!ipfs::is_dropped_path(path) && !in_dropped_folder) return fail(std::string(kNotDropped));
  // Used in messages; the kind check and the read take the unaltered name and path.
  const std::string shown = last_component(path);
  if (dropped_file_kind(name) != std::optional<std::string>("image")) return fail(shown + ": 사진 파일만 읽어요.");
  const Item item = own_entry(file);
  if (item.kind == ItemKind::missing) return fail(shown + ": 파일을 찾지 못했어요.");
  if (item.kind != ItemKind::file) return fail(shown + ": 파일이 아니에요.");
  if (item.size > max_bytes) return fail(shown + ": 그림 파일이 아니거나 너무 커요.");
  return read_whole(file, max_bytes, shown + ": 파일을 읽지 못했어요.");
}

Result<WizardRead> read_dropped_picture_in(std::string_view folder, std::string_view name) {
  if (!ipfs::is_dropped_path(folder)) return fail(std::string("방금 창에 놓은 폴더만 읽을 수 있어요."));
  // The name must be a single component, so the joined path stays directly inside the folder.
  if (name.empty() || name.starts_with(".") || name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos)
    return fail(std::string("파일 이름이 올바르지 않아요."));
  const fs::path dir{std::string(folder)};
  if (own_entry(dir).kind != ItemKind::folder) return fail(std::string("폴더가 아니에요."));
  // The drop check on the folder covers this path; the file's own kind and size are judged in the
  // call.
  return read_wizard_file((dir / std::string(name)).string(), "image");
}

}  // namespace qs::creation
