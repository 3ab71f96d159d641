#pragma once
// The LAN log: the durable memory of the store copy on this computer. Every
// chunk a device pushed and every request nonce a route accepted, one JSON
// line each in "lan-log.jsonl", held under an exclusive lock while open; in
// memory the entries in first-accepted order (the pull cursor), the chunk
// ids and the live nonces. Appends are flushed before a call returns and
// undone when they fail; obsolete nonce lines are compacted away.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_fwd.h"

namespace qs::lan_sync {

enum class LanLogError : uint8_t { Io, Corrupt, Busy, NonceReplay, Quota, Failed };
std::string_view lan_log_error_name(LanLogError e);

enum class ChunkAdd : uint8_t { Added, Duplicate };

inline constexpr std::string_view kLanLogFile = "lan-log.jsonl";
inline constexpr size_t kMaxLogLine = 524288;
inline constexpr size_t kMaxLiveNonces = 200000;
inline constexpr size_t kMaxDeviceNonces = 20000;
inline constexpr size_t kRewriteThreshold = 4096;
// A nonce line without an expiry lives 30 days and 30 seconds.
inline constexpr int64_t kDefaultNonceLifeMs = 2592030000;

// What the tests change: writes that fail (with `fail_errno`, as a full
// disk does), their undo with them, and smaller nonce limits.
struct LanLogTestHooks {
  bool fail_write = false;
  bool fail_undo = false;
  int fail_errno = 28;  // ENOSPC
  size_t max_live_nonces = kMaxLiveNonces;
  size_t max_device_nonces = kMaxDeviceNonces;
};

class LanLog {
 public:
  static std::variant<LanLog, LanLogError> open(const std::filesystem::path& folder, int64_t now_ms);
  LanLog(LanLog&&) noexcept;
  LanLog& operator=(LanLog&&) noexcept;
  ~LanLog();

  // A fresh open of the same folder in place; on failure the old log
  // keeps its lock where it can and turns failed.
  std::optional<LanLogError> reload(int64_t now_ms);
  std::filesystem::path folder() const;
  bool failed() const;
  // Why the last write of the log failed ("lan-log.jsonl 에 쓰지
  // 못했습니다: " and the system's reason), until a write lands again;
  // nothing while writes land. Each change is logged once.
  std::optional<std::string> write_trouble() const;

  bool has_chunk(std::string_view chunk_id) const;
  // Ids whose content differs from the stored entry or from an earlier
  // entry of the batch, each once, in the order found.
  std::vector<std::string> conflicting_ids(const Json& batch) const;
  std::optional<LanLogError> record_nonce(std::string_view nonce, std::string_view device, int64_t now_ms,
                                          int64_t expiry_ms);
  std::variant<ChunkAdd, LanLogError> append_chunk(std::string_view chunk_id, std::string_view device_id,
                                                   const Json& entries);

  size_t entry_count() const;
  const Json& entry_at(size_t position) const;
  bool nonce_live(std::string_view nonce) const;
  size_t live_nonces() const;

  void set_hooks_for_tests(LanLogTestHooks hooks);

  struct State;  // defined with the code

 private:
  explicit LanLog(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace qs::lan_sync
