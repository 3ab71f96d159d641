/*
 * Turns a model's JSON reply about a roster picture into a table of cleaned rows, and builds the
 * request content and the failure text around that reading. Each value passes through one cleaner,
 * so missing or oddly typed fields become empty text instead of failing the reply. Only a reply
 * without the basic shape is refused.
 */
#include "ai/roster_reading.h"

#include <algorithm>
#include <map>

#include "ai/redaction.h"
#include "base/json.h"
#include "base/reader_reach.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "base/text_filters.h"

namespace qs::ai {

BOOST_DESCRIBE_STRUCT(RosterRow, (), (recipient, course, grade, date, number, note))
const RecordForm<RosterRow>& record_form(Tag<RosterRow>) {
  static const RecordForm<RosterRow> form = described_form<RosterRow>("RosterRow");
  return form;
}

BOOST_DESCRIBE_STRUCT(RosterTable, (), (rows, unsure, why))
const RecordForm<RosterTable>& record_form(Tag<RosterTable>) {
  static const RecordForm<RosterTable> form = described_form<RosterTable>("RosterTable");
  return form;
}

// Strings are taken as they are and numbers in their JSON spelling; a null pointer or other type
// gives empty text.
std::string clean_value_text(const Json* value, std::size_t limit) {
  std::string text;
  if (value && value->is_string())
    text = value->get<std::string>();
  else if (value && value->is_number())
    text = json_write(*value);
  const std::string line = strip_invisible_chars(text);
  // Trimmed before the cut so leading spaces use up none of the limit, and again because the cut
  // may leave a space last.
  return std::string(trim_unicode_ws(utf8_prefix(trim_unicode_ws(line), limit)));
}

std::optional<RosterTable> roster_table_from_json(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  QS_READS_OUTSIDE_INPUT();
  auto rows = reply.find("rows");
  // An empty array passes and gives a table without rows.
  if (rows == reply.end() || !rows->is_array()) return std::nullopt;
  const auto field = [](const Json& row, std::string_view name) {
    auto it = row.find(name);
    return clean_value_text(it == row.end() ? nullptr : &*it, kRosterFieldChars);
  };
  RosterTable table;
  // Skipped rows shift the indexes: if position 1 of three is blank, position 2 maps to row 1, and
  // an "unsure" of [2, 1, 2] ends as [1].
  std::map<std::uint64_t, std::uint64_t> kept_at;  // reply position -> row index
  for (std::uint64_t position = 0; position < rows->size() && table.rows.size() < kRosterRowsMax; ++position) {
    const Json& row = (*rows)[position];
    if (!row.is_object()) continue;
    // Filled by position: all are strings, so a swapped order would still compile.
    RosterRow out{field(row, "recipient"), field(row, "course"), field(row, "grade"),
                  field(row, "date"),      field(row, "number"), field(row, "note")};
    if (out.recipient.empty() && out.course.empty() && out.grade.empty() && out.date.empty() &&
        out.number.empty() && out.note.empty())
      continue;
    kept_at[position] = table.rows.size();
    table.rows.push_back(std::move(out));
  }
  if (auto unsure = reply.find("unsure"); unsure != reply.end() && unsure->is_array()) {
    for (const Json& entry : *unsure) {
      // A negative number must go before the unsigned read below, which would wrap it.
      if (!entry.is_number_integer() || (!entry.is_number_unsigned() && entry.get<std::int64_t>() < 0)) continue;
      if (auto at = kept_at.find(entry.get<std::uint64_t>()); at != kept_at.end()) table.unsure.push_back(at->second);
    }
    // unique drops only neighbouring duplicates, hence the sort.
    std::sort(table.unsure.begin(), table.unsure.end());
    table.unsure.erase(std::unique(table.unsure.begin(), table.unsure.end()), table.unsure.end());
  }
  auto why = reply.find("why");
  table.why = clean_value_text(why == reply.end() ? nullptr : &*why, kRosterWhyChars);
  return table;
}

Json roster_openai_content(std::string_view data_url) {
  return Json::array({Json{{"type", "text"}, {"text", std::string(kRosterInstruction)}},
                      Json{{"type", "image_url"}, {"image_url", {{"url", std::string(data_url)}}}}});
}

std::string roster_failure_text(std::string_view reply, std::string_view key) {
  return redact_api_key(std::string(kRosterUnreadText) + "\n\n" + std::string(utf8_prefix(reply, kRosterExcerptChars)),
                        key);
}

}  // namespace qs::ai
