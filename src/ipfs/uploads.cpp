/*
 * Adds content to the local IPFS node from three sources: bytes already in memory, a dropped path,
 * or several files joined into one folder. The two single-file routes end in ipfs_add_pinned. The
 * bundle route fills a multipart form and a manifest side by side, posts the form once, then picks
 * the folder's hash out of the reply lines.
 */
#include "ipfs/uploads.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/files.h"
#include "base/record_describe.h"
#include "ipfs/bundle_page.h"
#include "ipfs/daemon_client.h"
#include "ipfs/dropped_paths.h"
#include "ipfs/metadata_document.h"
#include "records/text_helpers.h"

namespace qs::ipfs {

namespace {

// Borrows the bytes without copying, so the vector must outlive the view and stay unchanged while
// it is in use.
std::string_view uploads_bytes_view(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

BundleEntry uploads_manifest_entry(std::string name, std::size_t size) {
  return BundleEntry{std::move(name), static_cast<std::uint64_t>(size)};
}

}  // namespace

std::string bundle_entry_name(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '/' || c == '\\') c = '_';
  return out;
}

BOOST_DESCRIBE_STRUCT(BundleEntry, (), (name, size))
const RecordForm<BundleEntry>& record_form(Tag<BundleEntry>) {
  static const RecordForm<BundleEntry> form = described_form<BundleEntry>("BundleEntry");
  return form;
}

BOOST_DESCRIBE_STRUCT(AddedBundle, (), (cid, files))
const RecordForm<AddedBundle>& record_form(Tag<AddedBundle>) {
  static const RecordForm<AddedBundle> form = described_form<AddedBundle>("AddedBundle");
  return form;
}

Result<AddedFile> ipfs_add_file(const Incoming& file) {
  return ipfs_add_pinned(file.name, uploads_bytes_view(file.bytes));
}

Result<AddedFile> ipfs_add_dropped(std::string_view path) {
  // This test comes before any disk access, so a path that was not dropped is refused unread.
  if (!is_dropped_path(path)) return fail(std::string(kNotDroppedText));
  const std::filesystem::path p{std::string(path)};
  // Paths arrive as text already, so the name needs no lossy step here.
  const std::string name = p.filename().string();
  using Added = Result<AddedFile>;
  // The three handlers cover bytes read, no such file, and a read error with its own text. The
  // missing case carries no text, so ENOENT's wording is supplied.
  return read_file(p, kDroppedAddMost)
      .match([&](std::string_view bytes) { return ipfs_add_pinned(name, bytes); },
             []() -> Added { return fail("파일을 읽지 못했습니다: " + std::string(std::strerror(ENOENT))); },
             [](std::string why) -> Added { return fail("파일을 읽지 못했습니다: " + why); });
}

Result<AddedBundle> ipfs_add_bundle(const std::vector<Incoming>& files, const std::optional<Json>& metadata) {
  // A JSON null counts as no metadata. Metadata alone is enough for a bundle, but null with no
  // files is refused below.
  const bool has_metadata = metadata.has_value() && !metadata->is_null();
  if (files.empty() && !has_metadata) return fail(std::string(kNothingToAddText));
  MultipartForm form;
  std::vector<BundleEntry> manifest;
  for (const Incoming& f : files) {
    std::string name = bundle_entry_name(f.name);
    form.add_file("file", name, uploads_bytes_view(f.bytes));
    // Each form part gets its manifest entry at once, which keeps both in the same order. The name
    // is moved here because the form has already been given it.
    manifest.push_back(uploads_manifest_entry(std::move(name), f.bytes.size()));
  }
  if (has_metadata) {
    const std::string doc = metadata_document_text(*metadata);
    form.add_file("file", "metadata.json", doc);
    manifest.push_back(uploads_manifest_entry("metadata.json", doc.size()));
    if (auto page = render_bundle_page(*metadata)) {
      form.add_file("file", "index.html", *page);
      manifest.push_back(uploads_manifest_entry("index.html", page->size()));
    }
  }
  auto reply = ipfs_post_json("pin=true&cid-version=0&wrap-with-directory=true", std::move(form));
  if (!reply) return std::move(reply).take_error();
  auto lines = parse_ipfs_add_lines(*reply);
  if (lines.empty()) return fail(std::string(kNoFolderHashText));
  // The wrapping folder is the reply line with an empty name. For lines named "a.png",
  // "metadata.json" and "", the third is taken; if every line has a name, the last one is used.
  const IpfsAddedFile* folder = &lines.back();
  for (const IpfsAddedFile& l : lines)
    if (l.name.empty()) {
      folder = &l;
      break;
    }
  return AddedBundle{folder->hash, std::move(manifest)};
}

}  // namespace qs::ipfs
