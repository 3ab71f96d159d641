#pragma once
// The fixed-shape records of making backups: receipts, the last-backup
// record, and the answers of the backup commands, each written by its form
// in the member order the interface reads.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/record.h"

namespace qs::backup {

// Beside every published archive.
struct ArchiveReceipt {
  std::uint64_t version = 1;
  std::string day;
  std::int64_t at = 0;
  std::uint64_t size = 0;
  std::string sha256;
};
const RecordForm<ArchiveReceipt>& record_form(Tag<ArchiveReceipt>);

// ".backup-complete.json" of a set folder.
struct SetReceipt {
  std::uint64_t version = 1;
  std::vector<Json> files;
};
const RecordForm<SetReceipt>& record_form(Tag<SetReceipt>);

// "backup-last.json".
struct LastBackupRecord {
  std::int64_t at = 0;
  std::string dest;
  std::uint64_t count = 0;
};
const RecordForm<LastBackupRecord>& record_form(Tag<LastBackupRecord>);

struct ArchiveRunResult {
  std::string path;
  std::string folder;
  std::string pretty;
  std::string name;
  std::uint64_t size = 0;
  std::string size_text;
  std::vector<Json> inside;
  bool wallet_included = false;
  std::optional<bool> wallet_encrypted;
  bool locked = false;
  bool verified = true;
  std::string warning;
};
const RecordForm<ArchiveRunResult>& record_form(Tag<ArchiveRunResult>);

struct SetFileDone {
  std::string name;
  std::string path;
};
const RecordForm<SetFileDone>& record_form(Tag<SetFileDone>);

struct SetBackupResult {
  std::vector<SetFileDone> done;
  std::vector<Json> failed;
  std::string dest;
  bool complete = true;
  Json last;
  std::optional<std::string> warning;
};
const RecordForm<SetBackupResult>& record_form(Tag<SetBackupResult>);

struct DriveRecord {
  std::string name;
  std::string path;
  bool writable = false;
};
const RecordForm<DriveRecord>& record_form(Tag<DriveRecord>);

struct ExternalDrives {
  std::vector<DriveRecord> drives;
};
const RecordForm<ExternalDrives>& record_form(Tag<ExternalDrives>);

struct CloudFolder {
  std::string name;
  std::string path;
};
const RecordForm<CloudFolder>& record_form(Tag<CloudFolder>);

struct DefaultBackupFolder {
  std::string path;
  std::string label;
  std::optional<std::string> via;
};
const RecordForm<DefaultBackupFolder>& record_form(Tag<DefaultBackupFolder>);

struct CloudFoldersAnswer {
  std::vector<CloudFolder> folders;
  DefaultBackupFolder default_folder;
};
const RecordForm<CloudFoldersAnswer>& record_form(Tag<CloudFoldersAnswer>);

struct UsbLockRecord {
  bool lock = true;
};
const RecordForm<UsbLockRecord>& record_form(Tag<UsbLockRecord>);

struct SurveyItem {
  std::string name;
  std::string path;
  bool exists = false;
  std::uint64_t size = 0;
  std::string why;
};
const RecordForm<SurveyItem>& record_form(Tag<SurveyItem>);

struct ExcludedEntry {
  std::string name;
  std::string why;
};
const RecordForm<ExcludedEntry>& record_form(Tag<ExcludedEntry>);

struct SurveyAnswer {
  std::vector<SurveyItem> items;
  std::vector<ExcludedEntry> excluded;
  Json last;
  Json automatic;
};
const RecordForm<SurveyAnswer>& record_form(Tag<SurveyAnswer>);

// The forms of the daily backup's status. A status that could not be saved
// carries a warning saying so.
struct AllDoneStatus {
  std::string skipped;
  std::string dest;
  bool local_complete = true;
  std::optional<std::string> warning;
};
const RecordForm<AllDoneStatus>& record_form(Tag<AllDoneStatus>);

struct DriveDone {
  bool ok = true;
  std::string drive;
  std::string path;
  bool locked = true;
};
const RecordForm<DriveDone>& record_form(Tag<DriveDone>);

struct DriveFailed {
  bool ok = false;
  std::string drive;
  std::string why;
};
const RecordForm<DriveFailed>& record_form(Tag<DriveFailed>);

struct CloudDone {
  bool ok = true;
  std::string where;
  std::string path;
  bool wallet = true;
  bool locked = true;
};
const RecordForm<CloudDone>& record_form(Tag<CloudDone>);

struct CloudFailed {
  bool ok = false;
  std::string where;
  bool wallet = true;
  std::string why;
};
const RecordForm<CloudFailed>& record_form(Tag<CloudFailed>);

struct DailyRanStatus {
  std::optional<std::string> made;
  std::string dest;
  bool local_complete = true;
  std::vector<std::variant<DriveDone, DriveFailed>> outside;
  std::vector<std::variant<CloudDone, CloudFailed>> cloud;
  std::string warning;
  std::string note;
};
const RecordForm<DailyRanStatus>& record_form(Tag<DailyRanStatus>);

// The run stopped before the outside places: why, and whether this
// computer's backup of the day is complete (not said when its folder could
// not be made).
struct DailyFailed {
  std::string error;
  std::optional<bool> local_complete;
  std::optional<std::string> warning;
};
const RecordForm<DailyFailed>& record_form(Tag<DailyFailed>);

using DailyStatus = std::variant<AllDoneStatus, DailyRanStatus, DailyFailed>;

// Another backup run holds the guard.
struct BackupBusy {
  std::string skipped;
};
const RecordForm<BackupBusy>& record_form(Tag<BackupBusy>);

using AutoBackupAnswer = std::variant<BackupBusy, AllDoneStatus, DailyRanStatus, DailyFailed>;

}  // namespace qs::backup
