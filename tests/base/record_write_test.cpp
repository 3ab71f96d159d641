/*
 * Exercises writing records to JSON, reading them back and checking JSON against a type's shape,
 * using small structs local to the tests. A struct gets its keys, their order and their options
 * from its record_form overload, and the expected texts show writer, reader and shape check
 * agreeing on that one description. Texts are compared character by character, so key order, null
 * against a missing key, and the spelling of numbers all count. Round trips are judged by writing
 * the value that was read a second time and comparing the two texts. One test swaps the float
 * rule, which lives outside the test, and puts the former one back at its end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/record_write.h"

namespace qs {
namespace {

struct Inner {
  bool on = false;
  uint8_t small = 0;
};
// The form is a function-local static, built on the first call and kept until the program ends, so
// the returned reference stays valid for callers that hold on to it.
const RecordForm<Inner>& record_form(Tag<Inner>) {
  static const RecordForm<Inner> form{"Inner", {{"on", &Inner::on}, {"small", &Inner::small}}};
  return form;
}

// Members declared in another order than the form's keys: the form's order
// is the written order.
struct Outer {
  // A pair is written as a two-element array, so this list becomes [["m1",-5],["m2",7]] rather
  // than an object, and repeated names would remain possible.
  std::vector<std::pair<std::string, int64_t>> seen;
  std::string name;
  std::optional<uint64_t> count;
  Json body;
  Inner inner;
  double amount = 0;
  // std::map sorts its keys, so insertion order is lost here, unlike in the Members field of
  // Settings further down.
  std::map<std::string, int32_t> tally;
  std::optional<Json> extra;
};
const RecordForm<Outer>& record_form(Tag<Outer>) {
  // The alias is a second key for the same member and does not show up in written text: the
  // expected output has "name" alone.
  static const RecordForm<Outer> form{"Outer",
                                      {{"name", &Outer::name, alias("title")},
                                       {"count", &Outer::count},
                                       {"body", &Outer::body},
                                       {"inner", &Outer::inner},
                                       {"amount", &Outer::amount},
                                       {"seen", &Outer::seen},
                                       {"tally", &Outer::tally},
                                       {"extra", &Outer::extra}}};
  return form;
}

TEST(RecordWrite, KeysInFormOrderAbsentAsNull) {
  Outer o;
  o.name = "a\"b";
  // "z" is put before "a" on purpose: the expected text keeps that order, so a Json object that
  // sorted its keys would fail here.
  o.body = Json::object({{"z", 1}, {"a", nullptr}});
  // 255 is the top of uint8_t and has to come out as a number; a writer that treated the byte as a
  // character would break the text.
  o.inner = {true, 255};
  // A whole value in a double is written as 3.0, not 3, which keeps it a floating number for
  // whoever parses the text.
  o.amount = 3;
  o.seen = {{"m1", -5}, {"m2", 7}};
  o.tally = {{"k", -1}};
  EXPECT_EQ(write_record(o),
            R"({"name":"a\"b","count":null,"body":{"z":1,"a":null},"inner":{"on":true,"small":255},)"
            R"("amount":3.0,"seen":[["m1",-5],["m2",7]],"tally":{"k":-1},"extra":null})");
  // 18446744073709551615 does not fit in int64_t, so this fails if the count passes through a
  // signed integer or a double on its way out.
  o.count = std::numeric_limits<uint64_t>::max();
  o.extra = Json::array({1.5});
  // JSON has no spelling for NaN, so the writer is expected to give null, the same text an absent
  // optional gets.
  o.amount = std::nan("");
  EXPECT_EQ(write_record(o),
            R"({"name":"a\"b","count":18446744073709551615,"body":{"z":1,"a":null},"inner":{"on":true,"small":255},)"
            R"("amount":null,"seen":[["m1",-5],["m2",7]],"tally":{"k":-1},"extra":[1.5]})");
}

TEST(RecordWrite, ReadsBackThroughTheSameForm) {
  Outer o;
  o.name = "한글";
  // Zero is a present value: it must be written as 0 and not be confused with the null of an
  // absent count.
  o.count = 0;
  o.body = Json("text");
  o.amount = 0.1;
  const std::string text = write_record(o);
  auto back = read_text<Outer>(text);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(write_record(*back), text);
  // Exact equality is intended: the written digits must be enough to restore the very same double.
  EXPECT_EQ(back->amount, 0.1);
}

TEST(RecordWrite, ListsAndPrettyForm) {
  std::vector<Inner> list{{true, 1}, {false, 2}};
  EXPECT_EQ(write_record(list), R"([{"on":true,"small":1},{"on":false,"small":2}])");
  EXPECT_EQ(write_record(std::vector<Inner>{}), "[]");
  // The pretty form indents by two spaces, puts one space after the colon and ends without a
  // newline.
  EXPECT_EQ(write_record_pretty(Inner{true, 3}), "{\n  \"on\": true,\n  \"small\": 3\n}");
}

// A stall report's forms in one record: members that only some forms carry
// are left out while absent, a nullable one is written as null.
struct Stall {
  bool known = false;
  std::optional<bool> stalled;
  std::optional<int64_t> blocks;
  std::optional<double> rate;
  std::optional<std::string> why;
  // Optional like the four members above it, but its form entry lacks omit_absent, so its absence
  // is written as null instead of dropping the key.
  std::optional<std::string> note;
};
const RecordForm<Stall>& record_form(Tag<Stall>) {
  static const RecordForm<Stall> form{"Stall",
                                      {{"known", &Stall::known},
                                       {"stalled", &Stall::stalled, omit_absent},
                                       {"blocks", &Stall::blocks, omit_absent},
                                       {"rate", &Stall::rate, omit_absent},
                                       {"why", &Stall::why, omit_absent},
                                       {"note", &Stall::note}}};
  return form;
}

TEST(RecordWrite, MembersLeftOutWhileAbsentAndReadBack) {
  EXPECT_EQ(write_record(Stall{}), R"({"known":false,"note":null})");
  // Values are given by position, so reordering Stall's members would shift them. Stalled is false
  // yet present, and the expected text keeps it: leaving out depends on presence, not on the
  // value.
  Stall grew{true, false, 90, 2.0, std::nullopt, "n"};
  EXPECT_EQ(write_record(grew), R"({"known":true,"stalled":false,"blocks":90,"rate":2.0,"note":"n"})");
  auto back = read_text<Stall>(write_record(grew));
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(write_record(*back), write_record(grew));
  // A key missing from the text reads back as an empty optional, the counterpart of leaving it out
  // when writing.
  EXPECT_FALSE(back->why.has_value());
}

struct Unread {
  bool broken = false;
  bool known = false;
};
const RecordForm<Unread>& record_form(Tag<Unread>) {
  // Refusing unknown keys is what lets the variant below tell its alternatives apart. Unread is
  // tried first and both its keys also occur in a Read, so without the refusal
  // {"known":true,"broken":false,"why":"x"} would be taken as Unread and lose "why".
  static const RecordForm<Unread> form{"Unread", {{"broken", &Unread::broken}, {"known", &Unread::known}},
                                       refuse_unknown_keys};
  return form;
}
struct Read {
  bool known = true;
  bool broken = false;
  std::string why;
};
const RecordForm<Read>& record_form(Tag<Read>) {
  static const RecordForm<Read> form{
      "Read", {{"known", &Read::known}, {"broken", &Read::broken}, {"why", &Read::why}}};
  return form;
}
using Either = std::variant<Unread, Read>;

struct Settings {
  Members<int64_t> values;
  std::vector<Either> seen;
};
const RecordForm<Settings>& record_form(Tag<Settings>) {
  static const RecordForm<Settings> form{"Settings", {{"values", &Settings::values}, {"seen", &Settings::seen}}};
  return form;
}

TEST(RecordWrite, VariantsAsTheirAlternativeAndMembersInTheirOrder) {
  EXPECT_EQ(write_record(Either{Unread{}}), R"({"broken":false,"known":false})");
  EXPECT_EQ(write_record(Either{Read{true, true, "w"}}), R"({"known":true,"broken":true,"why":"w"})");

  Settings s;
  s.values.set("prune", 5000);
  // Set after "prune" and expected after it in the text; a sorted container would put "dbcache"
  // first.
  s.values.set("dbcache", 300);
  s.values.set("prune", 0);  // keeps its place
  s.seen = {Unread{}, Read{true, false, "x"}};
  const std::string text = write_record(s);
  EXPECT_EQ(text, R"({"values":{"prune":0,"dbcache":300},)"
                  R"("seen":[{"broken":false,"known":false},{"known":true,"broken":false,"why":"x"}]})");

  // Read back on both paths: each element takes the first alternative that
  // reads it, keys keep their order.
  auto from_text = read_text<Settings>(text);
  ASSERT_TRUE(from_text.ok()) << from_text.message();
  EXPECT_EQ(write_record(*from_text), text);
  // Index 1 is Read. The text comparison above would also notice a wrong alternative, but this
  // names the choice directly.
  EXPECT_EQ(from_text->seen[1].index(), 1u);
  auto from_value = read_value<Settings>(json_parse(text).value());
  ASSERT_TRUE(from_value.ok()) << from_value.message();
  EXPECT_EQ(write_record(*from_value), text);

  // The position comes from the text path: the input is 15 characters long and column 15 is its
  // closing brace. The value path below starts from parsed Json, so its message has no position.
  EXPECT_EQ(read_text<Either>(R"({"known":"yes"})").message(), "data did not match any variant at line 1 column 15");
  EXPECT_EQ(read_value<Either>(Json(3)).message(), "data did not match any variant");
}

// A record given up to the writer (a command's answer) is written as the
// same text as one only read, and hands its values over instead of copying
// them.
TEST(RecordWrite, ARecordGivenUpWritesTheSameAndGivesUpItsValues) {
  Outer o;
  o.name = "긴 이름 that does not fit a short string";
  o.count = 7;
  o.body = Json::array({Json::object({{"row", 1}, {"note", "x"}}), "two"});
  o.inner = {true, 9};
  o.amount = 0.1;
  o.seen = {{"m1", -5}};
  o.tally = {{"k", -1}};
  o.extra = Json::object({{"rows", Json::array({1, 2})}});
  const std::string read_only = json_write(record_json(o));
  // Moves are made from this copy because o must stay whole: it is copied once more near the end,
  // into a Result whose text is compared with the same read_only.
  Outer given = o;
  EXPECT_EQ(json_write(record_json(std::move(given))), read_only);
  // A null body after the call shows the value was moved out, not copied. The optional below still
  // holds something, since moving from its content does not empty the optional itself.
  EXPECT_TRUE(given.body.is_null());
  ASSERT_TRUE(given.extra.has_value());
  EXPECT_TRUE(given.extra->is_null());

  std::vector<Json> rows{Json::object({{"at", 1}}), Json::object({{"at", 2}})};
  EXPECT_EQ(json_write(record_json(std::move(rows))), R"([{"at":1},{"at":2}])");
  // The elements are moved out one by one while the vector keeps its size, which is what makes
  // looking at rows[0] valid here.
  EXPECT_TRUE(rows[0].is_null());

  Settings s;
  s.values.set("prune", 5000);
  s.seen = {Unread{}, Read{true, false, "x"}};
  const std::string settings_text = write_record(s);
  EXPECT_EQ(json_write(record_json(Settings(s))), settings_text);
  Stall grew{true, false, 90, 2.0, std::nullopt, "n"};
  EXPECT_EQ(json_write(record_json(Stall(grew))), write_record(grew));
  // A result's value is given up too.
  Result<Outer> result = o;
  EXPECT_EQ(json_write(*record_result(std::move(result))), read_only);
}

// A member left out when absent whose value may itself be none: null then
// means "present, none".
struct Tally {
  // The two levels give three states: outer empty leaves the key out, outer set with inner empty
  // writes null, and both set writes the number.
  std::optional<std::optional<int64_t>> count;
};
const RecordForm<Tally>& record_form(Tag<Tally>) {
  static const RecordForm<Tally> form{"Tally", {{"count", &Tally::count, omit_absent}}};
  return form;
}

TEST(RecordShapes, AbsentLeftOutAndInnerNoneAsNull) {
  Tally t;
  EXPECT_EQ(write_record(t), "{}");
  // emplace builds the inner optional as empty inside a filled outer one; assigning std::nullopt
  // to count would clear the outer one and give "{}" again.
  t.count.emplace(std::nullopt);
  EXPECT_EQ(write_record(t), R"({"count":null})");
  t.count.emplace(3);
  EXPECT_EQ(write_record(t), R"({"count":3})");
  for (const char* ok : {"{}", R"({"count":null})", R"({"count":3})"})
    EXPECT_EQ(shape_fault(json_parse(ok).value(), value_shape<Tally>()), "") << ok;
}

TEST(RecordShapes, FaultsNameThePlaceAndWhatDeparts) {
  const ValueShape& stall = value_shape<Stall>();
  const ValueShape& settings = value_shape<Settings>();
  struct Case {
    const ValueShape* shape;
    const char* json;
    // Otherwise a piece of the message that must occur in it, so a case need not spell out the
    // whole text.
    const char* fault;  // "" when the value has the shape
  };
  // Order faults come in two wordings. In the fourth case a required key, `known`, is still due
  // when `note` arrives. In the fifth, `why` has already passed over the omittable `blocks`, so
  // its later arrival is out of order. For a variant that matches no alternative, the faults of
  // both are reported, joined by a semicolon.
  const Case cases[] = {
      {&stall, R"({"known":false,"note":null})", ""},
      {&stall, R"({"known":true,"stalled":true,"blocks":5,"why":"w","note":"n"})", ""},
      {&stall, R"({"known":false})", "missing member `note`"},
      {&stall, R"({"note":null,"known":false})", "member `note` where `known` belongs"},
      {&stall, R"({"known":false,"why":"w","blocks":5,"note":null})", "member `blocks` out of order"},
      {&stall, R"({"known":false,"note":null,"extra":1})", "member `extra` is not in struct Stall"},
      {&stall, R"({"known":false,"rate":null,"note":null})",
       "member `rate` is null where it is left out when absent"},
      {&stall, R"({"known":1,"note":null})", "`known`: expected a boolean, found integer `1`"},
      {&stall, R"({"known":true,"rate":2,"note":null})", "`rate`: expected a floating number, found integer `2`"},
      {&stall, R"({"known":true,"blocks":2.0,"note":null})", "`blocks`: expected an integer, found floating point `2.0`"},
      {&stall, "[]", "expected a map, found sequence"},
      {&settings, R"({"values":{"a":1,"b":-2},"seen":[]})", ""},
      {&settings, R"({"values":{"a":"1"},"seen":[]})", "`values.a`: expected an integer, found string \"1\""},
      {&settings, R"({"values":{},"seen":[{"known":true,"broken":false,"why":"w"},{"known":false,"broken":false}]})",
       "`seen[1]`: member `known` where `broken` belongs; `seen[1]`: missing member `why`"},
      {&value_shape<std::vector<std::string>>(), R"(["a",null])", "`[1]`: expected a string, found null"},
      {&value_shape<std::optional<Read>>(), "null", ""},
      {&value_shape<std::pair<std::string, bool>>(), R"(["a",true,1])", "expected a tuple of size 2, found 3 elements"},
      {&value_shape<Json>(), R"({"anything":[1,"x"]})", ""},
  };
  for (const Case& c : cases) {
    std::string fault = shape_fault(json_parse(c.json).value(), *c.shape);
    // An empty expectation needs its own branch: find("") succeeds in every string, so the
    // substring check would pass even when a fault was reported.
    if (std::string_view(c.fault).empty())
      EXPECT_EQ(fault, "") << c.json;
    else
      EXPECT_NE(fault.find(c.fault), std::string::npos) << c.json << " gave: " << fault;
  }
}

// Holds two Json-carrying members so that the rule can allow one, rows, and refuse the other,
// data, within the same record.
struct Passed {
  std::string name;
  Json data;
  std::vector<Json> rows;
};
const RecordForm<Passed>& record_form(Tag<Passed>) {
  static const RecordForm<Passed> form{"Passed",
                                       {{"name", &Passed::name}, {"data", &Passed::data}, {"rows", &Passed::rows}}};
  return form;
}

// Once a rule is set, a floating number anywhere inside a Json member is a
// fault unless the rule lets that member carry one; a Json value of its own
// (no member) is not looked into.
TEST(RecordShapes, FloatsInsideJsonMembersTheRuleRefuses) {
  // The setter returns the rule it replaces, kept here to be restored. The rule is asked with the
  // member's qualified name, which includes the anonymous namespace and the struct but not qs, so
  // renaming Passed or rows means changing this string too.
  const JsonFloatRule before =
      set_json_float_rule_for_tests([](std::string_view m) { return m == "(anonymous namespace)::Passed::rows"; });
  struct Case {
    const ValueShape* shape;
    const char* json;
    const char* fault;  // "" when nothing is refused
  };
  // The string "3.5" in the first case is no fault, as only real numbers count. In the second, 2.5
  // is element 1 of the array under n, hence the path `data.n[1]`.
  const Case cases[] = {
      {&value_shape<Passed>(), R"({"name":"a","data":{"n":[1,-2,"3.5"]},"rows":[]})", ""},
      {&value_shape<Passed>(), R"({"name":"a","data":{"n":[1,2.5]},"rows":[]})",
       "`data.n[1]`: a floating number inside the Json member (anonymous namespace)::Passed::data"},
      {&value_shape<Passed>(), R"({"name":"a","data":0.5,"rows":[]})", "`data`: a floating number"},
      {&value_shape<std::vector<Passed>>(), R"([{"name":"a","data":null,"rows":[{"x":1.5}]}])", ""},
      {&value_shape<Json>(), R"({"amount":1.5})", ""},
  };
  for (const Case& c : cases) {
    const std::string fault = shape_fault(json_parse(c.json).value(), *c.shape);
    if (std::string_view(c.fault).empty())
      EXPECT_EQ(fault, "") << c.json;
    else
      EXPECT_NE(fault.find(c.fault), std::string::npos) << c.json << " gave: " << fault;
  }
  // A failed EXPECT does not leave the function, so this line is still reached after a mismatch;
  // an ASSERT in the loop would return early and leave the test's rule in force for later tests.
  set_json_float_rule_for_tests(before);
}

// What the record writer writes always has the shape of its type.
TEST(RecordShapes, WrittenRecordsHaveTheirShape) {
  // With every optional filled, this is the opposite extreme to the default Stall checked beside
  // it, where four keys are left out and `note` is null.
  Stall full{true, true, 7, 0.5, "w", "n"};
  for (const Stall& s : {Stall{}, full}) EXPECT_EQ(shape_fault(record_json(s), value_shape<Stall>()), "");
  Settings settings;
  settings.values.set("x", 1);
  // One element of each alternative, with Read first, so the shape check has to settle the choice
  // per element.
  settings.seen = {Read{}, Unread{}};
  EXPECT_EQ(shape_fault(record_json(settings), value_shape<Settings>()), "");
}

}  // namespace
}  // namespace qs
