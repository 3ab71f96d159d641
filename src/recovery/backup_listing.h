#pragma once
// Every backup a restore could start from, in one answer: the program's own
// dated backup sets in the data home's "backups" and what the backup
// discovery finds in the default backup places, with the refused ones.
#include "base/json.h"
#include "commands/registry.h"

namespace qs::recovery {

// {items, rejected}: the own sets as items (scheme "app", place "이 컴퓨터")
// or, when invalid, as refusals after the discovery's own refusals.
Json scan_backup_places(const Json& own_listing);

// {root, folders, items, rejected}. Reads only; no failure of its own.
Json collect_backup_listing();

// "backup_folders": the listing on the blocking pool; an unexpected failure
// answers {folders: [], items: [], rejected: []}.
void register_backup_listing_command(qs::Registry& r);

}  // namespace qs::recovery
