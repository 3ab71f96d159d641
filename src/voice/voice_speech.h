#pragma once
// The voice pack's files read for the interface's own speech engine: which
// are there, and a range of bytes of one of them by its key. The licence
// can be read from the application's resources before the pack is whole.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "voice/voice_pack.h"

namespace qs::assistant {

inline constexpr uint64_t kVoiceReadMax = 33'554'432;

struct TtsReady {
  bool ok = true;
  Json sizes;
};
struct TtsMissing {
  bool ok = false;
  std::vector<std::string> missing;
};
const RecordForm<TtsReady>& record_form(Tag<TtsReady>);
const RecordForm<TtsMissing>& record_form(Tag<TtsMissing>);
std::variant<TtsReady, TtsMissing> tavik_tts_status();

// The bytes of one file from `offset`, at most `len` (1 to 32 MiB); else
// "key", "range", "open", "seek" or "read".
Result<std::vector<uint8_t>> read_voice_chunk(const fs::path& folder, std::string_view key, uint64_t offset,
                                              uint64_t len);
// The folder to read from (the whole pack; for "license" also a copy among
// the resources), else "missing" (NotFound); then the read on the blocking pool.
Result<std::vector<uint8_t>> tavik_tts_read(const fs::path& resource_dir, std::string_view key, uint64_t offset,
                                            uint64_t len);

}  // namespace qs::assistant
