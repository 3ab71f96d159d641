#pragma once
// The ledger's lines read as rows (LedgerRow, ledger_summary.h): the members
// its views total and filter by, and the line's value as the JSON writer
// writes it, so that a row goes out in an answer without being taken apart
// into a value and written again.
#include <optional>
#include <string_view>

#include "base/json.h"
#include "ledger/ledger_summary.h"

namespace qs::ledger {

// The row of one line, or nothing when the line is not one JSON text.
std::optional<LedgerRow> read_ledger_line(std::string_view line);
// The same into a fresh row; false (the row left in any state) when the
// line is not one JSON text. Without copy_text, a line that is already its
// value's compact text leaves the row's text empty: the caller keeps it.
bool read_ledger_line(std::string_view line, LedgerRow& row, bool copy_text = true);
// The row of a value already read.
LedgerRow ledger_row_of(const Json& value);

// The row standing for a line that could not be read: {"kind":"unreadable"}.
LedgerRow unreadable_row();

// The row's value, read back from its text.
Json row_value(const LedgerRow& row);

}  // namespace qs::ledger
