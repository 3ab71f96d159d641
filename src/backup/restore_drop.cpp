/*
 * Turns a backup file dropped on the window into a restore in two steps that share one in-memory
 * slot. Opening checks the file, confirms the wallet passphrase, tries the secret, then leaves a
 * PreparedRestore under a ticket. Applying takes it out by that ticket and hands it to the wallet
 * import or to the full restore. The file is fingerprinted at the first check and read again
 * before the slot is filled and before the restore runs, so a file that changes in between is
 * refused. Wrong secrets and wrong wallet passphrases count on two separate back-offs.
 */
#include "backup/restore_drop.h"

#include <sys/stat.h>

#include "backup/attempt_backoff.h"
#include "backup/backup_discovery.h"
#include "backup/restore_hooks.h"
#include "backup/wallet_import.h"
#include "backup/wallet_pass_check.h"
#include "base/clock.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/slot.h"
#include "base/text.h"
#include "crypto/secure.h"
#include "home/paths.h"
#include "keystore/backup_key.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"
#include "records/list_filters.h"

namespace qs::backup {

namespace fs = std::filesystem;

namespace {

// The `key` of each item of a backup's preview.
std::vector<std::string> preview_item_keys(const std::vector<Json>& items) {
  auto v = member_texts(items, "key");
  return {v.begin(), v.end()};
}

// Compared with exactly the first 8 bytes of the file, so it has to stay 8 characters long.
constexpr std::string_view kDropLockedHead = "QNRLOCK1";

// The one slot that open, apply and cancel share. It holds a single restore, so preparing a second
// one invalidates the ticket of the first.
Slot<PreparedRestore>& prepared_slot() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<Slot<PreparedRestore>> slot;
  return *slot;
}

// A missing member becomes null instead of a failure, so a preview without a "note" still gives a
// complete answer.
Json member_or_null(const Json& v, std::string_view key) {
  const Json* m = json_member(v, key);
  return m ? *m : Json(nullptr);
}

// Counted on the secret back-off unless another restore or file job was in
// progress.
void count_failed_preview(ErrorKind kind) {
  if (kind != ErrorKind::Busy) restore_secret_backoff().count_failure();
}

// A re-read that fails counts as a changed file. The kind is compared beside the hash because it
// comes from the file name, not from the content.
bool same_dropped_file(const Result<DroppedBackupFile>& again, bool is_wallet_file, const std::string& fingerprint) {
  return again && again->is_wallet_file == is_wallet_file && again->fingerprint == fingerprint;
}

}  // namespace

// Goes from cheap to costly: name, then file type and size, and only then the digest, so a file
// over its limit is refused before it is hashed.
Result<DroppedBackupFile> read_dropped_backup_file(std::string_view text) {
  const fs::path path(std::string(trim_unicode_ws(text)));
  if (path.empty() || !path.is_absolute()) return fail("백업 파일을 창에 끌어다 놓거나 파일 선택창에서 골라 주세요.");
  // Lower-cased for the suffix tests only, so "A.QNLOCK" is accepted; `out.path` keeps the
  // spelling it was given.
  const std::string name = to_lower_unicode(path_text(path.filename()));
  DroppedBackupFile out;
  out.path = path;
  std::uint64_t limit = 0;
  if (name.ends_with(".qswallet")) {
    out.is_wallet_file = true;
    // 256 MiB (256 * 1024 * 1024). Wallet files have a limit of their own, apart from the one for
    // full backups.
    limit = 268435456ULL;
  } else if (name.ends_with(".qnlock") || name.ends_with(".잠김")) {
    limit = kBackupFileLimit;
  } else {
    return fail("퀼스톤 백업 파일(.qnlock · .qswallet)이 아니에요.");
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link reports itself and fails the regular-file
  // test below even when its target is a valid backup.
  if (::lstat(path.c_str(), &st) != 0) return fail("그 파일을 열 수 없어요. 다시 놓아 주세요.");
  if (!S_ISREG(st.st_mode))
    return fail("일반 파일이 아니에요(바로가기·폴더는 받지 않아요). 원래 백업 파일을 놓아 주세요.");
  if (st.st_size == 0) return fail("빈 파일이에요.");
  if (static_cast<std::uint64_t>(st.st_size) > limit) return fail("백업 파일로 보기에는 너무 커요. 다른 파일을 놓아 주세요.");
  // A modification time before 1970 is negative and becomes 0.
  out.modified = std::max<std::int64_t>(0, st.st_mtim.tv_sec);
  auto digest = backup_file_digest(path);
  if (!digest) return fail("파일을 읽지 못했어요. 권한을 확인해 주세요.");
  // Both kinds of file must begin with the same head; the suffix alone decides which kind it is.
  if (std::string_view(reinterpret_cast<const char*>(digest->head.data()), 8) != kDropLockedHead)
    return fail("잠근 백업 형식이 아니에요. 파일이 손상됐거나 다른 파일이에요.");
  out.fingerprint = digest->sha256;
  // Taken from the digest rather than from the earlier lstat, so size and fingerprint come from
  // the same step.
  out.size = digest->size;
  return out;
}

BOOST_DESCRIBE_STRUCT(DroppedFileSeen, (), (kind, name, path, size, modified, day, scope))
const RecordForm<DroppedFileSeen>& record_form(Tag<DroppedFileSeen>) {
  using S = DroppedFileSeen;
  static const RecordForm<S> form = described_form<S>("DroppedFileSeen");
  return form;
}

// Looks only: it needs no secret, fills no slot and hands out no ticket, so it can be repeated
// freely.
Result<DroppedFileSeen> restore_drop_inspect(std::string_view path) {
  auto file = read_dropped_backup_file(path);
  if (!file) return std::move(file).take_error();
  // Filled by position, so these values must follow the order in which the struct declares its
  // members.
  return DroppedFileSeen{file->is_wallet_file ? "wallet" : "full",
                         path_text(file->path.filename()),
                         path_text(file->path),
                         file->size,
                         file->modified,
                         date_text(file->modified),
                         file->is_wallet_file ? "wallet_only" : "wallet_and_shop"};
}

void restore_drop_put_back(PreparedRestore prepared) { prepared_slot().put(std::move(prepared)); }

Result<PreparedRestore> take_restore_drop(std::string_view ticket) {
  // The ticket test and the removal happen inside one `with` call, so the slot is not released
  // between finding the restore and taking it.
  return prepared_slot().with([&](std::optional<PreparedRestore>& held) -> Result<PreparedRestore> {
    // A wrong ticket leaves the held restore where it is, still usable with the right one.
    if (!held || held->ticket != ticket) return fail(std::string(kNoPreparedRestoreText));
    PreparedRestore out = std::move(*held);
    // Emptied before the expiry test, so an expired restore is dropped too, and a second try with
    // its ticket gets the "nothing prepared" text.
    held.reset();
    // The last second is excluded: prepared at 1000, a restore expires at 1600, so it is given out
    // at 1599 and refused at 1600.
    if (backoff_now() >= out.expires_at) return fail(std::string(kPreparedExpiredText));
    return out;
  });
}

BOOST_DESCRIBE_STRUCT(DropItem, (), (key, what, why))
const RecordForm<DropItem>& record_form(Tag<DropItem>) {
  static const RecordForm<DropItem> form = described_form<DropItem>("DropItem");
  return form;
}

BOOST_DESCRIBE_STRUCT(DropOpenedWallet, (),
                      (fingerprint, size, same_as_current, items, ticket, kind, verified_by, expires_in))
const RecordForm<DropOpenedWallet>& record_form(Tag<DropOpenedWallet>) {
  using W = DropOpenedWallet;
  static const RecordForm<W> form = described_form<W>("DropOpenedWallet");
  return form;
}

BOOST_DESCRIBE_STRUCT(DropOpenedBackup, (), (items, day, empty, note, ticket, kind, verified_by, expires_in))
const RecordForm<DropOpenedBackup>& record_form(Tag<DropOpenedBackup>) {
  using B = DropOpenedBackup;
  static const RecordForm<B> form = described_form<B>("DropOpenedBackup");
  return form;
}

BOOST_DESCRIBE_STRUCT(DropCancelled, (), (ok, had))
const RecordForm<DropCancelled>& record_form(Tag<DropCancelled>) {
  static const RecordForm<DropCancelled> form = described_form<DropCancelled>("DropCancelled");
  return form;
}

// Cleans up even when the slot was empty, since a staged import or an opened backup can exist
// before anything reaches the slot. `ok` is true either way; `had` tells whether a restore was
// dropped.
DropCancelled restore_drop_cancel() {
  const bool had = prepared_slot().take().has_value();
  (void)wallet_import_clear();
  clean_restore_open_temp_op();
  return DropCancelled{true, had};
}

Result<DroppedBackupFile> restore_drop_open_checks(std::string_view path, std::string_view mode) {
  // Asked first, so during the wait neither the file is read nor any secret tried.
  if (auto left = restore_secret_backoff().remaining(); left > 0)
    return fail(backoff_wait_text("열쇠·암호를 여러 번 틀려서 잠시 기다려야 해요. ", left));
  if (mode != "key" && mode != "pass") return fail("여는 방법이 올바르지 않아요.");
  auto file = read_dropped_backup_file(path);
  if (!file) return file;
  // The wallet passphrase has its own back-off, checked here so that the wait is reported before a
  // wallet session is opened.
  if (auto waiting = wallet_pass_wait_check(); !waiting) return std::move(waiting).take_error();
  return file;
}

// Chooses what can vouch for the owner. An encrypted wallet on a running node decides alone.
// Otherwise the backup password decides if one is set. With neither, a running node gives "none"
// and a silent node is refused, because then it is unknown whether the wallet has a passphrase.
Result<std::string> confirm_drop_wallet_pass(std::string_view wallet_pass) {
  auto status = wallet_lock_reading();
  const bool answered = status.ok();
  // `status` may be read only when the node answered; a silent node falls through to the backup
  // password.
  if (answered && status->encrypted) {
    if (auto verified = verify_wallet_passphrase(wallet_pass); !verified) return std::move(verified).take_error();
    return std::string("wallet");
  }
  if (!wallet_pass.empty()) {
    switch (keystore::check_backup_password(wallet_pass)) {
      case 1:
        return std::string("backup");
      case 0:
        wallet_pass_backoff().count_failure();
        return fail(std::string(kWalletPassIncorrectText));
      default:
        // The check gave neither a match nor a mismatch. With a node that reported an unencrypted
        // wallet, the typed text is ignored and the result is "none".
        if (answered) return std::string("none");
        return fail(std::string(kNodeOffNoBackupPassText));
    }
  }
  // Nothing was typed although a backup password exists, so it is asked for even when the wallet
  // itself is unencrypted.
  if (keystore::backup_pass_state().set) return fail(std::string(kWalletPassEmptyText));
  if (answered) return std::string("none");
  return fail(std::string(kNodeOffNoBackupPassText));
}

// Expects restore_drop_open_checks and confirm_drop_wallet_pass to have passed already. `secret`
// is the caller's own string and is wiped there on return, whatever the outcome.
Result<Json> restore_drop_open_finish(const DroppedBackupFile& file, std::string_view mode, std::string& secret,
                                      const std::string& verified_by) {
  // Wipes through the reference when the function ends, which covers each early return below.
  struct Wipe {
    std::string& s;
    ~Wipe() { secure_wipe(s); }
  } wipe_secret{secret};
  const std::string path = path_text(file.path);
  PreparedRestore prepared;
  prepared.path = file.path;
  prepared.fingerprint = file.fingerprint;
  prepared.is_wallet_file = file.is_wallet_file;
  DropOpenedWallet wallet;
  DropOpenedBackup backup;
  if (file.is_wallet_file) {
    // Only a wallet file insists on a secret here; for a full backup an empty one goes on to the
    // preview.
    if (secret.empty()) return fail("종이의 52글자 열쇠 또는 백업 암호를 넣어 주세요.");
    auto staged = prepare_wallet_import(path, mode, secret);
    if (!staged) {
      count_failed_preview(staged.error_kind());
      return std::move(staged).take_error();
    }
    // Names the staged import that apply will later carry out, which is why apply needs no secret
    // for a wallet file.
    prepared.import_id = staged->id;
    prepared.keys = {"wallet"};
    wallet.fingerprint = staged->fingerprint;
    wallet.size = staged->size;
    wallet.same_as_current = staged->same_as_current;
    wallet.items = {DropItem{"wallet", "지갑", "잔액과 자산의 열쇠입니다"}};
  } else {
    auto preview = describe_backup_contents_op(path, secret);
    // The preview was the last use of the secret, so it goes now rather than at the end of the
    // function.
    secure_wipe(secret);
    if (!preview) {
      count_failed_preview(preview.error_kind());
      return std::move(preview).take_error();
    }
    const Json* items = json_member(*preview, "items");
    // Items that are missing or not an array leave `keys` empty, which is refused further down.
    if (items && items->is_array()) prepared.keys = preview_item_keys(items->get<std::vector<Json>>());
    backup.items = member_or_null(*preview, "items");
    backup.day = member_or_null(*preview, "day");
    backup.empty = member_or_null(*preview, "empty");
    backup.note = member_or_null(*preview, "note");
  }
  // The secret opened the file, so earlier misses are forgiven even if one of the checks below
  // still refuses.
  restore_secret_backoff().reset();

  // The first read took place before the passphrase check and the opening, so the file is compared
  // again. On a mismatch the cancel also drops a restore prepared earlier.
  if (!same_dropped_file(read_dropped_backup_file(path), file.is_wallet_file, file.fingerprint)) {
    (void)restore_drop_cancel();
    return fail("확인하는 사이에 파일이 바뀌었어요. 아무것도 바꾸지 않았어요. 처음부터 다시 해 주세요.");
  }
  // Reached only by a full backup, since a wallet file always has the key "wallet"; hence only the
  // opened backup's work folder is cleaned.
  if (prepared.keys.empty()) {
    clean_restore_open_temp_op();
    return fail("이 백업에는 되돌릴 것이 없어요. 다른 백업을 놓아 주세요.");
  }
  prepared.ticket = random_step_id();
  prepared.expires_at = backoff_now() + kPreparedRestoreSeconds;
  // Copied first, because the next line moves `prepared` away and the answer still needs the
  // ticket.
  const std::string ticket = prepared.ticket;
  restore_drop_put_back(std::move(prepared));
  if (file.is_wallet_file) {
    wallet.ticket = ticket;
    wallet.kind = "wallet";
    wallet.verified_by = verified_by;
    wallet.expires_in = kPreparedRestoreSeconds;
    return record_json(wallet);
  }
  backup.ticket = ticket;
  backup.kind = "full";
  backup.verified_by = verified_by;
  backup.expires_in = kPreparedRestoreSeconds;
  return record_json(backup);
}

Result<Json> restore_drop_apply(std::string_view ticket, std::string_view secret, bool confirmed) {
  // Tested before the ticket is taken, so an unconfirmed call does not use it up.
  if (!confirmed) return fail("되살리기 전에 확인이 필요해요.");
  // Takes the restore out of the slot, so a second call with the same ticket finds nothing while
  // this one runs.
  auto prepared = take_restore_drop(ticket);
  if (!prepared) return std::move(prepared).take_error();
  // Any successful answer means the node is still up. The restore goes back with its old expiry,
  // so the owner can stop the node and retry with the same ticket in the time left.
  if (node_rpc("getblockchaininfo", Json::array())) {
    restore_drop_put_back(std::move(*prepared));
    return fail(std::string(kNodeStillRunningText));
  }
  const std::string path = path_text(prepared->path);
  // Up to 600 seconds may have passed since the file was opened, so it must still match the
  // recorded fingerprint.
  if (!same_dropped_file(read_dropped_backup_file(path), prepared->is_wallet_file, prepared->fingerprint)) {
    (void)restore_drop_cancel();
    return fail("확인한 뒤에 파일이 바뀌었어요. 아무것도 바꾸지 않았어요. 처음부터 다시 해 주세요.");
  }
  // From here the ticket stays spent whatever the outcome. `secret` is passed on only for a full
  // backup.
  if (prepared->is_wallet_file) return apply_wallet_import(prepared->import_id.value_or(""), true);
  return restore_from_backup_folder_op(path, prepared->keys, secret);
}

}  // namespace qs::backup
