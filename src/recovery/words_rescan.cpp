/*
 * Runs the rescan of the whole chain and records how it ended. rescan_task makes sure the node
 * answers, then rescan_wallet saves the stage "rescanning" with the log position and the tip,
 * blocks in wait_words_rescan, and saves the outcome. That first save comes before the long call
 * because the status command reads log_from and tip from the record while the rescan runs. The
 * task is started with the running flag already claimed and clears it when it ends.
 */
#include "recovery/words_rescan.h"

#include <chrono>

#include "base/record_describe.h"
#include "base/record_write.h"
#include "node/node_process.h"
#include "node_rpc/node_rpc.h"
#include "recovery/words_clock.h"
#include "recovery/words_node_log.h"
#include "wallet/restore_call.h"

namespace qs::recovery {

BOOST_DESCRIBE_STRUCT(WalletFacts, (),
                      (balance, unconfirmed, immature, txcount, assets, certs, encrypted, keypool, keypool_change))
const RecordForm<WalletFacts>& record_form(Tag<WalletFacts>) {
  using F = WalletFacts;
  static const RecordForm<F> form = described_form<F>("WalletFacts");
  return form;
}

namespace {

using namespace std::chrono_literals;

enum class WordsRescanOutcome { done, stopped };

// The rescan raises the call path's refusal for its whole length and drops
// it again on every way out.
class WordsRescanFlag {
 public:
  WordsRescanFlag() {
    set_wallet_rescan_active(true);
    node::keep_awake_refresh();
  }
  ~WordsRescanFlag() {
    set_wallet_rescan_active(false);
    node::keep_awake_refresh();
  }
  // A copy's destructor would drop the refusal while the first flag still stands, so copying is
  // ruled out.
  WordsRescanFlag(const WordsRescanFlag&) = delete;
  WordsRescanFlag& operator=(const WordsRescanFlag&) = delete;
};

WordsRescanOutcome wait_words_rescan(const NodeTarget& target, std::uint64_t log_from) {
  const wallet::WordsRestoreContext own_node{};
  auto rescan = wallet::restore_node_call(own_node, "rescanblockchain", kRescanCallSeconds, Json::array());
  if (rescan) return WordsRescanOutcome::done;
  // The node's own word that the rescan was aborted settles the outcome, so no polling follows.
  if (node_says(rescan.message(), NodeSaying::RescanAborted)) return WordsRescanOutcome::stopped;

  // Unclear (a time-out, a lost connection): the node answers again once
  // its rescan is over, and its log tells how it ended.
  bool answered = false;
  // Between failed polls lie 30 seconds of sleep, so 4320 polls last at least 36 hours, and up to
  // 72 when each call also uses up its 30 seconds.
  for (int poll = 0; poll < kRescanPolls && !answered; ++poll) {
    answered = static_cast<bool>(wallet::restore_node_call(own_node, "getwalletinfo", 30, Json::array()));
    if (!answered) words_sleep(30s);
  }
  if (!answered) return WordsRescanOutcome::stopped;
  // Only the log written since log_from counts, so an abort noted by an earlier rescan is not
  // taken for this one. A log without the abort line means done.
  const std::string log = read_node_log_since(target, log_from);
  return log.find("Rescan aborted") != std::string::npos ? WordsRescanOutcome::stopped : WordsRescanOutcome::done;
}

}  // namespace

Json wallet_facts(const NodeTarget& target) {
  auto info_answer = node_target_rpc(target, "getwalletinfo", Json::array());
  const Json info = info_answer ? std::move(*info_answer) : Json();
  WalletFacts facts;
  facts.balance = words_member_copy(info, "balance");
  facts.unconfirmed = words_member_copy(info, "unconfirmed_balance");
  facts.immature = words_member_copy(info, "immature_balance");
  facts.txcount = words_member_copy(info, "txcount");
  facts.encrypted = info.is_object() && info.contains("unlocked_until");
  facts.keypool = words_member_copy(info, "keypoolsize");
  facts.keypool_change = words_member_copy(info, "keypoolsize_hd_internal");
  if (auto assets = node_target_rpc(target, "listmyassets", Json::array()); assets && assets->is_object()) {
    // The "#" test comes first: "SHOP#1" counts as a cert, "SHOP" as an asset, and "SHOP!" as
    // neither.
    for (const auto& [name, value] : assets->items()) {
      if (name.find('#') != std::string::npos)
        ++facts.certs;
      else if (!name.ends_with('!'))
        ++facts.assets;
    }
  }
  return record_json(facts);
}

Status rescan_wallet(const NodeTarget& target, WordsRestoreState& state) {
  state.stage = "rescanning";
  state.log_from = debug_log_size(target);
  auto tip = node_target_rpc(target, "getblockcount", Json::array());
  // An unknown tip is kept as 0 and does not stop the rescan.
  state.tip = tip && tip->is_number_unsigned() ? tip->get<std::uint64_t>() : 0;
  if (auto saved = save_words_restore_state(target.app_folder, state); !saved) return saved;

  WordsRescanOutcome outcome;
  {
    // The inner block ends the flag before wallet_facts below asks the node, so those calls are
    // made with the refusal lifted.
    WordsRescanFlag flag;
    outcome = wait_words_rescan(target, state.log_from);
  }

  if (outcome == WordsRescanOutcome::done) {
    state.result = wallet_facts(target);
    state.stage = "done";
    // Only a finished rescan loads a held agent again. After a stop held_agent stays in the
    // record, so a later rescan that finishes still does it.
    if (state.held_agent) {
      node::node_agent_load();
      state.held_agent = false;
    }
  } else {
    state.stage = "rescan_stopped";
  }
  return save_words_restore_state(target.app_folder, state);
}

void rescan_task(NodeTarget target, WordsRestoreState state) {
  struct RunningCleared {
    ~RunningCleared() { clear_words_restore_running(); }
  } cleared;
  if (!node_target_rpc(target, "getblockchaininfo", Json::array())) {
    if (auto started = start_node(target, state); !started) {
      set_words_restore_last_error(std::move(started).take_error().message);
      return;
    }
  }
  // Samples of an earlier rescan would distort the rate from which the status command works out
  // the remaining time.
  clear_rescan_progress_samples();
  if (auto done = rescan_wallet(target, state); !done) set_words_restore_last_error(std::move(done).take_error().message);
}

}  // namespace qs::recovery
