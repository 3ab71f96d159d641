#pragma once
// What a backup of this computer carries and leaves out, with the last and
// the automatic backup's records. Reads only; never fails.
#include "backup/backup_records.h"

namespace qs::backup {

SurveyAnswer backup_status();

}  // namespace qs::backup
