#pragma once
// Every backup a restore could start from, in one answer: the program's own
// dated backup sets in the data home's "backups" and what the backup
// discovery finds in the default backup places, with the refused ones.
#include <functional>

#include "base/json.h"

namespace qs::recovery {

// {items, rejected}: the own sets as items (scheme "app", place "이 컴퓨터")
// or, when invalid, as refusals after the discovery's own refusals.
Json scan_backup_places(const Json& own_listing);

// {root, folders, items, rejected}. Reads only; no failure of its own.
Json collect_backup_listing();

// The listing made on the blocking pool and handed to `done`; an unexpected
// failure hands over {folders: [], items: [], rejected: []}.
void list_backups_in_background(std::function<void(Json)> done);

}  // namespace qs::recovery
