/*
 * Carries out the commands of the restore screen. The check changes no record: it derives
 * addresses from the words and asks the node about them. Start and rescan claim the single running
 * flag, hand the work to a spawned task and answer at once, while undo claims the same flag but
 * finishes its work before it answers. Status puts together the saved record, the flags, and
 * progress from the node's log or its chain answer, and it also closes a reindex that has
 * finished. Whoever claims the flag must see it cleared on every way out, or later starts, rescans
 * and undos are refused.
 */
#include "recovery/words_restore_flow.h"

#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <variant>

#include "base/clock.h"
#include "base/record_describe.h"
#include "home/node_conf_text.h"
#include "node/node_process.h"
#include "node_rpc/chain_state.h"
#include "node_rpc/node_rpc.h"
#include "node_rpc/words_restore.h"
#include "recovery/seed_addresses.h"
#include "recovery/wallet_aside.h"
#include "recovery/words_check.h"
#include "recovery/words_node_log.h"
#include "recovery/words_node_steps.h"
#include "recovery/words_preflight.h"
#include "recovery/words_rescan.h"
#include "recovery/words_restore_run.h"
#include "runtime/runtime.h"

namespace qs::recovery {

// The forms live beside their records, where the record frame finds them.
BOOST_DESCRIBE_STRUCT(WordsCheckErrorAnswer, (), (ok, kind, at, count, message))
const RecordForm<WordsCheckErrorAnswer>& record_form(Tag<WordsCheckErrorAnswer>) {
  using A = WordsCheckErrorAnswer;
  static const RecordForm<A> form = described_form<A>("WordsCheckErrorAnswer");
  return form;
}
BOOST_DESCRIBE_STRUCT(WordsCheckRefusedAnswer, (), (ok, kind, message))
const RecordForm<WordsCheckRefusedAnswer>& record_form(Tag<WordsCheckRefusedAnswer>) {
  using A = WordsCheckRefusedAnswer;
  static const RecordForm<A> form = described_form<A>("WordsCheckRefusedAnswer");
  return form;
}
BOOST_DESCRIBE_STRUCT(WordsCheckAnswer, (), (ok, count, first, same_wallet, history))
const RecordForm<WordsCheckAnswer>& record_form(Tag<WordsCheckAnswer>) {
  using A = WordsCheckAnswer;
  static const RecordForm<A> form = described_form<A>("WordsCheckAnswer");
  return form;
}
BOOST_DESCRIBE_STRUCT(WordsStartedAnswer, (), (started))
const RecordForm<WordsStartedAnswer>& record_form(Tag<WordsStartedAnswer>) {
  static const RecordForm<WordsStartedAnswer> form = described_form<WordsStartedAnswer>("WordsStartedAnswer");
  return form;
}
BOOST_DESCRIBE_STRUCT(WordsStoppedAnswer, (), (stopped))
const RecordForm<WordsStoppedAnswer>& record_form(Tag<WordsStoppedAnswer>) {
  static const RecordForm<WordsStoppedAnswer> form = described_form<WordsStoppedAnswer>("WordsStoppedAnswer");
  return form;
}
const RecordForm<WordsUndoAnswer>& record_form(Tag<WordsUndoAnswer>) {
  using A = WordsUndoAnswer;
  // Written out by hand rather than described, because note carries the omit_absent mark.
  static const RecordForm<A> form{"WordsUndoAnswer", {{"stage", &A::stage}, {"note", &A::note, omit_absent}}};
  return form;
}
const RecordForm<WordsStatusAnswer>& record_form(Tag<WordsStatusAnswer>) {
  using A = WordsStatusAnswer;
  // Only progress is marked omit_absent; state and error are optional too but carry no such mark.
  static const RecordForm<A> form{"WordsStatusAnswer",
                                  {{"state", &A::state},
                                   {"busy", &A::busy},
                                   {"rescanning", &A::rescanning},
                                   {"error", &A::error},
                                   {"progress", &A::progress, omit_absent}}};
  return form;
}
BOOST_DESCRIBE_STRUCT(WordsRescanProgressAnswer, (), (height, tip, pct, eta_min))
const RecordForm<WordsRescanProgressAnswer>& record_form(Tag<WordsRescanProgressAnswer>) {
  using A = WordsRescanProgressAnswer;
  static const RecordForm<A> form = described_form<A>("WordsRescanProgressAnswer");
  return form;
}
BOOST_DESCRIBE_STRUCT(WordsReindexProgressAnswer, (), (height, pct))
const RecordForm<WordsReindexProgressAnswer>& record_form(Tag<WordsReindexProgressAnswer>) {
  using A = WordsReindexProgressAnswer;
  static const RecordForm<A> form = described_form<A>("WordsReindexProgressAnswer");
  return form;
}

namespace {

// Used for the receive and the change addresses alike, so the history query covers 40 addresses.
constexpr std::uint32_t kCheckAddressCount = 20;

// One decimal place, half away from zero.
double status_percent(double fraction) { return std::round(fraction * 1000.0) / 10.0; }

// Which members are filled depends on the kind: count for "count", at for "unknown", neither for
// "checksum". The rest keep their defaults, and ok stays false.
WordsCheckErrorAnswer check_word_error(const SeedWordsError& e) {
  WordsCheckErrorAnswer a;
  switch (e.kind) {
    case SeedWordsError::Kind::count:
      a.kind = "count";
      a.count = e.count;
      break;
    case SeedWordsError::Kind::unknown:
      a.kind = "unknown";
      a.at.assign(e.positions.begin(), e.positions.end());
      break;
    case SeedWordsError::Kind::checksum: a.kind = "checksum"; break;
  }
  a.message = seed_words_error_text(e);
  return a;
}

// The stages at which a restore or an undo is half done. "rescanning" is not among them, so a
// record left there by a cut-off run can be rescanned; a rescan still running is refused earlier,
// by the running flag.
bool stage_refuses_rescan(std::string_view stage) {
  return stage == "creating" || stage == "set_aside" || stage == "reindexing" || stage == "undoing";
}

// Clears the running flag on every way out of the command that took it.
struct RunningFlagRelease {
  // For a command that does its whole work before it answers, as undo does. Start and rescan can't
  // use it, since their flag has to outlast the command.
  ~RunningFlagRelease() { clear_words_restore_running(); }
};

std::optional<WordsRescanProgressAnswer> status_rescan_progress(const NodeTarget& target,
                                                                const WordsRestoreState& state) {
  // The log is read from the position saved when the rescan began. When no progress is found there
  // yet, the answer simply has none.
  const auto seen = parse_rescan_progress(read_node_log_since(target, state.log_from));
  if (!seen) return std::nullopt;
  const auto [first, last] = note_rescan_progress(words_now_secs(), seen->progress);
  std::optional<double> eta;
  // A single sample gives no rate, and equal times would divide by zero, so eta then stays empty.
  // Example: progress 0.25 rising to 0.5 within 1000 seconds is a rate of 0.00025 a second; the
  // remaining 0.5 takes 2000 seconds, or 33.3 minutes, given as 34.
  if (last.progress > first.progress && last.at > first.at) {
    const double rate = (last.progress - first.progress) / static_cast<double>(last.at - first.at);
    eta = std::ceil(((1.0 - last.progress) / rate) / 60.0);
  }
  // The percentage has one decimal: a progress of 0.12345 becomes 123.45, is rounded to 123 and
  // shown as 12.3.
  return WordsRescanProgressAnswer{seen->block, state.tip, status_percent(seen->progress), eta};
}

// A run cut off at "stopping", between its record and the set-aside: the
// old wallet is still in its place, unless the move landed and its record
// did not. Then the newest wallet set aside since the run started (its
// name says when) is the run's, whatever took the place since.
std::optional<std::string> aside_of_a_cut_run(const NodeTarget& target, const WordsRestoreState& state) {
  std::error_code ec;
  const std::string prefix = "wallet.dat.before-words-";
  // Names compare as their moments do (fixed-width digits); a second's
  // rounding of the start is allowed for.
  const std::string since = dated_wallet_name(prefix, static_cast<std::int64_t>(state.started) - 1, 1);
  std::optional<std::string> newest;
  // With the error code passed in, a folder that can't be opened gives an empty loop, and so no
  // name, instead of an exception.
  for (const auto& e : fs::directory_iterator(target.node_files(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(prefix) && name >= since && (!newest || name > *newest)) newest = name;
  }
  return newest;
}

}  // namespace

WordsCheckForms words_restore_check(SecretArg words, SecretArg passphrase) {
  auto normal = normalize_seed_words(words.view());
  words = SecretArg();  // the words as typed are wiped here, whatever the outcome
  if (auto* error = std::get_if<SeedWordsError>(&normal)) return check_word_error(*error);
  SecretText& norm = std::get<SecretText>(normal);
  // The passphrase is tested before anything is derived, because one the node's settings can't
  // carry could not be restored from this screen anyway.
  if (!passphrase_fits_conf(passphrase.view())) {
    secure_wipe(norm);
    return WordsCheckRefusedAnswer{false, "passphrase", std::string(kPassphraseRefusedLongText)};
  }
  const NodeTarget target = default_node_target();
  auto addresses = derive_receive_and_change_addresses(norm, passphrase.view(), kCheckAddressCount, kCheckAddressCount,
                                                       target.network().p2pkh_version);
  // Normalized words are parted by single spaces, so 11 spaces make 12 words. This has to be
  // counted before norm is wiped.
  std::uint64_t count = 1;
  for (const char c : norm) count += c == ' ' ? 1 : 0;
  secure_wipe(norm);
  passphrase = SecretArg();
  // Tested only after both secrets are wiped, so a failed derivation leaves them no longer in
  // memory than a good one.
  if (!addresses || addresses->receive.empty())
    return WordsCheckRefusedAnswer{false, "derive", std::string(kNoAddressText)};

  WordsCheckAnswer answer;
  answer.count = count;
  answer.first = addresses->receive.front();
  answer.history = "unknown";
  // A node that does not answer is no error: the first address is still given, with same_wallet
  // null and history "unknown".
  if (node_target_rpc(target, "getblockchaininfo", Json::array())) {
    if (auto v = node_target_rpc(target, "validateaddress", Json::array({answer.first})); v && v->is_object()) {
      auto it = v->find("ismine");
      if (it != v->end()) answer.same_wallet = *it;
    }
    Json all = Json::array();
    for (const auto& a : addresses->receive) all.push_back(a);
    for (const auto& a : addresses->change) all.push_back(a);
    Json query = Json::object();
    query["addresses"] = std::move(all);
    // Without includeAssets the node lists RVN transactions alone; a chain
    // before its assets refuses the switch, and there RVN is all there is.
    auto h = node_target_rpc(target, "getaddresstxids", Json::array({query, true}));
    if (!h) h = node_target_rpc(target, "getaddresstxids", Json::array({std::move(query)}));
    // "none" speaks only for the addresses asked about, not for the whole wallet. When both calls
    // fail, history stays "unknown".
    if (h && h->is_array()) answer.history = h->empty() ? "none" : "found";
  }
  return answer;
}

Result<WordsStartedAnswer> words_restore_start(SecretArg words, SecretArg passphrase,
                                               std::optional<std::string> confirm, std::optional<std::string> rescan,
                                               std::optional<bool> prune_reindex, std::optional<std::string> channel) {
  auto normal = normalize_seed_words(words.view());
  words = SecretArg();
  if (auto* error = std::get_if<SeedWordsError>(&normal)) return fail(seed_words_error_text(*error));
  SecretText& norm = std::get<SecretText>(normal);
  if (!passphrase_fits_conf(passphrase.view())) {
    secure_wipe(norm);
    return fail(std::string(kPassphraseRefusedText));
  }
  // Claimed only after the words and passphrase have passed, so a refused input never takes the
  // flag. From here on each way out must clear it or leave a task behind that holds it.
  if (!claim_words_restore_running()) {
    secure_wipe(norm);
    return fail(std::string(kAlreadyRestoringText));
  }

  // Shared, so that copying the task's callable copies a pointer and not the words.
  auto request = std::make_shared<WordsRestoreRequest>();
  request->words = std::move(norm);
  // Moving a short string copies its characters and may leave them in the old object, so the
  // moved-from text is wiped as well.
  secure_wipe(norm);
  request->passphrase.assign(passphrase.view());
  passphrase = SecretArg();
  request->confirm = confirm.value_or("");
  // An absent choice means "now". Further down, any channel other than "file", or none at all,
  // leaves channel_file false.
  request->rescan = rescan.value_or("now");
  request->prune_reindex = prune_reindex.value_or(false);
  request->channel_file = channel && *channel == "file";
  try {
    rt_spawn([request] { words_restore_task(std::move(*request)); });
  } catch (...) {
    // No task came into being that could clear the flag, so it is cleared here before the
    // exception goes on.
    clear_words_restore_running();
    throw;
  }
  return WordsStartedAnswer{};
}

WordsStatusAnswer words_restore_status() {
  const NodeTarget target = default_node_target();
  WordsStatusAnswer answer;
  // Read before the stored state: a run that ends between the two reads
  // then shows its last stage with "busy" still set, never a stage it has
  // left with "busy" already cleared.
  answer.busy = words_restore_running();
  answer.rescanning = wallet_rescan_active();
  auto state = load_words_restore_state(target.app_folder);
  if (state) answer.state = words_restore_state_json(*state);
  // An empty error text counts as no error.
  if (auto error = words_restore_last_error(); error && !error->empty()) answer.error = std::move(*error);
  if (!state) return answer;

  if (state->stage == "rescanning") {
    if (auto progress = status_rescan_progress(target, *state)) answer.progress = std::move(*progress);
  } else if (state->stage == "reindexing") {
    auto info = node_target_rpc(target, "getblockchaininfo", Json::array());
    // Without the node's answer the saved stage is still returned, only without progress.
    if (!info || !info->is_object()) return answer;
    auto vp = info->find("verificationprogress");
    // A missing figure counts as 0, which also keeps the reindex from being taken as finished.
    const double p = vp != info->end() && vp->is_number() ? vp->get<double>() : 0.0;
    auto blocks = info->find("blocks");
    answer.progress = WordsReindexProgressAnswer{blocks != info->end() ? *blocks : Json(), status_percent(p)};
    // Finished: the node has caught up again. ravend 4.6.1 leaves
    // "initialblockdownload" out of its answer; past_initial_download then
    // judges by blocks, headers and progress.
    if (p > 0.9999 && past_initial_download(*info)) {
      // The finished state is built on a copy and saved. A failed save is not reported: the record
      // then still says "reindexing", and the next status call comes through here again.
      WordsRestoreState done = *state;
      done.result = wallet_facts(target);
      done.stage = "done";
      if (done.held_agent) {
        node::node_agent_load();
        done.held_agent = false;
      }
      (void)save_words_restore_state(target.app_folder, done);
      // The caller sees "done" in this same answer, next to the last reindex progress.
      answer.state = words_restore_state_json(done);
    }
  }
  return answer;
}

Result<WordsStartedAnswer> words_restore_rescan() {
  // Claimed before the record is read, so that no other run can change the stage between the test
  // below and the start of the task.
  if (!claim_words_restore_running()) return fail(std::string(kAlreadyRestoringText));
  NodeTarget target = default_node_target();
  auto state = load_words_restore_state(target.app_folder);
  if (state && stage_refuses_rescan(state->stage)) {
    clear_words_restore_running();
    return fail(std::string(kRescanRefusedNowText));
  }
  // A rescan needs no earlier restore. Without a record a new one is made, giving rescan_wallet
  // something to keep its stage, log position and tip in.
  if (!state) {
    state = WordsRestoreState{};
    state->branch = "full";
    state->rescan = "now";
    state->started = words_now_secs();
  }
  try {
    // rescan_task takes its own copies of both values and clears the running flag when it ends.
    // Only a failed spawn leaves that to the catch below.
    rt_spawn([target = std::move(target), state = std::move(*state)] { rescan_task(target, state); });
  } catch (...) {
    clear_words_restore_running();
    throw;
  }
  return WordsStartedAnswer{};
}

// Does not claim the running flag, which the rescan itself holds. It passes on the node's answer
// and leaves the record alone: the waiting task sees the abort and saves "rescan_stopped".
Result<WordsStoppedAnswer> words_restore_abort() {
  auto stopped = node_rpc("abortrescan", Json::array());
  if (!stopped) return std::move(stopped).take_error();
  return WordsStoppedAnswer{std::move(*stopped)};
}

Result<WordsUndoAnswer> words_restore_undo() {
  if (!claim_words_restore_running()) return fail(std::string(kUndoWhileRunningText));
  RunningFlagRelease release;

  const NodeTarget target = default_node_target();
  auto state = load_words_restore_state(target.app_folder);
  if (!state) return fail(std::string(kUndoNoRecordText));
  // Only "stopping" allows for a move that landed without being recorded. At other stages a record
  // without an aside means there is no old wallet to bring back.
  if (!state->aside && state->stage == "stopping") {
    state->aside = aside_of_a_cut_run(target, *state);
    // Nothing was set aside: the restore never began, and its record ends
    // as a run that stopped before the set-aside does.
    if (!state->aside)
      return WordsUndoAnswer{"not_begun", fail_before_set_aside(target, *state, std::string(kUndoNotBegunText))};
  }
  if (!state->aside) return fail(std::string(kUndoNoAsideText));
  struct stat st {};
  // Tested before the agent and the node are touched, so a missing file leaves both as they were.
  // lstat looks at the entry itself and does not follow a link.
  if (::lstat((target.node_files() / *state->aside).c_str(), &st) != 0) return fail(std::string(kUndoAsideMissingText));

  // An agent already held from the earlier run is not unloaded again, so that a second answer
  // can't overwrite the note that it has to be loaded later.
  if (!state->held_agent) state->held_agent = node::node_agent_unload();
  if (node_target_rpc(target, "getblockchaininfo", Json::array())) {
    if (auto stopped = stop_node(target); !stopped) return std::move(stopped).take_error();
  }
  // Saved before the files move. If the undo is cut off here, the record still names the aside, so
  // undo can be tried again while that file is there, and a rescan is refused meanwhile.
  state->stage = "undoing";
  if (auto saved = save_words_restore_state(target.app_folder, *state); !saved) return std::move(saved).take_error();
  if (auto back = put_aside_wallet_back(target.app_folder, target.node_files(), *state->aside); !back)
    return std::move(back).take_error();
  state->stage = "undone";
  // With the aside forgotten, a second undo is refused instead of looking for a file that has been
  // moved back.
  state->aside.reset();
  if (auto saved = save_words_restore_state(target.app_folder, *state); !saved) return std::move(saved).take_error();
  (void)start_node(target, *state);
  // The old wallet is back and recorded by now, so the undo counts as done even when the node did
  // not start.
  return WordsUndoAnswer{"undone"};
}

}  // namespace qs::recovery
