/*
 * Reports whether the offline speech model is whole and hands out byte ranges of its files by key.
 * A status call names the keys whose file is absent or of the wrong size; a read first settles on
 * a folder, then fetches the range on the blocking pool. Both work from the table of pack files,
 * so a caller's key is matched against the table and does not become part of a path.
 */
#include "voice/voice_speech.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>

#include "base/record_describe.h"
#include "runtime/runtime.h"

namespace qs::assistant {

namespace {

const VoicePackFile* pack_row(std::string_view key) {
  for (const VoicePackFile& row : kVoicePackFiles)
    if (row.key == key) return &row;
  return nullptr;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(TtsReady, (), (ok, sizes))
const RecordForm<TtsReady>& record_form(Tag<TtsReady>) {
  static const RecordForm<TtsReady> form = described_form<TtsReady>("TtsReady");
  return form;
}

BOOST_DESCRIBE_STRUCT(TtsMissing, (), (ok, missing))
const RecordForm<TtsMissing>& record_form(Tag<TtsMissing>) {
  static const RecordForm<TtsMissing> form = described_form<TtsMissing>("TtsMissing");
  return form;
}

std::variant<TtsReady, TtsMissing> tavik_tts_status() {
  if (tavik_voice_search_dirs()) return TtsReady{true, voice_pack_size_list()};
  TtsMissing out;
  const fs::path folder = tavik_voice_home_dirs().front();
  for (const VoicePackFile& row : kVoicePackFiles) {
    std::error_code ec;
    const fs::path p = folder / std::string(row.path);
    const bool whole = fs::is_regular_file(p, ec) && !ec && fs::file_size(p, ec) == row.size && !ec;
    if (!whole) out.missing.emplace_back(row.key);
  }
  return out;
}

Result<std::vector<uint8_t>> read_voice_chunk(const fs::path& folder, std::string_view key, uint64_t offset,
                                              uint64_t len) {
  const VoicePackFile* row = pack_row(key);
  if (!row) return fail("key");
  if (len == 0 || len > kVoiceReadMax || offset >= row->size) return fail("range");
  const int fd = ::open((folder / std::string(row->path)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("open");
  // The range check above keeps this subtraction from wrapping. For "cfg" (8253 bytes), offset
  // 8000 with len 1000 gives n = 253, while offset 8253 is already refused.
  const uint64_t n = std::min(len, row->size - offset);
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    ::close(fd);
    return fail("seek");
  }
  std::vector<uint8_t> out(n);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, out.data() + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  // The expected size comes from the table, so a file cut short on disk ends the loop early and
  // gives an error, not a short buffer.
  if (got < n) return fail("read");
  return out;
}

Result<std::vector<uint8_t>> tavik_tts_read(const fs::path& resource_dir, std::string_view key, uint64_t offset,
                                            uint64_t len) {
  std::optional<fs::path> folder = tavik_voice_search_dirs();
  // Resource copies are tried before the home folder, and the first that passes the licence check
  // is used.
  if (!folder && key == "license") {
    std::vector<fs::path> candidates = tavik_voice_resource_dirs(resource_dir);
    for (const fs::path& home : tavik_voice_home_dirs()) candidates.push_back(home);
    for (const fs::path& c : candidates)
      if (voice_license_ok(c)) {
        folder = c;
        break;
      }
  }
  if (!folder) return fail(ErrorKind::NotFound, "missing");
  std::optional<Result<std::vector<uint8_t>>> read;
  try {
    // If this throws, `read` stays empty and the caller gets "join".
    read = rt_run_blocking([&] { return read_voice_chunk(*folder, key, offset, len); });
  } catch (...) {
  }
  if (!read) return fail("join");
  return std::move(*read);
}

}  // namespace qs::assistant
