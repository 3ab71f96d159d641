/*
 * Defines how the backup records map to JSON, one record_form overload per record type, chosen by
 * its Tag argument. Most forms take their keys from the BOOST_DESCRIBE_STRUCT list just above
 * them, so the names and order in that list are the names and order in the JSON. Three forms are
 * spelled out by hand because a key differs from its member or a member needs an option. Each form
 * is a function-local static: it is built once, on first use, and the returned reference stays
 * valid for the rest of the program.
 */
#include "backup/backup_records.h"

#include "base/record_describe.h"

namespace qs::backup {

// archive_receipt fills this struct by position, so the struct's member order matters there.
// Receipts on disk are matched by the keys size and sha256; renaming either member would make
// earlier receipts stop matching their archives.
BOOST_DESCRIBE_STRUCT(ArchiveReceipt, (), (version, day, at, size, sha256))
const RecordForm<ArchiveReceipt>& record_form(Tag<ArchiveReceipt>) {
  using R = ArchiveReceipt;
  static const RecordForm<R> form = described_form<R>("ArchiveReceipt");
  return form;
}

BOOST_DESCRIBE_STRUCT(SetReceipt, (), (version, files))
const RecordForm<SetReceipt>& record_form(Tag<SetReceipt>) {
  using R = SetReceipt;
  static const RecordForm<R> form = described_form<R>("SetReceipt");
  return form;
}

// read_backup_record looks up dest by that key to map a former data folder. Under another name the
// path would come back unmapped.
BOOST_DESCRIBE_STRUCT(LastBackupRecord, (), (at, dest, count))
const RecordForm<LastBackupRecord>& record_form(Tag<LastBackupRecord>) {
  using R = LastBackupRecord;
  static const RecordForm<R> form = described_form<R>("LastBackupRecord");
  return form;
}

// A member added to the struct but not to this list still compiles, yet is missing from the JSON;
// the same holds for the other described records.
BOOST_DESCRIBE_STRUCT(ArchiveRunResult, (),
                      (path, folder, pretty, name, size, size_text, inside, wallet_included, wallet_encrypted, locked,
                       verified, warning))
const RecordForm<ArchiveRunResult>& record_form(Tag<ArchiveRunResult>) {
  using R = ArchiveRunResult;
  static const RecordForm<R> form = described_form<R>("ArchiveRunResult");
  return form;
}

BOOST_DESCRIBE_STRUCT(SetFileDone, (), (name, path))
const RecordForm<SetFileDone>& record_form(Tag<SetFileDone>) {
  using R = SetFileDone;
  static const RecordForm<R> form = described_form<R>("SetFileDone");
  return form;
}

BOOST_DESCRIBE_STRUCT(SetBackupResult, (), (done, failed, dest, complete, last, warning))
const RecordForm<SetBackupResult>& record_form(Tag<SetBackupResult>) {
  using R = SetBackupResult;
  static const RecordForm<R> form = described_form<R>("SetBackupResult");
  return form;
}

BOOST_DESCRIBE_STRUCT(DriveRecord, (), (name, path, writable))
const RecordForm<DriveRecord>& record_form(Tag<DriveRecord>) {
  using R = DriveRecord;
  static const RecordForm<R> form = described_form<R>("DriveRecord");
  return form;
}

BOOST_DESCRIBE_STRUCT(CloudFolder, (), (name, path))
const RecordForm<CloudFolder>& record_form(Tag<CloudFolder>) {
  using R = CloudFolder;
  static const RecordForm<R> form = described_form<R>("CloudFolder");
  return form;
}

BOOST_DESCRIBE_STRUCT(DefaultBackupFolder, (), (path, label, via))
const RecordForm<DefaultBackupFolder>& record_form(Tag<DefaultBackupFolder>) {
  using R = DefaultBackupFolder;
  static const RecordForm<R> form = described_form<R>("DefaultBackupFolder");
  return form;
}

// Written by hand because the key is "default", a C++ keyword that cannot name a member, so
// default_folder carries it.
const RecordForm<CloudFoldersAnswer>& record_form(Tag<CloudFoldersAnswer>) {
  using R = CloudFoldersAnswer;
  static const RecordForm<R> form{"CloudFoldersAnswer", {{"folders", &R::folders}, {"default", &R::default_folder}}};
  return form;
}

// The key is also the stored setting in backup-usb.json. Locking stays on unless a boolean false
// is found under lock, so renaming the member would turn an owner's stored false back into locked.
BOOST_DESCRIBE_STRUCT(UsbLockRecord, (), (lock))
const RecordForm<UsbLockRecord>& record_form(Tag<UsbLockRecord>) {
  using R = UsbLockRecord;
  static const RecordForm<R> form = described_form<R>("UsbLockRecord");
  return form;
}

BOOST_DESCRIBE_STRUCT(SurveyItem, (), (name, path, exists, size, why))
const RecordForm<SurveyItem>& record_form(Tag<SurveyItem>) {
  using R = SurveyItem;
  static const RecordForm<R> form = described_form<R>("SurveyItem");
  return form;
}

BOOST_DESCRIBE_STRUCT(ExcludedEntry, (), (name, why))
const RecordForm<ExcludedEntry>& record_form(Tag<ExcludedEntry>) {
  using R = ExcludedEntry;
  static const RecordForm<R> form = described_form<R>("ExcludedEntry");
  return form;
}

BOOST_DESCRIBE_STRUCT(SurveyAnswer, (), (items, excluded, last, automatic))
const RecordForm<SurveyAnswer>& record_form(Tag<SurveyAnswer>) {
  using R = SurveyAnswer;
  static const RecordForm<R> form = described_form<R>("SurveyAnswer");
  return form;
}

// Written by hand to put omit_absent on warning, which leaves the key out when there is no value.
// The other three keys carry no such option.
const RecordForm<AllDoneStatus>& record_form(Tag<AllDoneStatus>) {
  using R = AllDoneStatus;
  static const RecordForm<R> form{"AllDoneStatus",
                                  {{"skipped", &R::skipped},
                                   {"dest", &R::dest},
                                   {"local_complete", &R::local_complete},
                                   {"warning", &R::warning, omit_absent}}};
  return form;
}

// Unlike the form above, warning and note have no omit_absent here, so the two answers can differ
// in how they show a missing warning.
BOOST_DESCRIBE_STRUCT(DailyRanStatus, (), (made, dest, local_complete, outside, cloud, warning, note))
const RecordForm<DailyRanStatus>& record_form(Tag<DailyRanStatus>) {
  using R = DailyRanStatus;
  static const RecordForm<R> form = described_form<R>("DailyRanStatus");
  return form;
}

// Only error is unconditional. A failure with neither of the other values is written as an object
// holding error alone.
const RecordForm<DailyFailed>& record_form(Tag<DailyFailed>) {
  using R = DailyFailed;
  static const RecordForm<R> form{"DailyFailed",
                                  {{"error", &R::error},
                                   {"local_complete", &R::local_complete, omit_absent},
                                   {"warning", &R::warning, omit_absent}}};
  return form;
}

// Shares the key skipped with AllDoneStatus, so a reader tells the two apart by dest and
// local_complete, which are not part of this record.
BOOST_DESCRIBE_STRUCT(BackupBusy, (), (skipped))
const RecordForm<BackupBusy>& record_form(Tag<BackupBusy>) {
  static const RecordForm<BackupBusy> form = described_form<BackupBusy>("BackupBusy");
  return form;
}

// The list is wrapped in an object under drives, so further keys can be added without changing the
// outer shape.
BOOST_DESCRIBE_STRUCT(ExternalDrives, (), (drives))
const RecordForm<ExternalDrives>& record_form(Tag<ExternalDrives>) {
  static const RecordForm<ExternalDrives> form = described_form<ExternalDrives>("ExternalDrives");
  return form;
}

// DriveDone and DriveFailed both start with ok and drive. A reader can test ok first, then take
// path and locked from the one or why from the other.
BOOST_DESCRIBE_STRUCT(DriveDone, (), (ok, drive, path, locked))
const RecordForm<DriveDone>& record_form(Tag<DriveDone>) {
  using R = DriveDone;
  static const RecordForm<R> form = described_form<R>("DriveDone");
  return form;
}

BOOST_DESCRIBE_STRUCT(DriveFailed, (), (ok, drive, why))
const RecordForm<DriveFailed>& record_form(Tag<DriveFailed>) {
  using R = DriveFailed;
  static const RecordForm<R> form = described_form<R>("DriveFailed");
  return form;
}

// The cloud pair follows the same pattern with where in place of drive, and wallet appears in both
// outcomes, so it can be read before ok is tested.
BOOST_DESCRIBE_STRUCT(CloudDone, (), (ok, where, path, wallet, locked))
const RecordForm<CloudDone>& record_form(Tag<CloudDone>) {
  using R = CloudDone;
  static const RecordForm<R> form = described_form<R>("CloudDone");
  return form;
}

BOOST_DESCRIBE_STRUCT(CloudFailed, (), (ok, where, wallet, why))
const RecordForm<CloudFailed>& record_form(Tag<CloudFailed>) {
  using R = CloudFailed;
  static const RecordForm<R> form = described_form<R>("CloudFailed");
  return form;
}

}  // namespace qs::backup
