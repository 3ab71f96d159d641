#pragma once
// Starting the local node and, when asked, the IPFS daemon as children of
// this program, with the start report of what was started or skipped.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"

namespace qs::node {

namespace fs = std::filesystem;

inline constexpr std::string_view kNodeLockText =
    "레이븐 코어가 이미 켜져 있습니다. 같은 지갑은 한 프로그램만 쓸 수 있습니다. 코어를 끄고 다시 눌러 주세요. "
    "돈은 그대로입니다.";
// The node refused an index switch its chain was not built with; the
// repair card of the node screen starts the rebuild it needs.
inline constexpr std::string_view kNodeNeedsReindexText =
    "노드가 켜지지 않았습니다: 설정에서 켠 색인이 지금 장부에는 없어서, 장부를 처음부터 다시 읽어야 켜집니다 — 몇 "
    "시간 걸립니다. 「노드 → 장부 다시 읽기」에서 「지금 다시 읽기」를 누르면 시작합니다.";
inline constexpr std::string_view kAlreadyOnText = "이미 켜져 있습니다";
inline constexpr std::string_view kNodeMissingText =
    "설치되어 있지 않습니다 — 「노드」 화면의 「노드 프로그램 설치하기」로 받아 설치합니다";
inline constexpr std::string_view kIpfsMissingText =
    "설치되어 있지 않습니다 — 「노드」 화면의 「노드 프로그램 설치하기」로 받아 설치합니다";

// The start report: what was started (the node also says whether it is
// reindexing) and what was skipped and why.
struct StartedService {
  std::string what;  // "노드" or "IPFS"
  std::string note;
  std::optional<bool> reindexing;
};
const RecordForm<StartedService>& record_form(Tag<StartedService>);

struct SkippedService {
  std::string what;
  std::string why;
};
const RecordForm<SkippedService>& record_form(Tag<SkippedService>);

struct StartReport {
  std::vector<StartedService> started;
  std::vector<SkippedService> skipped;
};
const RecordForm<StartReport>& record_form(Tag<StartReport>);

// Never fails.
StartReport start_services(bool with_ipfs);

// Held by the boot step around its last "is the program ending?" check and
// its start, and by the exit's shutdown: a start the exit did not see would
// leave a node running that nothing stops.
std::unique_lock<std::mutex> hold_services_change();

// The first arguments of every node start: the data folder and its
// "dorod.conf" (the node would read "raven.conf" otherwise), both absolute,
// and the RPC server.
std::vector<std::string> node_start_args(const fs::path& datadir);
// "blocks/blk00000.dat" of the node's network folder is a regular file
// under 1,000,000 bytes.
bool first_block_file_small(const fs::path& datadir);
// At most 65,536 bytes of the file from `offset`, invalid UTF-8 replaced.
std::optional<std::string> read_log_since(const fs::path& path, std::uint64_t offset);
std::optional<std::string> node_lock_failure_text(std::string_view text);
// The reason of a start that ended at once, from the start of the node's
// standard error; `mnemonic_past_text` when "mnemonic" came anywhere in it,
// also beyond what was kept: then nothing of the output is quoted.
std::string node_start_failure_text(std::string_view text, bool mnemonic_past_text = false);

}  // namespace qs::node
