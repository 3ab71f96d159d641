#pragma once
// The last reading of a small file, kept with the file's identity so that
// asking again while the file stays the same costs one stat and no read.
//
// The identity is device, inode, size, mode and the change and modification
// times in nanoseconds. A file that changed, appeared or vanished is read
// again at once. A rewrite within one timestamp tick and at the same size
// leaves the identity unchanged, so a reading taken while the modification
// time was that close to the clock is not trusted: the file is read again on
// every request until a reading is taken well after its last write.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/files.h"
#include "crypto/secure.h"

namespace qs {

namespace fs = std::filesystem;

class CachedFile {
 public:
  // What identifies one state of a file.
  struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    mode_t mode = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  // One look at a path: the clock, then the stat.
  struct Look {
    std::int64_t now_ns = 0;
    std::optional<Stamp> stamp;  // nothing: no file at the path, or see `unknown`
    bool unknown = false;        // the stat failed for another reason than a missing file
  };
  static Look look_at(const fs::path& path);
  static std::optional<Stamp> stamp_of(const fs::path& path);
  // Whether the look shows the file as it will stay while its stamp does: no
  // file, or one last written well before the look (see above). A look whose
  // stat failed shows nothing for sure.
  static bool settled(const Look& look);

  CachedFile() = default;
  CachedFile(const CachedFile&) = delete;
  CachedFile& operator=(const CachedFile&) = delete;
  ~CachedFile();

  // Calls `use` with the content of the file at `path` (nothing when it is
  // missing or unreadable) and returns what it returns. `use` runs under
  // this file's lock and must not keep the view. A reading that failed is
  // logged and never kept: the next call reads the file again.
  template <class F>
  auto with(const fs::path& path, F&& use) {
    // The clock and the stat are taken before the lock, so callers do not
    // queue behind each other's system calls.
    return with_look(path, look_at(path), [&use](std::optional<std::string_view> text, bool) { return use(text); });
  }

  // The same with a look the caller took. `use` is also told whether the
  // content it sees is trusted to be what look.stamp describes: while the
  // file keeps that stamp, the content stays the same.
  template <class F>
  auto with_look(const fs::path& path, const Look& look, F&& use) {
    std::lock_guard lock(mu_);
    refresh(path, look);
    return use(text_ ? std::optional<std::string_view>(std::string_view(*text_)) : std::nullopt, trusted_);
  }

 private:
  void refresh(const fs::path& path, const Look& look);
  void drop_text();

  std::mutex mu_;
  bool have_ = false;  // a reading is held
  bool trusted_ = false;
  fs::path path_;
  std::optional<Stamp> stamp_;  // nothing: no file at the path
  std::optional<SecretText> text_;
};

// A value made from a file's content (`make(const FileRead&)`), kept while the
// file keeps its identity, by the rule above: asking again costs one stat
// while the file stays as it was, and a file written just now is read again
// on every ask until it has settled, and so is one that could not be read.
template <class T>
class CachedValue {
 public:
  template <class Make>
  std::shared_ptr<const T> get(const fs::path& path, ReadMost most, Make&& make) {
    // The stat comes before the read: a write between the two leaves a stamp
    // older than the content, which the next ask reads again.
    const CachedFile::Look look = CachedFile::look_at(path);
    const bool settled = CachedFile::settled(look);
    {
      std::lock_guard lock(mu_);
      if (value_ && settled && path_ == path && stamp_ == look.stamp) return value_;
    }
    const FileRead read = read_file(path, most);
    auto made = std::make_shared<const T>(make(read));
    std::lock_guard lock(mu_);
    // What was made from a failed read is not kept: the next ask reads again.
    const bool unreadable = read.match([](const std::string&) { return false; }, [] { return false; },
                                       [](const std::string&) { return true; });
    value_ = settled && !unreadable ? made : nullptr;
    path_ = path;
    stamp_ = look.stamp;
    return made;
  }

 private:
  std::mutex mu_;
  std::shared_ptr<const T> value_;
  fs::path path_;
  std::optional<CachedFile::Stamp> stamp_;
};

// A file that only grows at its end, one line at a time (a journal), read
// a step at a time: a step reads only the bytes after those read before,
// once the last bytes read are found unchanged in their place, so asking
// after one more line costs one stat and one short read however long the
// file is. Any other change (another file in its place, a shorter file, a
// rewrite that moved the bytes read) reads the file anew. Like CachedFile,
// an unchanged stamp is taken at its word only once it has settled; before
// that each step checks the bytes.
class GrowingFile {
 public:
  struct Step {
    enum class Kind : std::uint8_t { same, grew, anew };
    Kind kind = Kind::anew;
    // grew: the whole lines after those read before; anew: the file's whole
    // lines (empty when missing or unreadable; one that could not be read is
    // read again at the next step).
    std::string lines;
    std::uint64_t lines_at = 0;  // where `lines` starts in the file
    bool exists = false;         // anew: a file was read
    bool failed = false;         // anew: a file is there but could not be read
    std::string error;           // failed: the system's reason
  };
  // A file past `most` is not read: the step fails as for any unreadable.
  Step next(const fs::path& path, const CachedFile::Look& look, ReadMost most);
  // The bytes after the last line end as the last step saw them: a line
  // being written, or a last line without its end.
  const std::string& rest() const { return rest_; }
  std::uint64_t rest_at() const { return end_; }

 private:
  Step anew(int fd, const fs::path& path, const CachedFile::Look& look);
  void took(std::string_view whole_lines, const CachedFile::Look& look);

  bool have_ = false;
  fs::path path_;
  std::optional<CachedFile::Stamp> stamp_;
  bool trusted_ = false;
  std::uint64_t end_ = 0;  // the bytes read as whole lines
  std::string tail_;       // their last bytes, to find in place
  std::string rest_;
};

// How many times any cached file was opened for reading since the start;
// tests compare it before and after.
std::uint64_t cached_file_reads_for_tests();

// Puts a reader of the tests' own in place of read_file for CachedFile's
// readings (nullptr: read_file again).
using CachedFileReader = FileRead (*)(const fs::path&);
void set_cached_file_reader_for_tests(CachedFileReader reader);

}  // namespace qs
