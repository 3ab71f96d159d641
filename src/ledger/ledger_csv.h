#pragma once
// The sales ledger as a CSV file for the bookkeeper. The layout is fixed:
// files already handed out must keep reading the same way.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::ledger {

// BOM, header and one line per entry of the period (damaged lines left out).
// Fails with the reason when a month file of the period could not be read.
Result<std::string> ledger_csv(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min);

// The shortest text that reads back as the same double, never an exponent.
std::string csv_number(double v);

// XDG_DOWNLOAD_DIR of ~/.config/user-dirs.dirs when it is a folder, else
// ~/Downloads when it is one, else the data folder.
std::filesystem::path export_folder();

struct LedgerExport {
  std::string path;
  std::optional<std::string> where;  // its folder
};
const RecordForm<LedgerExport>& record_form(Tag<LedgerExport>);

// Writes "매출장부_<from>_<to>.csv" there.
Result<LedgerExport> ledger_export(int64_t from_ymd, int64_t to_ymd, int64_t tz_offset_min);

}  // namespace qs::ledger
