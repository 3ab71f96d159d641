#pragma once
// The three outcomes of reading a record, made on the real file: left as it
// is (read), removed (missing), or there but unreadable, three ways: a
// folder in the file's place (as root ignores permissions, no mode bits can
// make a file unreadable), opens failing as with no descriptor free, and a
// file far past the most of any kind (sparse, so it costs no disk). A table
// of cases runs one call under each and says what it must answer.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>

#include "base/files.h"
#include "support/failing_opens.h"

namespace qs::test {

enum class ReadOutcome { read, missing, folder_in_place, open_fails, too_large };
inline constexpr ReadOutcome kReadOutcomes[] = {ReadOutcome::read, ReadOutcome::missing, ReadOutcome::folder_in_place,
                                                ReadOutcome::open_fails, ReadOutcome::too_large};
// The size of a file past every kind's most.
inline constexpr std::uint64_t kTooLargeBytes = std::uint64_t{5} << 30;

inline std::string_view read_outcome_name(ReadOutcome o) {
  switch (o) {
    case ReadOutcome::read: return "read";
    case ReadOutcome::missing: return "missing";
    case ReadOutcome::folder_in_place: return "unreadable (a folder in its place)";
    case ReadOutcome::open_fails: return "unreadable (its open fails)";
    case ReadOutcome::too_large: return "unreadable (far past its most)";
  }
  return "?";
}
inline bool unreadable(ReadOutcome o) {
  return o == ReadOutcome::folder_in_place || o == ReadOutcome::open_fails || o == ReadOutcome::too_large;
}

// What a record is on disk: "<missing>", "<folder>", "<N bytes>" for one
// past every most (never read), or its bytes, read past the file layer, so
// an open fault does not hide them.
inline std::string record_on_disk(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (std::filesystem::is_directory(status)) return "<folder>";
  if (!std::filesystem::exists(status)) return "<missing>";
  if (const auto size = std::filesystem::file_size(path, ec); !ec && size >= kTooLargeBytes)
    return "<" + std::to_string(size) + " bytes>";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<unreadable>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts the record at `path` into the outcome; an open fault lasts while the
// answer lives (let it go before looking at the file).
class RecordRead {
 public:
  RecordRead(const std::filesystem::path& path, ReadOutcome outcome) : path_(path), outcome_(outcome) {
    std::error_code ec;
    before_ = record_on_disk(path);
    switch (outcome) {
      case ReadOutcome::read: break;
      case ReadOutcome::missing: std::filesystem::remove(path, ec); break;
      case ReadOutcome::folder_in_place:
        std::filesystem::remove(path, ec);
        std::filesystem::create_directories(path / "inside", ec);
        break;
      case ReadOutcome::open_fails:
        opens_ = std::make_unique<FailingOpens>(std::vector<std::string>{path.filename().string()});
        break;
      case ReadOutcome::too_large: {
        std::filesystem::remove(path, ec);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0) << path;
        if (fd >= 0) {
          EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(kTooLargeBytes)), 0) << path;
          ::close(fd);
        }
        break;
      }
    }
  }
  RecordRead(const RecordRead&) = delete;
  RecordRead& operator=(const RecordRead&) = delete;

  // Ends the open fault: the file reads again.
  void let_go() { opens_.reset(); }
  // How many opens the fault failed so far (0 without one).
  int failed_opens() const { return opens_ ? opens_->failed() : 0; }
  // Whether the record is still what the outcome made of it: its bytes as
  // before, the folder in its place, or still missing. A read that failed
  // must never be written over.
  bool left_as_it_was() const {
    const std::string now = record_on_disk(path_);
    switch (outcome_) {
      case ReadOutcome::missing: return true;  // a write may create it
      case ReadOutcome::folder_in_place: return now == "<folder>";
      case ReadOutcome::too_large: return now == "<" + std::to_string(kTooLargeBytes) + " bytes>";
      case ReadOutcome::read:
      case ReadOutcome::open_fails: return now == before_;
    }
    return false;
  }
  const std::string& before() const { return before_; }

 private:
  std::filesystem::path path_;
  ReadOutcome outcome_;
  std::string before_;
  std::unique_ptr<FailingOpens> opens_;
};

}  // namespace qs::test
