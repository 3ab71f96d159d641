#pragma once
// File fingerprints: base58 of 0x12 0x20 and the SHA-256 of a file's whole
// content ("Qm..."), the form issued assets carry as their IPFS hash. Only
// a file the owner dropped on the window is read.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/record.h"
#include "base/result.h"
#include "crypto/secure.h"

namespace qs::creation {

inline constexpr std::uint64_t kFingerprintFileLimit = 536'870'912;
inline constexpr std::string_view kFileUnreadableText = "파일을 읽지 못했어요.";

struct FileFingerprint {
  std::string fingerprint;
  std::string name;
  std::uint64_t size = 0;
};
const RecordForm<FileFingerprint>& record_form(Tag<FileFingerprint>);

// The fingerprint of a SHA-256 digest.
std::string fingerprint_of_digest(const Hash256& digest);
// Blocking: reads the file in 64 KiB pieces.
Result<FileFingerprint> fingerprint_file(const std::string& path);
// Refuses a path not dropped on the window; hashes on the blocking pool.
Result<FileFingerprint> fingerprint_dropped_file(const std::string& path);

}  // namespace qs::creation
