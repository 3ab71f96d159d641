#pragma once
// Every backup a restore could start from, in one answer: the program's own
// dated backup sets in the data home's "backups" and what the backup
// discovery finds in the default backup places, with the refused ones.
#include <functional>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/record.h"

namespace qs::recovery {

// {items, rejected}: the own sets as items (scheme "app", place "이 컴퓨터")
// or, when invalid, as refusals after the discovery's own refusals.
Json scan_backup_places(const Json& own_listing);

// The listing: the own backups' root and folders as listed, the backups
// found (discovery records of several forms, kept as found) and those
// refused. Without a root when the listing itself failed.
struct BackupListingFound {
  Json root;
  Json folders;
  Json items;
  Json rejected;
};
const RecordForm<BackupListingFound>& record_form(Tag<BackupListingFound>);
struct BackupListingNone {
  std::vector<Json> folders;
  std::vector<Json> items;
  std::vector<Json> rejected;
};
const RecordForm<BackupListingNone>& record_form(Tag<BackupListingNone>);
using BackupListing = std::variant<BackupListingFound, BackupListingNone>;

// {root, folders, items, rejected}. Reads only; no failure of its own.
Json collect_backup_listing();

// The listing made on the blocking pool and handed to `done`; an unexpected
// failure hands over {folders: [], items: [], rejected: []}.
void list_backups_in_background(std::function<void(Json)> done);

}  // namespace qs::recovery
