/*
 * Runs ledger lines through read_ledger_line and compares the rows with a second route, json_parse
 * followed by ledger_row_of. The first test holds no expected rows: by_value supplies them, and
 * describe turns both rows into text so that a mismatch prints in full. The second test pins the
 * row's text to literal strings, and checks that row_value gives back the value of the line.
 */
#include "ledger/ledger_rows.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qs::ledger {
namespace {

// A missing text prints as a bare hyphen and a present one in quotes, so neither an empty text nor
// the text "-" can pass for a missing one.
std::string opt(const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : "-"; }
std::string opt(const std::optional<double>& d) {
  if (!d) return "-";
  std::ostringstream o;
  // 17 significant digits keep any two different doubles apart. At the default of 6,
  // 0.30000000000000004 and 0.3 would both print as 0.3.
  o.precision(17);
  o << *d;
  return o.str();
}

// Every member of a row, so that two rows compare as one text.
std::string describe(const std::optional<LedgerRow>& row) {
  // Two refused lines compare equal, so a line that is not JSON passes only if both routes refuse
  // it.
  if (!row) return "not JSON";
  std::ostringstream o;
  // Precision belongs to one stream, so what opt sets on its own does not reach the numbers
  // written straight into this one.
  o.precision(17);
  o << "kind " << static_cast<int>(row->kind) << " at " << row->at << " address " << opt(row->address) << " currency "
    << opt(row->currency) << " shop " << opt(row->shop) << " amount " << opt(row->amount) << " rvn " << row->rvn.sats()
    << " unstable " << row->rate_unstable << " items [";
  for (const RowItem& i : row->items) o << opt(i.name) << " " << i.qty << " " << i.amount << "; ";
  o << "] text " << row->text;
  return o.str();
}

// What the reader of values gives for the line: its members by the shared
// member readers, and its value as the JSON writer writes it.
std::optional<LedgerRow> by_value(std::string_view line) {
  auto parsed = json_parse(line);
  // Only text that fails to parse ends here. A bare 5 or null is valid JSON and goes on to
  // ledger_row_of.
  if (!parsed) return std::nullopt;
  return ledger_row_of(*parsed);
}

std::string nested(int depth) {
  // Depth counts the arrays alone, and the object around them adds one level: nested(2) is
  // {"kind":"sale","x":[[]]}. The round brackets pick the count-and-character constructor; braces
  // would ask for a list of characters.
  return R"({"kind":"sale","x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(LedgerRows, EachLineReadsAsItsValueWouldRead) {
  // A new case needs only its line here. An escape such as \x01 has to stand in an ordinary
  // literal between the raw ones, since a raw literal would keep the backslash as text.
  const std::string lines[] = {
      // As the till appends them.
      R"({"kind":"sale","at":1709251260,"address":"R1","txid":"ab","items":[{"name":"아메리카노","qty":2,"price":4500},{"name":"Cold Brew","qty":1,"price":4500}],"amount":9000,"currency":"KRW","rvn":19.0,"rate":473.7,"sources":["upbit"],"rate_unstable":false,"rate_direct":true,"table":null,"shop":"본점","quoted_at":1709251200,"confirmations":1})",
      R"({"kind":"refund","at":1709251300,"address":"R2","txid":"tx","amount":-4500.0,"currency":"KRW","rvn":-9.5,"rate":473.7,"reason":"맛이 \"별로\"","shop":"본점"})",
      "{}",
      // White space, escapes and repeated keys: the value decides.
      R"({"kind": "sale", "at": 1709800000, "amount": 1.50})",
      R"( {"kind":"sale","at":1709800000} )",
      R"({"kind":"refund","at":5,"kind":"sale","at":6})",
      R"({"kind":"sale","items":[{"name":"a","name":"b","qty":3}]})",
      R"({"kind":"sale","shop":"\u00e9점","address":"R\/1"})",
      R"({"kind":"s\u0061le","currency":"K\tRW"})",
      // Number forms, one to a line.
      R"({"at":1709800000.0})",
      R"({"at":-5,"amount":0.1,"rvn":-0.5})",
      R"({"at":-123456789012345678,"amount":123456789012345678})",
      R"({"at":9223372036854775807})",
      R"({"at":-9223372036854775808})",
      R"({"at":18446744073709551615})",
      R"({"rvn":12345678901234567890123})",
      R"({"rvn":99999999999999999999})",
      R"({"amount":1e2})",
      R"({"rvn":1.0E5})",
      R"({"rvn":-0})",
      R"({"rvn":-0.0})",
      R"({"rvn":0.0})",
      R"({"amount":1.50})",
      R"({"amount":0.30000000000000004})",
      R"({"amount":0.1000000000000000055511151231257827})",
      R"({"rvn":100000000000000000000.0})",
      R"({"rvn":0.000001})",
      R"({"rvn":0.0000001})",
      R"({"rvn":0.000000015})",
      R"({"rvn":-0.000000015})",
      R"({"rvn":30000000000})",
      // Members of other kinds than the readers take.
      R"({"kind":5,"at":"1709800000","address":7,"currency":null,"shop":["본점"],"amount":"9000","rvn":true})",
      R"({"kind":{"k":"sale"},"at":[1],"address":{"a":"R"},"currency":false,"amount":null,"rvn":[1.5]})",
      R"({"kind":"sale","rate_unstable":"true"})",
      R"({"kind":"sale","rate_unstable":1})",
      R"({"kind":"sale","rate_unstable":true})",
      R"({"kind":"unreadable","at":3})",
      R"({"kind":"sale","items":"x"})",
      R"({"kind":"sale","items":{"name":"a"}})",
      R"({"kind":"sale","items":[1,"a",null,[],{}]})",
      R"({"kind":"sale","items":[{"name":3,"qty":"2","price":null},{"qty":0.5,"price":1.25,"opts":{"ice":[1,{"x":null}]}}]})",
      // Values that are not objects.
      "[1,2]",
      "5",
      R"("sale")",
      "null",
      // Nesting past what the compact reader takes, and past the reader's limit.
      nested(20),
      nested(200),
      // Not JSON.
      R"({"kind":"sale","at":17)",
      R"({"kind":"sale","at":1709700000} trailing)",
      R"({"kind":"sale",})",
      R"({"at":0123})",
      R"({"at":01})",
      R"({"at":1.})",
      R"({"at":-})",
      R"({"kind":"sa)"
      "\x01"
      R"(le"})",
      R"({"kind":tru})",
      R"({"kind":"sale"}})",
      "\xEF\xBB\xBF{\"kind\":\"sale\"}",
      "{\"kind\":\"sale\"",
  };
  // EXPECT rather than ASSERT, so one run reports each line on which the routes differ.
  for (const std::string& line : lines) EXPECT_EQ(describe(read_ledger_line(line)), describe(by_value(line))) << line;
}

TEST(LedgerRows, TheTextIsTheValueAsTheWriterWritesIt) {
  struct Case {
    const char* line;
    const char* text;
  };
  // The first line is already in the writer's form and comes back unchanged. With a repeated key
  // the last value wins: refund then sale leaves one kind, sale.
  const Case cases[] = {
      {R"({"kind":"sale","rvn":19.0,"rate":473.7})", R"({"kind":"sale","rvn":19.0,"rate":473.7})"},
      {R"({"kind": "sale", "amount": 1.50})", R"({"kind":"sale","amount":1.5})"},
      {R"({"kind":"refund","kind":"sale","at":1})", R"({"kind":"sale","at":1})"},
      {R"({"amount":1e2,"rvn":-0,"x":"\u00e9"})", R"({"amount":100.0,"rvn":-0.0,"x":"é"})"},
  };
  for (const Case& c : cases) {
    const auto row = read_ledger_line(c.line);
    // Must stop the test here, as the checks below dereference the row.
    ASSERT_TRUE(row) << c.line;
    EXPECT_EQ(row->text, c.text);
    // Rewriting may change the bytes but not the value: 1.50 becomes 1.5 and still compares equal
    // to the parsed line.
    EXPECT_EQ(row_value(*row), json_parse(c.line).value());
  }
  EXPECT_EQ(unreadable_row().text, R"({"kind":"unreadable"})");
  EXPECT_EQ(unreadable_row().kind, RowKind::unreadable);
}

}  // namespace
}  // namespace qs::ledger
