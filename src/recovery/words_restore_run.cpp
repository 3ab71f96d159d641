/*
 * Carries one restore through its stages, saving the record from stage to stage. A new run makes
 * its checks while the old wallet is still in place and then moves that wallet; a resumed run only
 * looks at what now stands there. Both ways meet in create_from_words, which leaves a node running
 * on the proven wallet, and then finish, which stops that node, wipes the words and starts it
 * again without them. The record, the two expected addresses and the node process are shared
 * members, so the order of calls in run() must hold.
 */
#include "recovery/words_restore_run.h"

#include <chrono>
#include <optional>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "home/node_conf_text.h"
#include "node/node_process.h"
#include "recovery/restore_open.h"
#include "recovery/seed_addresses.h"
#include "recovery/wallet_aside.h"
#include "recovery/words_clock.h"
#include "recovery/words_node_log.h"
#include "recovery/words_node_start.h"
#include "recovery/words_preflight.h"
#include "recovery/words_rescan.h"

namespace qs::recovery {

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kRunWalletWaitSecs = 900;
constexpr auto kRunExitWait = 10s;

bool run_is_mine(const Result<Json>& answer) {
  // A failed call, an answer of another shape and a missing or non-boolean field all count as not
  // ours, so false can also mean that the node could not be asked.
  if (!answer || !answer->is_object()) return false;
  auto it = answer->find("ismine");
  return it != answer->end() && it->is_boolean() && it->get<bool>();
}

// ismine and a key path that ends as the words' first key on this chain.
bool run_words_key(const Result<Json>& answer, std::string_view path_end) {
  // An imported key can be ours too, but it has no key path; the path ties the address to the
  // words. The leading slash of path_end matters: "m/44'/175'/0'/0/0" ends with "/0'/0/0", while
  // an account written 10' does not.
  if (!run_is_mine(answer)) return false;
  auto it = answer->find("hdkeypath");
  if (it == answer->end() || !it->is_string()) return false;
  const std::string& path = it->get_ref<const std::string&>();
  return path.size() >= 7 && path.ends_with(path_end);
}

bool run_wallet_file_present(const NodeTarget& target) {
  std::error_code ec;
  // The status is that of the name itself, so a link whose target is gone still counts as a wallet
  // in place.
  return fs::exists(fs::symlink_status(target.node_files() / "wallet.dat", ec));
}

// The node folder can be held: no node and no other program has it. A
// computer that never ran the node has no folder yet; the node would make
// it, so it is made here rather than read as taken.
bool run_node_folder_free(const NodeTarget& target) {
  std::error_code ec;
  fs::create_directories(target.node_files(), ec);
  return restore_lock_free(target.node_files());
}

// Sets a wallet found in the wallet's place aside as "empty-words"; the new
// name joins `empties`.
Status run_set_aside_empty(const NodeTarget& target, WordsRestoreState& state) {
  // Three outcomes: an error, success with nothing there to move, and success with the new name.
  // Only the last adds to the record, which the caller still has to save.
  auto moved = set_aside_wallet_file(target.app_folder, target.node_files(), "empty-words");
  if (!moved) return std::move(moved).take_error();
  if (*moved) state.empties.push_back(**moved);
  return {};
}

// After a clean stop the node process is on its way out; a bounded wait,
// then it is ended.
void run_wait_node_exit(Child& node) {
  const auto start = words_now();
  while (words_now() - start < kRunExitWait) {
    if (node.try_wait()) return;
    words_sleep(200ms);
  }
  end_node_process(node);
}

class WordsRun {
 public:
  // Both references are kept, not copied, so the request and the target must outlive the run, and
  // a wipe here empties the caller's own words.
  WordsRun(WordsRestoreRequest& request, const NodeTarget& target) : req_(request), target_(target) {}

  Status run() {
    if (req_.channel_file) return fail(std::string(kFileChannelStoppedText));

    const PreflightFacts facts = preflight_facts(target_);
    // A blocked preflight does not stop a run whose record shows an earlier one already under way;
    // refusing there would leave the restore stuck halfway.
    if (facts.blocked) {
      auto loaded = load_words_restore_state(target_.app_folder);
      const bool carry_on =
          loaded && (loaded->stage == "undoing" || loaded->stage == "creating" || loaded->stage == "set_aside");
      if (!carry_on) return fail(*facts.blocked);
    }
    const std::string branch = facts.branch.empty() ? "full" : facts.branch;
    // A pruned node no longer has the old blocks, so a rescan alone could not find the old
    // transactions.
    if (branch == "prune" && !req_.prune_reindex) return fail(std::string(kPruneNeedsReindexText));

    auto loaded = load_words_restore_state(target_.app_folder);
    // "undoing" gets past the block above but is not resumed: such a run begins a fresh record and
    // goes through the new-run checks.
    const bool resume = loaded && (loaded->stage == "creating" || loaded->stage == "set_aside");

    // One receive and one change address are enough to recognise the wallet later. They are
    // derived before anything is changed, so words that give no address leave the old wallet where
    // it is.
    auto addresses = derive_receive_and_change_addresses(req_.words, req_.passphrase, 1, 1,
                                                         target_.network().p2pkh_version);
    if (!addresses || addresses->receive.empty() || addresses->change.empty())
      return fail(std::string(kNoAddressText));
    first_receive_ = addresses->receive.front();
    first_change_ = addresses->change.front();

    // A resumed run keeps the branch and the rescan choice of its record; those in the new request
    // are not taken over.
    if (resume) {
      state_ = std::move(*loaded);
    } else {
      state_ = WordsRestoreState{};
      state_.branch = branch;
      state_.rescan = req_.rescan == "after_close" ? "after_close" : "now";
      state_.started = words_now_secs();
    }
    state_.first = first_receive_;
    state_.why.reset();

    if (resume) {
      if (auto looked = look_at_wallet_in_place(); !looked) return looked;
    } else {
      if (auto aside = set_old_wallet_aside(facts); !aside) return aside;
    }
    if (auto created = create_from_words(); !created) return created;
    return finish();
  }

 private:
  // Which of these two helpers fits depends on whether the old wallet has already left its place;
  // choose by the step reached, not by the kind of error.
  Status after_set_aside(std::string text) { return fail(fail_after_set_aside(target_, state_, std::move(text))); }
  Status before_set_aside(std::string text) { return fail(fail_before_set_aside(target_, state_, std::move(text))); }
  Status save() { return save_words_restore_state(target_.app_folder, state_); }

  Result<Json> validate(const std::string& address) {
    return node_target_rpc(target_, "validateaddress", Json::array({address}));
  }

  // A resumed record: the node may have been started by something else
  // meanwhile and made a wallet of its own in the wallet's place.
  Status look_at_wallet_in_place() {
    // No answer is taken as no running node, and there is nothing to ask. A wallet file left in
    // place is still moved by create_from_words.
    if (!node_target_rpc(target_, "getblockchaininfo", Json::array())) return {};
    const bool ours = run_is_mine(validate(first_receive_));
    auto info = node_target_rpc(target_, "getwalletinfo", Json::array());
    // Stays false when the wallet cannot be read or gives no count, so an unknown wallet is
    // treated as one with history and the run stops.
    bool empty = false;
    if (info && info->is_object()) {
      auto tx = info->find("txcount");
      empty = tx != info->end() && tx->is_number_integer() && tx->get<std::int64_t>() == 0;
    }
    // The node is stopped only after both questions, since it alone can answer them, and before
    // the file is moved.
    if (auto stopped = stop_node(target_); !stopped) return after_set_aside(stopped.message());
    if (ours) return {};
    if (!empty) return after_set_aside(std::string(kOtherWalletWithHistoryText));
    if (auto moved = run_set_aside_empty(target_, state_); !moved) return after_set_aside(moved.message());
    return {};
  }

  // A new record: checks with the owner, then the old wallet goes aside.
  Status set_old_wallet_aside(const PreflightFacts& facts) {
    // Only a running node can be asked whose wallet it has. This and the confirmation come before
    // the first save, so a refusal here changes nothing.
    if (facts.running && run_is_mine(validate(first_receive_)))
      return fail(std::string(kAlreadyThisWalletText));
    if (facts.has_value && trim_unicode_ws(req_.confirm) != kConfirmPhrase)
      return fail(std::string(kConfirmNeededText));

    // Saved before the node is touched. The agent is unloaded ahead of the stop, and its result is
    // kept in the record.
    state_.stage = "stopping";
    state_.held_agent = node::node_agent_unload();
    if (auto saved = save(); !saved) return saved;

    if (facts.running) {
      // A node that runs is stopped; otherwise the folder must prove free, because the wallet file
      // must not be moved while a program has it open.
      if (auto stopped = stop_node(target_); !stopped) return before_set_aside(stopped.message());
    } else if (!run_node_folder_free(target_)) {
      return before_set_aside(std::string(kNodeFolderTakenText));
    }
    auto moved = set_aside_wallet_file(target_.app_folder, target_.node_files(), "before-words");
    if (!moved) return before_set_aside(moved.message());
    state_.aside = *moved;

    // Written only after the move succeeded, so this stage tells a resumed run that the old wallet
    // is already aside.
    state_.stage = "set_aside";
    return save();
  }

  // The node builds the wallet from the words; tried a second time when
  // another wallet took its place.
  Status create_from_words() {
    // Only a wallet that fails the proof leads to a second attempt; a failed move, save, start or
    // wait ends the run at once.
    for (int attempt = 1;; ++attempt) {
      // With a wallet file in place the node would open that one and not build from the words.
      if (run_wallet_file_present(target_)) {
        if (auto moved = run_set_aside_empty(target_, state_); !moved) return after_set_aside(moved.message());
      }
      state_.stage = "creating";
      if (auto saved = save(); !saved) return saved;
      // Measured before the start, so that whatever this node writes to the log lies past
      // log_from.
      const std::uint64_t log_from = debug_log_size(target_);

      auto started = start_node_with_words(target_, req_.words, req_.passphrase);
      if (!started) {
        // A node that never read the words may still have made a wallet.
        if (started.error_kind() == ErrorKind::Upstream) (void)run_set_aside_empty(target_, state_);
        return after_set_aside(started.message());
      }
      node_ = std::move(*started);

      if (auto up = wait_node_wallet(target_, log_from, &*node_, kRunWalletWaitSecs); !up) {
        end_node_process(*node_);
        return after_set_aside(up.message());
      }
      // The receive and the change key must both be proven, at the ends "/0'/0/0" and "/0'/1/0".
      // On success the node is left running in node_ for finish() to stop.
      const bool receive_ok = run_words_key(validate(first_receive_), "/0'/0/0");
      const bool change_ok = receive_ok && run_words_key(validate(first_change_), "/0'/1/0");
      if (receive_ok && change_ok) return {};

      if (auto stopped = stop_node(target_); !stopped) return after_set_aside(stopped.message());
      // The process must be gone before the next attempt moves its wallet file and starts another
      // node.
      run_wait_node_exit(*node_);
      node_.reset();
      if (attempt > 1) return after_set_aside(std::string(kWordsNotTakenText));
    }
  }

  Status finish() {
    state_.stage = "created";
    if (auto saved = save(); !saved) return saved;
    if (auto stopped = stop_node(target_); !stopped) return after_set_aside(stopped.message());
    run_wait_node_exit(*node_);
    node_.reset();

    // The wallet now holds the keys and the remaining steps do not use the words, so they are
    // wiped before the restart.
    req_.wipe();
    state_.stage = "restarting";
    if (auto saved = save(); !saved) return saved;
    if (auto started = start_node(target_, state_); !started) return started;

    // A pruned node ends here at "reindexing", whatever the rescan choice; the blocks must come
    // back first.
    if (state_.branch == "prune") {
      state_.stage = "reindexing";
      return save();
    }
    if (state_.rescan == "after_close") {
      state_.stage = "rescan_wait";
      return save();
    }
    return rescan_wallet(target_, state_);
  }

  WordsRestoreRequest& req_;
  const NodeTarget& target_;
  WordsRestoreState state_;
  std::string first_receive_;
  std::string first_change_;
  // Holds the node started with the words, from a successful start until its exit; finish() relies
  // on it being set.
  std::optional<Child> node_;
};

}  // namespace

Status run_words_restore(WordsRestoreRequest& request, const NodeTarget& target) {
  WordsRun run(request, target);
  Status outcome = run.run();
  // Covers the early returns too; after a run that reached its own wipe this second one finds
  // nothing left.
  request.wipe();
  return outcome;
}

void words_restore_task(WordsRestoreRequest request) {
  // The destructor runs as the function ends, after the last error is set, so whoever sees the
  // flag cleared can already read the error.
  struct RunningCleared {
    ~RunningCleared() { clear_words_restore_running(); }
  } cleared;
  const NodeTarget target = default_node_target();
  if (auto done = run_words_restore(request, target); !done)
    set_words_restore_last_error(std::move(done).take_error().message);
}

}  // namespace qs::recovery
