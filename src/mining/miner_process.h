#pragma once
// One outside GPU miner run as a child process: its KAWPOW command line,
// the last line it printed, and its end (SIGKILL and a reap) on request and
// at exit. A miner that ended by itself is noticed at the next look.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "base/result.h"

namespace qs::mining {

inline constexpr std::string_view kMinerStartingText = "켜는 중…";

// The program a name or path names: a path as it is; a bare name in the
// usual download and program folders, then on PATH.
std::optional<std::filesystem::path> find_miner_program(std::string_view name);
// The miner's arguments (power below 100 adds the power limit).
std::vector<std::string> miner_arguments(const std::string& pool, const std::string& address,
                                         const std::string& worker, uint32_t power);

struct MinerStarted {
  bool running = true;
  std::string binary;
  uint32_t power = 0;
  std::string note;
};
const RecordForm<MinerStarted>& record_form(Tag<MinerStarted>);
struct MinerState {
  bool running = false;
  std::optional<int64_t> since;
  std::optional<int64_t> minutes;
  std::optional<std::string> binary;
  std::optional<std::string> last;
};
const RecordForm<MinerState>& record_form(Tag<MinerState>);
struct MinerStopped {
  bool running = false;
  bool was_running = false;
};
const RecordForm<MinerStopped>& record_form(Tag<MinerStopped>);

Result<MinerStarted> start_miner(const std::string& binary, const std::string& pool, const std::string& address,
                                 const std::string& worker, uint32_t power);
MinerState miner_running();
MinerStopped stop_miner();

}  // namespace qs::mining
