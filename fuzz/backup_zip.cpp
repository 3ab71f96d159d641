// The backup archive reader on any file an owner may pick to restore from:
// the ZIP's directory, entry names, kinds and sizes, and the unpacking of
// its files into a folder. Nothing crashes; an entry name maps to one plain
// file name or to nothing; nothing is ever written outside the folder, and
// what unpacks is flat; an archive built here of files with safe, distinct
// names unpacks to exactly those files.
//
// Input: one byte that picks the form (0 the archive's bytes, 1 an entry
// name, 2 files to archive here: per file a byte of name length, the name,
// a byte of content length, the content), then the rest.
#include <unistd.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "base/text.h"
#include "check.h"
#include "recovery/backup_zip.h"

namespace {

namespace fs = std::filesystem;
using qs::recovery::backup_entry_file_name;
using qs::recovery::validate_backup_zip;

const fs::path& work_folder() {
  static const fs::path folder = [] {
    std::string name = (fs::temp_directory_path() / "qs-fuzz-backup-XXXXXX").string();
    return fs::path(::mkdtemp(name.data()));
  }();
  return folder;
}

std::map<std::string, std::string> files_in(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    qs::fuzz::check(entry.is_regular_file() && !entry.is_symlink(), "what unpacks is plain files, flat");
    std::ifstream in(entry.path(), std::ios::binary);
    out[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

// Unpacks the archive's bytes; the files unpacked when it passed.
std::optional<std::map<std::string, std::string>> unpack(std::string_view bytes) {
  const fs::path archive = work_folder() / "in.zip";
  const fs::path out = work_folder() / "out";
  std::ofstream(archive, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
  fs::create_directory(out);
  const bool passed = validate_backup_zip(archive, out).ok();
  size_t beside = 0;
  for (const auto& entry : fs::directory_iterator(work_folder()))
    beside += entry.path() != archive && entry.path() != out;
  qs::fuzz::check(beside == 0, "nothing is written outside the folder");
  std::optional<std::map<std::string, std::string>> files;
  if (passed) files = files_in(out);
  fs::remove_all(out);
  return files;
}

void entry_name(std::string_view name) {
  const auto file = backup_entry_file_name(name);
  if (!file) return;
  qs::fuzz::check(!file->empty() && *file != "." && *file != ".." &&
                      file->find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos,
                  "an entry name maps to one plain file name");
}

void built_here(std::string_view rest) {
  std::map<std::string, std::string> files;
  bool safe = true;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* sink = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* z = zip_open_from_source(sink, ZIP_TRUNCATE, &error);
  zip_source_keep(sink);
  std::deque<std::string> contents;  // the sources' bytes, alive until the archive closes
  while (rest.size() >= 2) {
    const size_t name_length = std::min<size_t>(static_cast<uint8_t>(rest[0]), rest.size() - 1);
    std::string name(rest.substr(1, name_length));
    rest.remove_prefix(1 + name_length);
    if (rest.empty()) break;
    const size_t length = std::min<size_t>(static_cast<uint8_t>(rest[0]), rest.size() - 1);
    const std::string& data = contents.emplace_back(rest.substr(1, length));
    rest.remove_prefix(1 + length);
    const auto file = backup_entry_file_name(name);
    // Folders are skipped, and a name that is not UTF-8 reads back converted.
    if (!file || name.ends_with('/') || name.find(' ') != std::string::npos || !qs::utf8_valid(name) ||
        !files.emplace(*file, data).second)
      safe = false;
    zip_source_t* source = zip_source_buffer(z, data.data(), data.size(), 0);
    if (zip_file_add(z, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(source);
      safe = false;
    }
  }
  const bool closed = zip_close(z) == 0;
  std::string bytes;
  if (closed && zip_source_open(sink) == 0) {
    char block[4096];
    for (zip_int64_t n; (n = zip_source_read(sink, block, sizeof block)) > 0;) bytes.append(block, size_t(n));
    zip_source_close(sink);
  }
  zip_source_free(sink);
  if (!closed) return;
  const auto unpacked = unpack(bytes);
  if (!safe || files.empty()) return;
  qs::fuzz::check(unpacked && *unpacked == files, "an archive of safe, distinct names unpacks to its files");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: (void)unpack(rest); break;
    case 1: entry_name(rest); break;
    case 2: built_here(rest); break;
  }
  return 0;
}
