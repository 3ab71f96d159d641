/*
 * Carries the node through the stages of a restore: stop it, wait for its wallet, start it again,
 * and record or undo the state when a step fails. The waits are loops that ask the node over RPC
 * and sleep on the words clock between tries. Because RPC silence alone does not tell a slow node
 * from a dead one, they also look at the child process, the node's log or its folder lock.
 * start_node and the two fail functions keep the stored record in step with what has happened to
 * the wallet and the agent.
 */
#include "recovery/words_node_steps.h"

#include <unistd.h>

#include <chrono>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "home/app_mode.h"
#include "home/node_conf_text.h"
#include "home/paths.h"
#include "node/node_process.h"
#include "node/node_start.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"
#include "recovery/restore_lock.h"
#include "recovery/words_clock.h"
#include "recovery/words_node_log.h"

namespace qs::recovery {

namespace {

using namespace std::chrono_literals;

// One pass sleeps a second, so 300 passes make the five minutes named in kNodeStopSlowText; the
// time the calls take comes on top.
constexpr int kStopNodePasses = 300;
constexpr auto kNodeEndGrace = 10s;

}  // namespace

std::uint64_t words_now_secs() {
  const std::int64_t now = now_unix();
  return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

Json words_member_copy(const Json& object, std::string_view key) {
  const Json* m = json_member(object, key);
  return m ? *m : Json();
}

fs::path NodeTarget::node_files() const { return node_network_dir(node_folder); }

const NodeNetwork& NodeTarget::network() const { return node_network_of(node_folder); }

NodeTarget default_node_target() {
  NodeTarget t;
  t.node_folder = node_data_dir();
  t.app_folder = app_home_dir();
  if (auto program = node::find_node_program("ravend")) t.node_program = fs::path(*program);
  return t;
}

Result<Json> node_target_rpc(const NodeTarget&, std::string_view method, const Json& params) {
  return node_rpc(method, params);
}

Status wait_node_wallet(const NodeTarget& target, std::uint64_t log_from, Child* process,
                        std::uint64_t limit_secs) {
  const auto start = words_now();
  for (;;) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(words_now() - start).count();
    // Checked before the call, so a limit of 0 fails at once. A negative span also counts as time
    // up.
    if (elapsed < 0 || static_cast<std::uint64_t>(elapsed) >= limit_secs) return fail(std::string(kNodeSlowText));
    // Any successful answer will do; its content is not looked at.
    if (node_target_rpc(target, "getwalletinfo", Json::array())) return {};
    if (process != nullptr && process->valid() && process->try_wait()) return fail(std::string(kNodeDiedText));
    // log_from must be taken before the node starts. Otherwise the "Shutdown: done" of the run
    // before would be read as this one stopping.
    const std::string log = read_node_log_since(target, log_from);
    if (log.find("Shutdown: done") != std::string::npos) {
      // Another node holding the folder's lock, in the node's own words.
      if (node::node_lock_failure_text(log)) return fail(std::string(kNodeOtherProgramText));
      return fail(std::string(kNodeStoppedStartingText));
    }
    words_sleep(1s);
  }
}

Status stop_node(const NodeTarget& target) {
  (void)node_target_rpc(target, "stop", Json::array());
  // The answer to "stop" is ignored, since it also fails when the node is already down; silence
  // and a free lock decide.
  for (int pass = 0; pass < kStopNodePasses; ++pass) {
    words_sleep(1s);
    if (node_target_rpc(target, "getblockcount", Json::array())) continue;
    // The node no longer answers; it is down only when it let go of its
    // folder (its own lock on ".lock").
    auto held = lock_node_folder_for_restore(target.node_files());
    if (!held) continue;
    // The lock was taken just as a test and must be let go, or the node could not lock its own
    // folder at the next start.
    held->release();
    // Looked at after the lock, because a node still at work may have such files open in the
    // normal way.
    if (database_has_log_files(target)) return fail(std::string(kNodeUncleanText));
    return {};
  }
  return fail(std::string(kNodeStopSlowText));
}

Status start_node(const NodeTarget& target, WordsRestoreState& state) {
  const std::uint64_t log_from = debug_log_size(target);
  const bool prune = state.branch == "prune";
  if (prune) {
    // start_services takes the marker away and starts the node with -reindex.
    (void)write_file_atomic(target.app_folder / kWordsReindexMarker, "1");
  }
  // A pruned node goes through start_services even when the agent is held, as that is the path
  // that reads the marker; held_agent then stays set.
  if (state.held_agent && !prune) {
    node::node_agent_load();
    state.held_agent = false;
  } else {
    (void)node::start_services(!in_wallet_mode());
  }
  // Saved before the long wait, so the record is right even if the program ends during it.
  if (auto saved = save_words_restore_state(target.app_folder, state); !saved) return saved;
  // The process is null because the agent or start_services owns the node, not this run. The
  // precise reason is replaced by a text that fits a wallet already restored.
  if (!wait_node_wallet(target, log_from, nullptr, 900)) return fail(std::string(kNodeNotUpAfterText));
  return {};
}

std::string fail_after_set_aside(const NodeTarget& target, WordsRestoreState& state, std::string text) {
  state.stage = "set_aside";
  state.why = text;
  (void)save_words_restore_state(target.app_folder, state);
  return text;
}

std::string fail_before_set_aside(const NodeTarget& target, const WordsRestoreState& state, std::string text) {
  (void)::unlink((target.app_folder / kWordsRestoreFile).c_str());
  if (state.held_agent) node::node_agent_load();
  return text;
}

void end_node_process(Child& process) {
  // An exited child is reaped here and gets no signal.
  if (!process.valid() || process.try_wait()) return;
  process.terminate();
  const auto start = words_now();
  while (words_now() - start < kNodeEndGrace) {
    if (process.try_wait()) return;
    words_sleep(200ms);
  }
  process.kill();
  // SIGKILL cannot be caught or ignored, so this wait ends and leaves no zombie.
  process.wait();
}

}  // namespace qs::recovery
