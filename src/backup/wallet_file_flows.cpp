/*
 * Runs the wallet-file actions of the window: exporting a wallet copy, printing the key sheet,
 * showing the recovery words and opening a dropped backup. The flows answer through `done`.
 * Export, printing and opening confirm a passphrase inside a wallet session and do the file work
 * after it has ended, while revealing the words stays in the session throughout. Export and
 * printing also hold the wallet-file job guard, which must be given back before the answer goes
 * out. Passphrases arrive in shared holders that are wiped once checked.
 */
#include "backup/wallet_file_flows.h"

#include <sys/stat.h>

#include <memory>

#include "backup/attempt_backoff.h"
#include "backup/backup_files.h"
#include "backup/export_writer.h"
#include "backup/key_sheet.h"
#include "backup/restore_drop.h"
#include "backup/wallet_file_jobs.h"
#include "backup/wallet_import.h"
#include "backup/wallet_pass_check.h"
#include "base/record.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "crypto/wipe_json.h"
#include "home/node_conf_text.h"
#include "home/paths.h"
#include "keystore/backup_key.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"
#include "wallet/wallet_queries.h"

namespace qs::backup {

namespace fs = std::filesystem;

BOOST_DESCRIBE_STRUCT(CoreExportAnswer, (),
                      (ok, path, folder, size, format, verified, weak_pass, locked_with_backup_key))
const RecordForm<CoreExportAnswer>& record_form(Tag<CoreExportAnswer>) {
  using A = CoreExportAnswer;
  static const RecordForm<A> form = described_form<A>("CoreExportAnswer");
  return form;
}

BOOST_DESCRIBE_STRUCT(SealedExportAnswer, (), (ok, path, folder, size, verified, backup_pass))
const RecordForm<SealedExportAnswer>& record_form(Tag<SealedExportAnswer>) {
  using A = SealedExportAnswer;
  static const RecordForm<A> form = described_form<A>("SealedExportAnswer");
  return form;
}

BOOST_DESCRIBE_STRUCT(RevealedWords, (), (words, count, has_extra_passphrase))
const RecordForm<RevealedWords>& record_form(Tag<RevealedWords>) {
  using W = RevealedWords;
  static const RecordForm<W> form = described_form<W>("RevealedWords");
  return form;
}

BOOST_DESCRIBE_STRUCT(WalletFileStatus, (), (node_up, wallet_encrypted, backup_pass))
const RecordForm<WalletFileStatus>& record_form(Tag<WalletFileStatus>) {
  using S = WalletFileStatus;
  static const RecordForm<S> form = described_form<S>("WalletFileStatus");
  return form;
}

BOOST_DESCRIBE_STRUCT(ExclusiveCheck, (), (lock_present, node_responding, note))
const RecordForm<ExclusiveCheck>& record_form(Tag<ExclusiveCheck>) {
  using E = ExclusiveCheck;
  static const RecordForm<E> form = described_form<E>("ExclusiveCheck");
  return form;
}

BOOST_DESCRIBE_STRUCT(AddressPool, (), (addresses, count))
const RecordForm<AddressPool>& record_form(Tag<AddressPool>) {
  static const RecordForm<AddressPool> form = described_form<AddressPool>("AddressPool");
  return form;
}

namespace {

constexpr std::string_view kRevealNoWordsText =
    "이 지갑에는 복구 단어가 없습니다. 예전 방식으로 만들어진 지갑이면 wallet.dat 파일 자체를 백업해야 합니다.";

bool backup_pass_is_set() { return keystore::backup_pass_state().set; }

// A job's guard, given back by whichever comes first: its answer, or the
// end of the last closure that holds it (a dropped task).
using HeldJob = std::shared_ptr<std::optional<WalletFileJob>>;

// `done` that gives the guard back before it answers, so a job started on
// the answer never finds the guard still taken.
wallet::Done releasing(wallet::Done done, HeldJob job) {
  return [done = std::move(done), job = std::move(job)](Result<Json> outcome) {
    // Empties the optional inside the shared pointer, so the guard is given back at once even
    // though other closures still hold the pointer.
    job->reset();
    done(std::move(outcome));
  };
}

// Takes the guard, or answers its refusal and gives nothing.
std::optional<HeldJob> take_job_or_answer(const wallet::Done& done) {
  // When this gives nothing, `done` has already been called with the refusal, so the caller may
  // only return.
  auto taken = take_wallet_file_job();
  if (!taken) {
    done(std::move(taken).take_error());
    return std::nullopt;
  }
  // Shared because two closures keep the same guard: the wrapped `done` and the work that runs
  // after the check.
  return std::make_shared<std::optional<WalletFileJob>>(std::move(*taken));
}

// Runs `check` holding the wallet session; once the session has ended and
// only when the check passed, runs `rest` and answers its outcome.
void after_wallet_check(wallet::Done done, std::function<Status()> check, std::function<Result<Json>()> rest) {
  // Keeps the session short: the passphrase check is inside it, while slow file work in `rest`
  // does not hold up other users of the wallet.
  wallet::in_wallet_session(
      [done, rest = std::move(rest)](Result<Json> checked) {
        // A refused check is the final answer, and `rest` is not run.
        if (!checked) return done(std::move(checked));
        done(wallet::flow_detail::guarded("wallet file", rest));
      },
      [check = std::move(check)]() -> Result<Json> {
        if (auto passed = check(); !passed) return std::move(passed).take_error();
        // Null only marks the check as passed; it is never sent as the answer.
        return Json(nullptr);
      });
}

// The node first writes its own copy into a work folder, and the file for the owner is made from
// that: a plain wallet copy with `core`, otherwise one sealed with the backup key.
Result<Json> export_after_check(const fs::path& folder, bool core, bool weak_pass) {
  auto work = create_backup_work_dir(app_home_dir());
  if (!work) return std::move(work).take_error();
  const fs::path node_copy = work->path() / "wallet.dat";
  if (!node_rpc("backupwallet", Json::array({path_text(node_copy)})))
    return fail(core ? "노드가 지갑 사본을 만들지 못했어요. 노드가 켜져 있는지 확인한 뒤 다시 해 주세요."
                     : "지갑 사본을 만들지 못했어요. 노드가 켜져 있는지 확인한 뒤 다시 해 주세요.");
  std::error_code ec;
  if (core) {
    auto written = write_core_wallet_copy(node_copy, folder, export_stamp());
    // Removed before the result is looked at, so the node's copy goes after a failed write too.
    // The error code keeps a failed removal from throwing.
    fs::remove(node_copy, ec);
    if (!written) return std::move(written).take_error();
    // Members not named here keep the defaults of the struct.
    return record_json(CoreExportAnswer{.path = path_text(written->path),
                                        .folder = path_text(folder),
                                        .size = written->size,
                                        .format = written->format,
                                        .weak_pass = weak_pass});
  }
  // Asked for only on the sealed path, so a core export neither loads nor creates a backup key.
  auto key = keystore::load_or_create_backup_key();
  if (!key) return std::move(key).take_error();
  auto written = write_sealed_wallet_copy(node_copy, folder, *key, work->path(), export_stamp());
  fs::remove(node_copy, ec);
  if (!written) return std::move(written).take_error();
  return record_json(SealedExportAnswer{.path = path_text(written->path),
                                        .folder = path_text(folder),
                                        .size = written->size,
                                        .backup_pass = backup_pass_is_set()});
}

}  // namespace

// Refuses what can be known without the passphrase first: another job, the folder, a silent node,
// an unencrypted wallet. Only then is the passphrase checked and the copy made.
void wallet_export_flow(wallet::Done done, std::string dest, wallet::SharedPassphrase wallet_pass, bool core) {
  auto job = take_job_or_answer(done);
  if (!job) return;
  // From here on every answer, early refusals included, goes through the wrapper that frees the
  // guard.
  done = releasing(std::move(done), *job);
  auto folder = check_export_folder(dest);
  if (!folder) return done(std::move(folder).take_error());
  auto status = wallet_lock_reading();
  // A silent node ends the export: without its answer the lock state is unknown, and the copy has
  // to come from the node.
  if (!status) return done(fail(std::string(kNodeSilentWalletStateText)));
  if (!status->encrypted) {
    return done(fail(core ? "지갑 암호가 아직 없어요. 코어용 wallet.dat 은 52글자 열쇠로 잠기지 않아서, "
                            "지갑 암호가 없으면 그 파일을 주운 사람이 바로 돈을 쓸 수 있어요. 먼저 「지갑 화면 → 암호 "
                            "걸기」에서 10글자 이상 암호를 정한 뒤 다시 해 주세요."
                          : "지갑 암호가 아직 없어요. 암호가 없는 지갑은 파일로 꺼내면 그 파일을 주운 "
                            "사람이 돈을 쓸 수 있어요. 먼저 「지갑 화면 → 암호 걸기」에서 10글자 이상 암호를 정한 뒤 "
                            "다시 해 주세요."));
  }
  // Must be measured here, since the check below wipes the passphrase. It counts characters, not
  // bytes: nine Hangul syllables are 27 bytes but still weak. The result does not block the export
  // and is reported only in the core answer.
  const bool weak_pass = utf8_length(wallet_pass->given() ? wallet_pass->text() : std::string()) < 10;
  after_wallet_check(
      std::move(done),
      [wallet_pass] {
        auto checked = verify_wallet_passphrase(wallet_pass->given() ? wallet_pass->text() : std::string());
        // Wiped whether or not it matched, and before the longer export work begins.
        wallet_pass->wipe();
        return checked;
      },
      [job = *job, canonical = *folder, core, weak_pass] { return export_after_check(canonical, core, weak_pass); });
}

void key_sheet_print_flow(wallet::Done done, std::string lang, wallet::SharedPassphrase wallet_pass) {
  auto job = take_job_or_answer(done);
  if (!job) return;
  done = releasing(std::move(done), *job);
  auto status = wallet_lock_reading();
  if (!status) return done(fail(std::string(kNodeSilentWalletStateText)));
  // Without a wallet passphrase there is nothing to confirm, so the sheet is written straight away
  // without a session. Text that was given anyway is still wiped.
  if (!status->encrypted) {
    wallet_pass->wipe();
    return done(record_result(write_and_open_key_sheet(lang)));
  }
  after_wallet_check(
      std::move(done),
      [wallet_pass] {
        auto checked = verify_wallet_passphrase(wallet_pass->given() ? wallet_pass->text() : std::string());
        wallet_pass->wipe();
        return checked;
      },
      [job = *job, lang] { return record_result(write_and_open_key_sheet(lang)); });
}

namespace {

// The words of `text` between runs of Unicode white space.
std::vector<std::string> split_at_white_space(std::string_view text) {
  // Walks whole UTF-8 characters, because white space can be several bytes long. In "a", U+3000,
  // "b" the middle character is the bytes E3 80 80: it is read as one step of 3, trims to nothing
  // and ends the word "a".
  std::vector<std::string> words;
  std::string current;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) ++len;
    const std::string_view ch = text.substr(i, len);
    if (trim_unicode_ws(ch).empty()) {
      // Empty when white space follows white space or starts the text, so runs of it give no empty
      // words.
      if (!current.empty()) words.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // collected.
      current.clear();
    } else {
      current += ch;
    }
    i += len;
  }
  // The last word has no white space after it to push it.
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// Unlocks the wallet, reads the words and locks it again. Needs the wallet session, which keeps
// other session work from meeting the wallet while it is unlocked.
Result<Json> reveal_seed_in_session(const std::string& passphrase) {
  if (auto waiting = wallet_pass_wait_check(); !waiting) return std::move(waiting).take_error();
  // A blank passphrase is refused here and does not count as a wrong attempt.
  if (trim_unicode_ws(passphrase).empty()) return fail("지갑 암호가 필요합니다.");
  // Only a wallet known to be unencrypted is refused. If the state cannot be read, the unlock call
  // below brings out the node's own error.
  if (auto status = wallet_lock_reading(); status && !status->encrypted)
    return fail(
        "이 지갑에는 아직 암호가 없습니다. 「지갑」 화면에서 암호를 먼저 걸어 주세요 — 복구 단어는 암호로 잠긴 "
        "지갑에서만 꺼낼 수 있습니다.");
  // The second value is the unlock time in seconds, so the wallet locks itself after 30 even if
  // the walletlock call fails.
  Json params = Json::array({passphrase, 30});
  NodeAnswer unlocked = node_rpc_request("walletpassphrase", params);
  // The parameters hold a copy of the passphrase, so they are wiped before the answer is examined.
  wipe_json_value(params);
  if (!unlocked.ok()) {
    // Only a wrong passphrase counts on the back-off; a node that is down or busy passes its error
    // on uncounted.
    if (unlocked.code == kNodeCodeWrongPassphrase || node_says(unlocked.error, NodeSaying::WrongPassphrase)) {
      wallet_pass_backoff().count_failure();
      return fail("암호가 맞지 않습니다.");
    }
    return Error{unlocked.kind(), std::move(unlocked.error)};
  }
  wallet_pass_backoff().clear_count();
  // The lock call follows directly, before the result is examined, so a failed read locks the
  // wallet again as well.
  auto words = node_rpc("getmywords", Json::array());
  (void)node_rpc("walletlock", Json::array());
  if (!words) {
    // The call path puts "getmywords: " before the node's own text.
    std::string_view why = words.message();
    // 12 is the length of that prefix. It has to go because it contains "words" itself: left in
    // place, the test for missing words below would match each failure that carries it.
    if (why.starts_with("getmywords: ")) why.remove_prefix(12);
    const auto has = [&](std::string_view part) { return why.find(part) != std::string::npos; };
    // Tested before the missing-words case, so a message that has both "unlock" and "words" is
    // taken as a wallet that locked again.
    if (has("passphrase") || has("unlock") || has("잠")) return fail("지갑이 그새 다시 잠겼습니다. 한 번 더 눌러 주세요.");
    if (has("mnemonic") || has("bip39") || has("words")) return fail(std::string(kRevealNoWordsText));
    return std::move(words).take_error();
  }
  // The node's answer holds the words in plain text; this wipes it on every return from here on,
  // after the reply has been built.
  struct WipeAnswer {
    Json& j;
    ~WipeAnswer() { wipe_json_value(j); }
  } wipe_answer{*words};
  const Json* list = json_member(*words, "word_list");
  // Missing, not a string or only white space all count as a wallet without recovery words.
  if (!list || !list->is_string() || trim_unicode_ws(list->get_ref<const std::string&>()).empty())
    return fail(std::string(kRevealNoWordsText));
  RevealedWords revealed;
  revealed.words = split_at_white_space(list->get_ref<const std::string&>());
  revealed.count = revealed.words.size();
  const Json* extra = json_member(*words, "passphrase");
  // Reports only whether an extra passphrase exists; its text is not copied into the reply.
  revealed.has_extra_passphrase = extra && extra->is_string() && !extra->get_ref<const std::string&>().empty();
  return record_json(revealed);
}

}  // namespace

void reveal_seed_flow(wallet::Done done, wallet::SharedPassphrase passphrase) {
  wallet::in_wallet_session(std::move(done), [passphrase]() -> Result<Json> {
    auto answer = reveal_seed_in_session(passphrase->given() ? passphrase->text() : std::string());
    // Wiped after the attempt whatever came of it, so each try needs the passphrase afresh.
    passphrase->wipe();
    return answer;
  });
}

// Two secrets with separate lives: `wallet_pass` is wiped inside the session once checked,
// `secret` only when the file is about to be opened.
void restore_drop_open_flow(wallet::Done done, std::string path, std::string mode, wallet::SharedPassphrase secret,
                            wallet::SharedPassphrase wallet_pass) {
  // Runs before the session, so a bad file or a pending wait is answered without touching the
  // wallet.
  auto file = restore_drop_open_checks(path, mode);
  if (!file) return done(std::move(file).take_error());
  // Carries the result from the check to the later step; the check writes it before that step can
  // run.
  auto verified_by = std::make_shared<std::string>();
  after_wallet_check(
      std::move(done),
      [wallet_pass, verified_by]() -> Status {
        auto confirmed = confirm_drop_wallet_pass(wallet_pass->given() ? wallet_pass->text() : std::string());
        wallet_pass->wipe();
        if (!confirmed) return std::move(confirmed).take_error();
        *verified_by = *confirmed;
        return {};
      },
      [file = *file, mode, secret, verified_by]() {
        // A plain copy is needed because the next line wipes the shared holder;
        // restore_drop_open_finish takes this copy by reference and wipes it in turn.
        std::string text = secret->given() ? secret->text() : std::string();
        secret->wipe();
        return restore_drop_open_finish(file, mode, text, *verified_by);
      });
}

WalletFileStatus wallet_file_status() {
  auto status = wallet_lock_reading();
  // Stays empty when the node gave no answer, which is also how `node_up` becomes false; unknown
  // is thus kept apart from unencrypted.
  const std::optional<bool> encrypted = status ? std::optional<bool>(status->encrypted) : std::nullopt;
  return WalletFileStatus{encrypted.has_value(), encrypted, backup_pass_is_set()};
}

ExclusiveCheck exclusive_check() {
  const bool responding = node_rpc("getblockchaininfo", Json::array()).ok();
  struct stat st {};
  // Tests only that the file exists, not whether a process holds a lock on it, so it is reported
  // beside the node's response and not merged with it.
  const bool lock_present = ::stat((node_network_dir(node_data_dir()) / ".lock").c_str(), &st) == 0;
  return ExclusiveCheck{lock_present, responding, std::string(kExclusiveNote)};
}

// All or nothing for the caller: if the fourth address fails, the message says 3 were made, but
// those three are not returned.
Result<AddressPool> address_pool(std::uint32_t count, const std::string& label) {
  if (count == 0 || count > 500) return fail("1개에서 500개 사이로 만들어 주세요.");
  std::vector<std::string> made;
  made.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto address = wallet::node_new_address(label);
    if (!address) return fail(std::to_string(made.size()) + "개까지 만들고 멈췄습니다: " + address.message());
    made.push_back(std::move(*address));
  }
  // Read before the move: the braces below are evaluated left to right, so made.size() there would
  // look at a vector already moved from.
  const std::uint64_t made_count = made.size();
  return AddressPool{std::move(made), made_count};
}

// A failure to clear the import is ignored, so the key sheet is removed regardless.
void clear_wallet_file_leftovers() {
  (void)wallet_import_clear();
  key_sheet_remove();
}

}  // namespace qs::backup
