// The AI assistant's readers of what a provider answers: the roster table
// read from a picture of a list (any JSON value), and the failure text
// that shows an unreadable answer with the key hidden. Nothing crashes; a
// table holds at most its rows, each with a field, its fields and why
// within their lengths, and its unsure rows ascending, distinct and within
// the table; no failure text or hidden text holds the key, its first eight
// or its last eight characters.
//
// Input: one byte that picks the reader (0 the roster reply's JSON text, 1
// an answer shown as a failure), then the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ai/redaction.h"
#include "ai/roster_reading.h"
#include "base/json.h"
#include "base/text.h"
#include "check.h"

namespace {

using namespace qs::ai;

constexpr std::string_view kKey = "sk-fuzz-0123456789abcdefKEY";

void roster(std::string_view text) {
  const auto parsed = qs::json_parse(text);
  if (!parsed) return;
  const auto table = roster_table_from_json(*parsed);
  if (!table) return;
  qs::fuzz::check(table->rows.size() <= kRosterRowsMax, "a table holds at most its rows");
  for (const RosterRow& row : table->rows) {
    bool any = false;
    for (const std::string* field : {&row.recipient, &row.course, &row.grade, &row.date, &row.number, &row.note}) {
      qs::fuzz::check(qs::utf8_length(*field) <= kRosterFieldChars, "a field is within its length");
      any = any || !field->empty();
    }
    qs::fuzz::check(any, "a row kept has a field");
  }
  for (size_t i = 0; i < table->unsure.size(); ++i) {
    qs::fuzz::check(table->unsure[i] < table->rows.size(), "an unsure row is in the table");
    qs::fuzz::check(i == 0 || table->unsure[i - 1] < table->unsure[i], "unsure rows ascend, once each");
  }
  qs::fuzz::check(qs::utf8_length(table->why) <= kRosterWhyChars, "why is within its length");
}

bool holds_key(std::string_view text) {
  return text.find(kKey) != std::string_view::npos || text.find(kKey.substr(0, 8)) != std::string_view::npos ||
         text.find(kKey.substr(kKey.size() - 8)) != std::string_view::npos;
}

void failure(std::string_view text) {
  const std::string shown = roster_failure_text(text, kKey);
  qs::fuzz::check(shown.starts_with(kRosterUnreadText), "a failure text opens with what to do");
  qs::fuzz::check(!holds_key(shown), "a failure text hides the key");
  qs::fuzz::check(!holds_key(redact_api_key(text, kKey)), "a hidden text holds no part of the key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0)
    roster(rest);
  else
    failure(rest);
  return 0;
}
