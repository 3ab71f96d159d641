#pragma once
// The node steps of a words restore: the node a step works on, the node
// call, waiting until the node's wallet answers, stopping the node for sure
// and starting it again. Every step answers success or a text for the
// owner; every wait runs on the words clock (words_clock.h).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "node_rpc/words_restore.h"
#include "platform/process.h"

namespace qs::recovery {

namespace fs = std::filesystem;

// The node a words-restore step works on.
struct NodeTarget {
  fs::path node_folder;                     // the node's data folder ("dorod.conf", -datadir)
  fs::path app_folder;                      // the program's data folder (the record, "words-reindex")
  std::optional<fs::path> node_program;     // "ravend", when found

  // The folder of the node's own files ("wallet.dat", "debug.log", ".lock",
  // ".cookie", "database"): the data folder, or its test-network folder.
  fs::path node_files() const;
};

// node_data_dir, app_home_dir and the "ravend" found, read now.
NodeTarget default_node_target();

inline constexpr std::string_view kNodeSlowText = "노드가 오래 답하지 않습니다. 옛 지갑은 옆에 그대로 있습니다.";
inline constexpr std::string_view kNodeDiedText = "노드가 켜지자마자 멈췄습니다. 옛 지갑은 옆에 그대로 있습니다.";
inline constexpr std::string_view kNodeOtherProgramText =
    "다른 프로그램(레이븐 코어 등)이 노드 폴더를 쓰고 있습니다. 그 프로그램을 끄고 이어 해 주세요. 옛 지갑은 옆에 "
    "그대로 있습니다.";
inline constexpr std::string_view kNodeStoppedStartingText =
    "노드가 켜지다가 멈췄습니다. 옛 지갑은 옆에 그대로 있습니다.";
inline constexpr std::string_view kNodeUncleanText =
    "노드가 깨끗이 꺼지지 않았습니다. 노드를 한 번 켰다가 끈 뒤 다시 해 주세요. 지금 지갑은 그대로입니다.";
inline constexpr std::string_view kNodeStopSlowText = "노드가 5분 안에 꺼지지 않았습니다. 지금 지갑은 그대로입니다.";
inline constexpr std::string_view kNodeNotUpAfterText =
    "지갑은 되살렸지만 노드가 아직 안 켜졌습니다. 「노드」 화면에서 「켜기」를 누른 뒤 「옛 거래 찾기」를 눌러 주세요.";

// The marker that has the next node start rebuild its chain data.
inline constexpr std::string_view kWordsReindexMarker = "words-reindex";

// The ordinary node call (its time limits and its refusal during a rescan).
Result<Json> node_target_rpc(const NodeTarget& target, std::string_view method, const Json& params);

// Until "getwalletinfo" answers: fails with kNodeSlowText once `limit_secs`
// have passed, kNodeDiedText when `process` (a node this run started) has
// exited, and by the log since `log_from` when the node stopped again
// ("Shutdown: done"; kNodeOtherProgramText when it could not lock its
// folder). Polls once a second.
Status wait_node_wallet(const NodeTarget& target, std::uint64_t log_from, Child* process,
                        std::uint64_t limit_secs);

// "stop", then once a second for at most 300 s until the node no longer
// answers and its folder can be locked; kNodeUncleanText when the wallet
// database kept its log files.
Status stop_node(const NodeTarget& target);

// Starts the node again the program's way (with a reindex for a pruned
// node), or gives the auto-start agent back; saves the record; waits up to
// 900 s for the wallet (kNodeNotUpAfterText).
Status start_node(const NodeTarget& target, WordsRestoreState& state);

// A failure after the old wallet was set aside: the record stays at
// "set_aside" with `why`; the text is answered unchanged.
std::string fail_after_set_aside(const NodeTarget& target, WordsRestoreState& state, std::string text);
// A failure before anything was moved: the record goes (and the agent is
// given back when this restore held it).
std::string fail_before_set_aside(const NodeTarget& target, const WordsRestoreState& state, std::string text);

// The current Unix time in whole seconds, 0 before 1970.
std::uint64_t words_now_secs();
// A member of a node answer, copied; null when missing or not an object.
Json words_member_copy(const Json& object, std::string_view key);

// Ends a node process this run started: SIGTERM, up to 10 s on the words
// clock, then SIGKILL; always reaped.
void end_node_process(Child& process);

}  // namespace qs::recovery
