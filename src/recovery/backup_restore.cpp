/*
 * Puts the wallet and data files of a backup back in place and reports on them item by item.
 * restore_from_backup_folder takes the gate, opens and checks the backup, and confirms that the
 * targets are unchanged before it starts a progress record. apply_backup_items then works through
 * the plan of plan_backup_items, and record_restore_item sorts the outcomes into the answer. A
 * refusal before that ends the whole restore, while a failed item lets the later ones go on.
 */
#include "recovery/backup_restore.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "backup/receipt_checks.h"
#include "backup/storage_words.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "home/node_conf_text.h"
#include "home/paths.h"
#include "node_rpc/node_rpc.h"
#include "recovery/restore_lock.h"
#include "recovery/restore_open.h"
#include "recovery/restore_progress.h"

namespace qs::recovery {

namespace {

constexpr std::string_view kWalletKey = "wallet";
constexpr std::string_view kWalletLabel = "지갑";
constexpr std::string_view kCompleteNote = "앱을 다시 켜면 되돌린 내용이 보입니다.";
constexpr std::string_view kPartialNote = "일부만 되돌렸습니다. 실패한 항목과 이전 파일 위치를 확인해 주세요.";
constexpr std::string_view kNothingNote = "되돌린 항목이 없습니다. 실패한 항목을 확인하고 다시 시도해 주세요.";

bool keys_hold(const std::vector<std::string>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::optional<std::string> previous_text(const std::optional<fs::path>& p) {
  if (!p) return std::nullopt;
  return path_text(*p);
}

RestoreOutcome item_failure(std::string text) {
  RestoreOutcome o;
  o.text = std::move(text);
  return o;
}

// Replaces the wallet under the node folder's lock. An answering node refuses at once, before the
// lock is tried; a node that does not answer but still holds the folder is left for the lock to
// detect.
RestoreOutcome restore_wallet_item(const fs::path& backup_folder, const fs::path& node_folder, bool node_answered) {
  if (node_answered) return item_failure(std::string(kNodeAnswersText));
  auto lock = lock_node_folder_for_restore(node_folder);
  if (!lock) return item_failure(lock.message());
  const fs::path source = backup_folder / "wallet.dat";
  // The target is built from the locked folder's canonical path, so the file written lies in the
  // folder that was locked, even if `node_folder` is a link.
  const fs::path target = lock->canonical_folder() / "wallet.dat";
  // The check refers to the lock and both paths by reference, so they must outlive
  // restore_one_file. It runs once here and is also passed on for use during the replacement.
  const RestoreTargetCheck check = [&] { return check_restore_target_folder(*lock, source, target); };
  if (auto checked = check(); !checked) return item_failure(checked.message());
  RestoreOutcome outcome = restore_one_file(source, target, RestoreKind::Wallet, check);
  lock->release();
  return outcome;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(RestoreDoneItem, (), (what, previous, note))
const RecordForm<RestoreDoneItem>& record_form(Tag<RestoreDoneItem>) {
  using R = RestoreDoneItem;
  static const RecordForm<R> form = described_form<R>("RestoreDoneItem");
  return form;
}

BOOST_DESCRIBE_STRUCT(RestoreFailedItem, (), (what, why, previous, changed))
const RecordForm<RestoreFailedItem>& record_form(Tag<RestoreFailedItem>) {
  using R = RestoreFailedItem;
  static const RecordForm<R> form = described_form<R>("RestoreFailedItem");
  return form;
}

// The members are listed by hand so that cleanup_warning can carry omit_absent. A new field of
// RestoreAnswer does not reach the JSON until it is added here.
const RecordForm<RestoreAnswer>& record_form(Tag<RestoreAnswer>) {
  using R = RestoreAnswer;
  static const RecordForm<R> form{"RestoreAnswer",
                                  {{"ok", &R::ok},
                                   {"done", &R::done},
                                   {"failed", &R::failed},
                                   {"restart_app", &R::restart_app},
                                   {"status", &R::status},
                                   {"note", &R::note},
                                   {"cleanup_warning", &R::cleanup_warning, omit_absent}}};
  return form;
}

// Two rows share the key "shop", so choosing it plans both files. The rows marked true drop out of
// the plan when the backup lacks them; the others stay planned, and a missing file then shows up
// as that item's outcome.
const std::vector<RestoreItem>& restore_data_items() {
  static const std::vector<RestoreItem> items = {
      {"shop", "shop.json", "가게", false},
      {"shop", "shopkey.json", "가게 간판 열쇠", true},
      {"passes", "passes.json", "회원", false},
      {"tickets", "tickets.json", "이용권", false},
      {"bookings", "bookings.json", "예약", false},
      {"sessions", "sessions.json", "수업", false},
      {"orders", "orders.json", "주문 주소", false},
      {"fills", "fills.json", "발송 기록", false},
      {"sweep", "sweep.json", "자동 송금 설정", false},
      {"create", "create_history.json", "만든 기록", true},
  };
  return items;
}

void record_restore_item(RestoreAnswer& answer, std::string_view label, const RestoreOutcome& outcome) {
  if (outcome.ok) {
    answer.restart_app = true;
    // The label doubles as the test for the wallet, so a data row given the same label would also
    // receive the wallet's note.
    answer.done.push_back(RestoreDoneItem{std::string(label), previous_text(outcome.kept_previous),
                                          label == kWalletLabel ? std::string(kWalletDoneNote) : std::string()});
    return;
  }
  // A failure that already altered the target still needs an app restart, and it later turns the
  // status into "partial" instead of "failed".
  if (outcome.changed) answer.restart_app = true;
  answer.failed.push_back(
      RestoreFailedItem{std::string(label), outcome.text, previous_text(outcome.kept_previous), outcome.changed});
}

std::vector<PlannedRestoreItem> plan_backup_items(const fs::path& backup_folder, const std::vector<std::string>& keys) {
  std::vector<PlannedRestoreItem> plan;
  if (keys_hold(keys, kWalletKey)) plan.push_back({kWalletLabel, "wallet.dat", true});
  // The loop runs over the table and not over the keys, which gives the fixed order and absorbs
  // repeats: keys "orders", "shop", "shop" plan shop.json, shopkey.json if present, then
  // orders.json.
  for (const RestoreItem& item : restore_data_items()) {
    if (!keys_hold(keys, item.key)) continue;
    if (item.skip_when_missing) {
      struct stat st {};
      if (::stat((backup_folder / item.file).c_str(), &st) != 0) continue;
    }
    plan.push_back({item.label, item.file, false});
  }
  return plan;
}

RestoreAnswer apply_backup_items(const fs::path& backup_folder, const fs::path& data_folder,
                                 const fs::path& node_folder, const std::vector<std::string>& keys, bool node_answered,
                                 const RestoreItemEnded& ended) {
  RestoreAnswer answer;
  // Data files have no node lock to confirm again, so their check is an empty Status, which
  // passes.
  const RestoreTargetCheck always_passes = [] { return Status{}; };
  for (const PlannedRestoreItem& item : plan_backup_items(backup_folder, keys)) {
    RestoreOutcome outcome;
    if (item.wallet) {
      outcome = restore_wallet_item(backup_folder, node_folder, node_answered);
    } else if (std::error_code ec; fs::create_directories(data_folder, ec), ec) {
      outcome = item_failure(os_error_text(ec.value()));
    } else {
      outcome = restore_one_file(backup_folder / item.file, data_folder / item.file, RestoreKind::Data, always_passes);
    }
    record_restore_item(answer, item.label, outcome);
    if (ended) ended(item.label, outcome);
  }

  // Wallet restored and orders failed gives ok false with restart_app true, hence "partial". An
  // empty plan has neither done nor failed items and ends as "failed".
  answer.ok = answer.failed.empty() && !answer.done.empty();
  if (answer.ok) {
    answer.status = "complete";
    answer.note = kCompleteNote;
  } else if (answer.restart_app) {
    answer.status = "partial";
    answer.note = kPartialNote;
  } else {
    answer.status = "failed";
    answer.note = kNothingNote;
  }
  return answer;
}

Result<Json> restore_from_backup_folder(std::string_view path, const std::vector<std::string>& keys,
                                        std::string_view password) {
  // The guard stays in scope to the end of the function, so the gate is held through the cleanup
  // and the end of the progress record.
  auto guard = begin_restore();
  if (!guard) return std::move(guard).take_error();

  // Both targets are fixed here, before the slower steps, and compared with the settings again
  // before any item is replaced.
  const fs::path data_folder = app_home_dir();
  const fs::path node_folder = node_network_dir(node_data_dir());

  auto opened = open_backup_source(path, password);
  if (!opened) return backup::in_owner_words(std::move(opened).take_error(), "restore");
  const fs::path backup_folder = *opened;

  struct stat st {};
  const fs::path receipt = backup_folder / backup::kBackupReceiptName;
  // A backup with a receipt must match it; one without goes on unverified, as older backups have
  // none. lstat lets a receipt that is a link count as present.
  if (::lstat(receipt.c_str(), &st) == 0 && !backup::verify_backup_against_receipt(backup_folder)) {
    (void)remove_restore_open_folder();
    return fail(std::string(kReceiptMismatchText));
  }

  const bool wants_wallet = keys_hold(keys, kWalletKey);
  // The node is asked only when the wallet is wanted. Any successful reply counts as running; a
  // failed call does not prove the node is stopped, which is why restore_wallet_item takes the
  // lock as well.
  const bool node_answered = wants_wallet && node_rpc("getblockchaininfo", Json::array()).ok();

  if (auto same = check_restore_lock_file_unchanged(*guard->lock_file()); !same) return std::move(same).take_error();

  // The node folder matters only to the wallet, so a change of it does not stop a restore of data
  // rows alone.
  if (!path_eq(app_home_dir(), data_folder) ||
      (wants_wallet && !path_eq(node_network_dir(node_data_dir()), node_folder))) {
    (void)remove_restore_open_folder();
    return fail(std::string(kTargetSettingChangedText));
  }

  // What a restore that stopped midway left goes first; this restore's own
  // record takes the place of its record.
  tidy_stopped_restore(data_folder, node_folder);
  std::vector<RestoreProgressItem> items;
  // apply_backup_items makes the same plan again from the same folder and keys, so the labels
  // noted later match the ones saved here.
  for (const PlannedRestoreItem& item : plan_backup_items(backup_folder, keys))
    items.push_back({std::string(item.label), std::string(item.file), item.wallet, "waiting"});
  RestoreProgress progress = start_restore_progress(path, keys, std::move(items));
  // The record has to be stored before the first item is replaced; otherwise a restore that stops
  // midway would leave no trace for the next one to tidy.
  if (auto saved = save_restore_progress(data_folder, progress); !saved) {
    (void)remove_restore_open_folder();
    return std::move(saved).take_error();
  }

  RestoreAnswer answer = apply_backup_items(backup_folder, data_folder, node_folder, keys, node_answered,
                                            [&](std::string_view label, const RestoreOutcome& outcome) {
                                              note_restore_item(data_folder, progress, label, outcome.ok);
                                            });
  // NotFound is no warning, since there may have been no temporary folder to remove. Any other
  // failure only adds a warning, because the items have already been handled.
  if (auto removed = remove_restore_open_folder(); !removed && removed.error_kind() != ErrorKind::NotFound)
    answer.cleanup_warning = std::string(kCleanupWarningPrefix) + removed.message();
  end_restore_progress(data_folder);
  return record_json(answer);
}

}  // namespace qs::recovery
