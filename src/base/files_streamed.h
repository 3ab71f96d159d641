#pragma once
// The one atomic writer (base/files.h) for content too large to hold whole
// in memory: the caller hands it over piece by piece.
#include <functional>
#include <string>
#include <string_view>

#include "base/files.h"

namespace qs {

// Where a streamed whole-file write puts its bytes: gathered into pieces of
// 64 KiB, each written to the writer's temporary file as it fills. After the
// first failure the rest is dropped and the write fails with that failure.
class FileSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  void append(std::string_view bytes);
  // Writes out what is gathered; 0 or the first errno met.
  int flush();

 private:
  int fd_;
  int err_ = 0;
  std::string pending_;
};

// `produce` appends the file's content to the sink. Same temporary file,
// flush, rename, folder flush and per-path exclusion as write_file_atomic; a
// failure of `produce` (or of a write) leaves the target as it was and no
// temporary.
Status write_file_atomic_streamed(const fs::path& target, const std::function<Status(FileSink&)>& produce,
                                  const WriteOptions& options = {});

}  // namespace qs
