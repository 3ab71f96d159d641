#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/record.h"

namespace qs {
namespace {

// ---------------------------------------------------------------- records under test

struct Peer {
  std::string id;
  uint32_t n = 0;
  std::optional<std::string> note;
};
const RecordForm<Peer>& record_form(Tag<Peer>) {
  static const RecordForm<Peer> form{"Peer", {{"id", &Peer::id}, {"n", &Peer::n, defaulted(7)}, {"note", &Peer::note}}};
  return form;
}

// A required, a defaulted and a required key.
struct Abc {
  std::string a;
  uint64_t b = 9;
  std::string c;
};
const RecordForm<Abc>& record_form(Tag<Abc>) {
  static const RecordForm<Abc> form{"Abc", {{"a", &Abc::a}, {"b", &Abc::b, defaulted}, {"c", &Abc::c}}};
  return form;
}

struct Kinds {
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  uint64_t u64 = 0;
  uint64_t count = 0;
  int32_t i32 = 0;
  int64_t i64 = 0;
  double f64 = 0;
  bool flag = false;
  std::string text;
};
const RecordForm<Kinds>& record_form(Tag<Kinds>) {
  static const RecordForm<Kinds> form{"Kinds",
                                      {{"u8", &Kinds::u8, defaulted},
                                       {"u16", &Kinds::u16, defaulted},
                                       {"u32", &Kinds::u32, defaulted},
                                       {"u64", &Kinds::u64, defaulted},
                                       {"count", &Kinds::count, defaulted, as_usize},
                                       {"i32", &Kinds::i32, defaulted},
                                       {"i64", &Kinds::i64, defaulted},
                                       {"f64", &Kinds::f64, defaulted},
                                       {"flag", &Kinds::flag, defaulted},
                                       {"text", &Kinds::text, defaulted}}};
  return form;
}

struct Audit {
  std::string name;
  int64_t at = 0;
  bool success = false;
};
const RecordForm<Audit>& record_form(Tag<Audit>) {
  static const RecordForm<Audit> form{
      "Audit", {{"name", &Audit::name}, {"at", &Audit::at}, {"success", &Audit::success}}, refuse_unknown_keys};
  return form;
}

struct Two {
  bool a = false;
  bool b = false;
};
const RecordForm<Two>& record_form(Tag<Two>) {
  static const RecordForm<Two> form{"Two", {{"a", &Two::a}, {"b", &Two::b}}, refuse_unknown_keys};
  return form;
}

struct One {
  std::string only;
};
const RecordForm<One>& record_form(Tag<One>) {
  static const RecordForm<One> form{"One", {{"only", &One::only, alias("alone")}}, refuse_unknown_keys};
  return form;
}

// Missing keys come from a default record, not from the struct's members.
struct Prefs {
  uint8_t hour = 0;
  std::string locale;
  std::optional<int32_t> x;
};
Prefs prefs_default() { return Prefs{22, "ko", std::nullopt}; }
const RecordForm<Prefs>& record_form(Tag<Prefs>) {
  static const RecordForm<Prefs> form{"Settings",
                                      {{"hour", &Prefs::hour, defaulted},
                                       {"locale", &Prefs::locale, defaulted},
                                       {"x", &Prefs::x, defaulted}},
                                      refuse_unknown_keys,
                                      prefs_default()};
  return form;
}

struct Book {
  std::vector<Peer> peers;
  std::map<std::string, int64_t> seen;
  std::map<std::string, std::pair<std::string, int64_t>> orphans;
  Json body;
  std::optional<Json> result;
};
const RecordForm<Book>& record_form(Tag<Book>) {
  static const RecordForm<Book> form{"Book",
                                     {{"peers", &Book::peers},
                                      {"seen", &Book::seen, defaulted},
                                      {"orphans", &Book::orphans, defaulted},
                                      {"body", &Book::body},
                                      {"result", &Book::result, defaulted}}};
  return form;
}

// ---------------------------------------------------------------- helpers

// The value path gives the text path's failure without its position.
std::string without_position(const std::string& text) {
  const auto at = text.rfind(" at line ");
  return at == std::string::npos ? text : text.substr(0, at);
}

template <class T>
void expect_refused_both_ways(const std::string& text, const std::string& error) {
  const auto by_text = read_text<T>(text);
  ASSERT_FALSE(by_text.ok()) << text;
  EXPECT_EQ(by_text.message(), error) << text;
  const auto parsed = json_parse(text);
  ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.message();
  const auto by_value = read_value<T>(*parsed);
  ASSERT_FALSE(by_value.ok()) << text;
  EXPECT_EQ(by_value.message(), without_position(error)) << text;
}

template <class T>
T read_both_ways(const std::string& text) {
  const auto by_text = read_text<T>(text);
  EXPECT_TRUE(by_text.ok()) << text << ": " << by_text.message();
  const auto parsed = json_parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  const auto by_value = read_value<T>(*parsed);
  EXPECT_TRUE(by_value.ok()) << text << ": " << by_value.message();
  return by_text.ok() ? *by_text : T{};
}

struct RefusedText {
  std::string text;
  std::string error;
};

// ---------------------------------------------------------------- presence and forms

TEST(RecordRead, ObjectFormPresenceRules) {
  const Peer full = read_both_ways<Peer>(R"({"note":"hi","n":3,"id":"a"})");
  EXPECT_EQ(full.id, "a");
  EXPECT_EQ(full.n, 3u);
  EXPECT_EQ(full.note, "hi");

  const Peer bare = read_both_ways<Peer>(R"({"id":"a"})");
  EXPECT_EQ(bare.n, 7u);  // the stated default
  EXPECT_FALSE(bare.note.has_value());
  const Peer null_note = read_both_ways<Peer>(R"({"id":"a","note":null})");
  EXPECT_FALSE(null_note.note.has_value());

  // unknown keys are skipped with their values, any number of times
  const Peer extra = read_both_ways<Peer>(R"({"zz":[1,{"q":null}],"id":"a","zz":2})");
  EXPECT_EQ(extra.id, "a");

  // keys match byte for byte after escapes are decoded
  EXPECT_EQ(read_both_ways<Peer>(R"({"\u0069d":"e"})").id, "e");
  expect_refused_both_ways<Peer>(R"({"ID":"a"})", "missing field `id` at line 1 column 10");
  expect_refused_both_ways<Peer>(R"({"id ":"a"})", "missing field `id` at line 1 column 11");
}

TEST(RecordRead, EdgeCasesOfTheRules) {
  expect_refused_both_ways<Peer>("{}", "missing field `id` at line 1 column 2");

  // repeated keys: refused on the text path; the parsed value kept the last
  const std::string twice = R"({"id":"a","id":"b"})";
  EXPECT_EQ(read_text<Peer>(twice).message(), "duplicate field `id` at line 1 column 14");
  EXPECT_EQ(read_value<Peer>(*json_parse(twice))->id, "b");
  EXPECT_EQ(read_text<Peer>(R"({"id":"a","id" :null})").message(), "duplicate field `id` at line 1 column 15");

  // an ignored key's value must still be well formed
  EXPECT_EQ(read_text<Peer>(R"({"id":"a","zz": tru})").message(), "expected ident at line 1 column 20");
  EXPECT_EQ(read_text<Peer>(R"({"zz":[1,],"id":"a"})").message(), "expected value at line 1 column 10");

  EXPECT_EQ(read_text<Peer>("\xEF\xBB\xBF{\"id\":\"a\"}").message(), "expected value at line 1 column 1");
  EXPECT_EQ(read_text<Peer>(R"({"id":"a"} {"id":"b"})").message(), "trailing characters at line 1 column 12");
  EXPECT_EQ(read_text<Peer>("  \n").message(), "EOF while parsing a value at line 2 column 0");
  EXPECT_TRUE(read_text<Peer>(" \r\n\t{\"id\":\"a\"}\n\n").ok());

  expect_refused_both_ways<Abc>(R"(["x"])", "invalid length 2, expected struct Abc with 3 elements at line 1 column 5");
}

TEST(RecordRead, ArrayForm) {
  const Peer p = read_both_ways<Peer>(R"(["a",2,null])");
  EXPECT_EQ(p.id, "a");
  EXPECT_EQ(p.n, 2u);
  EXPECT_FALSE(p.note.has_value());
  EXPECT_EQ(read_both_ways<Peer>(R"(["a",2,"x"])").note, "x");

  const RefusedText refused[] = {
      {"[]", "invalid length 0, expected struct Peer with 3 elements at line 1 column 2"},
      // an optional key that is not defaulted does not let the array end early
      {R"(["a"])", "invalid length 2, expected struct Peer with 3 elements at line 1 column 5"},
      {R"(["a", 1 ])", "invalid length 2, expected struct Peer with 3 elements at line 1 column 9"},
  };
  for (const auto& c : refused) expect_refused_both_ways<Peer>(c.text, c.error);

  // too many elements: trailing characters in text, invalid length on a value
  EXPECT_EQ(read_text<Peer>(R"(["a",1,null,4])").message(), "trailing characters at line 1 column 13");
  EXPECT_EQ(read_text<Peer>(R"(["a",1,null,])").message(), "trailing comma at line 1 column 13");
  EXPECT_EQ(read_value<Peer>(*json_parse(R"(["a",1,null,4])")).message(),
            "invalid length 4, expected fewer elements in array");

  // the defaulted keys of a shorter array take their defaults
  const Abc abc = read_both_ways<Abc>(R"(["x",1,"z"])");
  EXPECT_EQ(abc.b, 1u);
  const Kinds all_default = read_both_ways<Kinds>("[]");
  EXPECT_EQ(all_default.u8, 0);
  const Kinds first_two = read_both_ways<Kinds>("[1,2]");
  EXPECT_EQ(first_two.u16, 2);
  const Prefs from_record = read_both_ways<Prefs>("[5]");
  EXPECT_EQ(from_record.hour, 5);
  EXPECT_EQ(from_record.locale, "ko");

  EXPECT_EQ(read_text<One>("[]").message(), "invalid length 0, expected struct One with 1 element at line 1 column 2");
}

TEST(RecordRead, WrongKindForARecord) {
  const RefusedText refused[] = {
      {"5", "invalid type: integer `5`, expected struct Peer at line 1 column 1"},
      {"-5", "invalid type: integer `-5`, expected struct Peer at line 1 column 2"},
      {"2.5", "invalid type: floating point `2.5`, expected struct Peer at line 1 column 3"},
      {R"("x")", "invalid type: string \"x\", expected struct Peer at line 1 column 3"},
      {"null", "invalid type: null, expected struct Peer at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct Peer at line 1 column 4"},
  };
  for (const auto& c : refused) expect_refused_both_ways<Peer>(c.text, c.error);
}

// ---------------------------------------------------------------- kinds

TEST(RecordRead, ScalarKinds) {
  const RefusedText refused[] = {
      // integers: no fraction, no exponent, no sign games, no quoted numbers
      {R"({"u64":5.0})", "invalid type: floating point `5.0`, expected u64 at line 1 column 10"},
      {R"({"u64":5e0})", "invalid type: floating point `5.0`, expected u64 at line 1 column 10"},
      {R"({"u64":-0})", "invalid type: floating point `-0.0`, expected u64 at line 1 column 9"},
      {R"({"u64":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 9"},
      {R"({"u64":"5"})", "invalid type: string \"5\", expected u64 at line 1 column 10"},
      {R"({"u64":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 27"},
      {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
      {R"({"u16":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 12"},
      {R"({"u8":256})", "invalid value: integer `256`, expected u8 at line 1 column 9"},
      {R"({"u8":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 8"},
      {R"({"u8":2.5})", "invalid type: floating point `2.5`, expected u8 at line 1 column 9"},
      {R"({"count":"7"})", "invalid type: string \"7\", expected usize at line 1 column 12"},
      {R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 17"},
      {R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 18"},
      {R"({"i64":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26"},
      {R"({"i64":1e3})", "invalid type: floating point `1000.0`, expected i64 at line 1 column 10"},
      {R"({"i64":null})", "invalid type: null, expected i64 at line 1 column 11"},
      {R"({"i64":[1]})", "invalid type: sequence, expected i64 at line 1 column 7"},
      {R"({"f64":"1.5"})", "invalid type: string \"1.5\", expected f64 at line 1 column 12"},
      {R"({"f64":{}})", "invalid type: map, expected f64 at line 1 column 7"},
      {R"({"flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 9"},
      {R"({"flag":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 14"},
      {R"({"text":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"text":false})", "invalid type: boolean `false`, expected a string at line 1 column 13"},
  };
  for (const auto& c : refused) expect_refused_both_ways<Kinds>(c.text, c.error);
  // the found text is quoted with JSON escapes
  expect_refused_both_ways<Kinds>(R"({"flag":"a\"b\u0001"})",
                                  "invalid type: string \"a\\\"b\\u0001\", expected a boolean at line 1 column 20");
  // text-only faults: a leading zero, a plus sign, a number beyond the float range
  EXPECT_EQ(read_text<Kinds>(R"({"u64":05})").message(), "invalid number at line 1 column 9");
  EXPECT_EQ(read_text<Kinds>(R"({"u64":+5})").message(), "expected value at line 1 column 8");
  EXPECT_EQ(read_text<Kinds>(R"({"f64":1e999})").message(), "number out of range at line 1 column 12");

  const Kinds k = read_both_ways<Kinds>(
      R"({"u8":255,"u16":65535,"u32":4294967295,"u64":18446744073709551615,"count":3,)"
      R"("i32":-2147483648,"i64":-9223372036854775808,"f64":3,"flag":true,"text":"\u00e9"})");
  EXPECT_EQ(k.u8, 255);
  EXPECT_EQ(k.u16, 65535);
  EXPECT_EQ(k.u32, 4294967295u);
  EXPECT_EQ(k.u64, 18446744073709551615ULL);
  EXPECT_EQ(k.i32, INT32_MIN);
  EXPECT_EQ(k.i64, INT64_MIN);
  EXPECT_EQ(k.f64, 3.0);
  EXPECT_TRUE(k.flag);
  EXPECT_EQ(k.text, "\xC3\xA9");
  EXPECT_EQ(read_both_ways<Kinds>(R"({"f64":-12})").f64, -12.0);
  EXPECT_EQ(read_both_ways<Kinds>(R"({"f64":18446744073709551615})").f64, 18446744073709551615.0);
  EXPECT_EQ(read_both_ways<Kinds>(R"({"i64":9223372036854775807})").i64, INT64_MAX);
}

TEST(RecordRead, DefaultedKeysRefuseNull) {
  expect_refused_both_ways<Peer>(R"({"id":"a","n":null})", "invalid type: null, expected u32 at line 1 column 18");
  expect_refused_both_ways<Prefs>(R"({"locale":null})", "invalid type: null, expected a string at line 1 column 14");
  // optional and defaulted: null is absent
  EXPECT_FALSE(read_both_ways<Prefs>(R"({"x":null})").x.has_value());
  const Prefs p = read_both_ways<Prefs>(R"({"x":-5})");
  EXPECT_EQ(p.x, -5);
  EXPECT_EQ(p.hour, 22);  // from the default record
  const Prefs empty = read_both_ways<Prefs>("{}");
  EXPECT_EQ(empty.hour, 22);
  EXPECT_EQ(empty.locale, "ko");
}

TEST(RecordRead, RefusingUnknownKeys) {
  expect_refused_both_ways<Audit>(R"({"name":"w","at":100,"success":true,"extra":0})",
                                  "unknown field `extra`, expected one of `name`, `at`, `success` at line 1 column 43");
  expect_refused_both_ways<Audit>(R"({"note" : null,"name":"w","at":1,"success":true})",
                                  "unknown field `note`, expected one of `name`, `at`, `success` at line 1 column 8");
  expect_refused_both_ways<Two>(R"({"c":1})", "unknown field `c`, expected `a` or `b` at line 1 column 4");
  expect_refused_both_ways<One>(R"({"x":1})", "unknown field `x`, expected `only` at line 1 column 4");
  expect_refused_both_ways<Prefs>(R"({"locale":"ko","theme":"dark"})",
                                  "unknown field `theme`, expected one of `hour`, `locale`, `x` at line 1 column 22");
  const auto list = read_text<std::vector<Audit>>(
      R"([{"name":"a","at":1,"success":true},{"name":"b","at":2,"success":false,"extra":0}])");
  EXPECT_EQ(list.message(), "unknown field `extra`, expected one of `name`, `at`, `success` at line 1 column 78");
}

TEST(RecordRead, Aliases) {
  EXPECT_EQ(read_both_ways<One>(R"({"alone":"a"})").only, "a");
  expect_refused_both_ways<One>(R"({"only":"a","alone":"b"})", "duplicate field `only` at line 1 column 19");
}

// ---------------------------------------------------------------- nesting

TEST(RecordRead, NestedListsMapsPairsAndAnyValues) {
  const Book b = read_both_ways<Book>(
      R"({"peers":[{"id":"a"},["b",2,null]],"seen":{"r1":5,"r0":-1,"r1":6},)"
      R"("orphans":{"l":["pk",9]},"body":{"z":[1.5,null],"a":1},"result":null})");
  ASSERT_EQ(b.peers.size(), 2u);
  EXPECT_EQ(b.peers[1].id, "b");
  EXPECT_EQ(b.peers[1].n, 2u);
  EXPECT_EQ(b.seen.at("r1"), 6);
  EXPECT_EQ(b.seen.at("r0"), -1);
  EXPECT_EQ(b.orphans.at("l"), std::make_pair(std::string("pk"), int64_t{9}));
  EXPECT_EQ(json_write(b.body), R"({"z":[1.5,null],"a":1})");
  EXPECT_FALSE(b.result.has_value());

  EXPECT_TRUE(read_both_ways<Book>(R"({"peers":[],"body":null})").body.is_null());
  EXPECT_EQ(read_both_ways<Book>(R"({"peers":[],"body":0,"result":{"k":1}})").result, Json({{"k", 1}}));

  const RefusedText refused[] = {
      {R"({"peers":[]})", "missing field `body` at line 1 column 12"},
      {R"({"peers":[{"id":"a"},{"n":1}],"body":1})", "missing field `id` at line 1 column 28"},
      {R"({"peers":{},"body":1})", "invalid type: map, expected a sequence at line 1 column 9"},
      {R"({"peers":null,"body":1})", "invalid type: null, expected a sequence at line 1 column 13"},
      {R"({"peers":[5],"body":1})", "invalid type: integer `5`, expected struct Peer at line 1 column 11"},
      {R"({"peers":[],"seen":null,"body":1})", "invalid type: null, expected a map at line 1 column 23"},
      {R"({"peers":[],"seen":{"a":"1"},"body":1})", "invalid type: string \"1\", expected i64 at line 1 column 27"},
      {R"({"peers":[],"orphans":{"l":"pk"},"body":1})",
       "invalid type: string \"pk\", expected a tuple of size 2 at line 1 column 31"},
      {R"({"peers":[],"orphans":{"l":["pk"]},"body":1})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 33"},
      {R"({"peers":[],"orphans":{"l":[]},"body":1})",
       "invalid length 0, expected a tuple of size 2 at line 1 column 29"},
  };
  for (const auto& c : refused) expect_refused_both_ways<Book>(c.text, c.error);

  const std::string three = R"({"peers":[],"orphans":{"l":["pk",5,6]},"body":1})";
  EXPECT_EQ(read_text<Book>(three).message(), "trailing characters at line 1 column 36");
  EXPECT_EQ(read_value<Book>(*json_parse(three)).message(), "invalid length 3, expected fewer elements in array");
}

TEST(RecordRead, NestingLimitCountsTheRecordItself) {
  auto deep = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "[";
    for (int i = 0; i < levels; ++i) s += "]";
    return s;
  };
  // the record's object is level 1; 126 more levels are accepted
  EXPECT_TRUE(read_text<Book>(R"({"peers":[],"body":)" + deep(126) + "}").ok());
  EXPECT_EQ(read_text<Book>(R"({"peers":[],"body":)" + deep(127) + "}").message(),
            "recursion limit exceeded at line 1 column 146");
  // the same holds inside a skipped key
  EXPECT_TRUE(read_text<Peer>(R"({"id":"a","zz":)" + deep(126) + "}").ok());
  EXPECT_EQ(read_text<Peer>(R"({"id":"a","zz":)" + deep(127) + "}").message(),
            "recursion limit exceeded at line 1 column 142");
}

TEST(RecordRead, ListsOfRecords) {
  const auto list = read_text<std::vector<Peer>>(R"([{"id":"a"},["b",1,"x"]])");
  ASSERT_TRUE(list.ok()) << list.message();
  EXPECT_EQ(list->size(), 2u);
  EXPECT_TRUE(read_text<std::vector<Peer>>("[]")->empty());
  // the first failing element fails the whole list
  EXPECT_EQ(read_value<std::vector<Peer>>(*json_parse(R"([{"id":"a"},{"id":2},{}])")).message(),
            "invalid type: integer `2`, expected a string");
  EXPECT_EQ(read_text<std::vector<Peer>>(R"({"id":"a"})").message(),
            "invalid type: map, expected a sequence at line 1 column 0");
}

TEST(RecordRead, ExplicitForm) {
  static const RecordForm<Peer> strict{
      "Strict", {{"id", &Peer::id}}, refuse_unknown_keys, not_written(&Peer::n, &Peer::note)};
  EXPECT_EQ(read_record_text(strict, R"({"id":"a","n":1})").message(),
            "unknown field `n`, expected `id` at line 1 column 13");
  EXPECT_EQ(read_record_value(strict, Json::array()).message(),
            "invalid length 0, expected struct Strict with 1 element");
  EXPECT_EQ(read_record_value(strict, Json{{"id", "q"}})->id, "q");
}

// ---------------------------------------------------------------- value-path helpers

TEST(RecordRead, DescribingHeldValues) {
  EXPECT_EQ(describe_unexpected(Json(nullptr)), "null");
  EXPECT_EQ(describe_unexpected(Json(true)), "boolean `true`");
  EXPECT_EQ(describe_unexpected(Json(5)), "integer `5`");
  EXPECT_EQ(describe_unexpected(Json(-5)), "integer `-5`");
  EXPECT_EQ(describe_unexpected(Json(uint64_t{18446744073709551615ULL})), "integer `18446744073709551615`");
  EXPECT_EQ(describe_unexpected(Json(5.0)), "floating point `5.0`");
  EXPECT_EQ(describe_unexpected(Json(1e16)), "floating point `1e+16`");
  EXPECT_EQ(describe_unexpected(Json("a\"b")), "string \"a\\\"b\"");
  EXPECT_EQ(describe_unexpected(Json::array()), "sequence");
  EXPECT_EQ(describe_unexpected(Json::object()), "map");
  EXPECT_EQ(invalid_type_text(Json(1.5), "u8"), "invalid type: floating point `1.5`, expected u8");
  // a non-negative integer built in memory as signed still reads as unsigned
  EXPECT_EQ(*read_value<uint32_t>(Json(int64_t{7})), 7u);
  EXPECT_EQ(read_value<uint32_t>(Json(int64_t{-7})).message(), "invalid value: integer `-7`, expected u32");
  EXPECT_EQ(read_value<std::vector<uint8_t>>(Json::parse("[1,300]")).message(),
            "invalid value: integer `300`, expected u8");
  EXPECT_EQ(read_value<std::vector<std::optional<std::string>>>(Json::parse(R"(["a",null])"))->at(1), std::nullopt);
}

// ---------------------------------------------------------------- request bodies

struct WaitRef {
  int64_t id = 0;
  std::string key;
};
const RecordForm<WaitRef>& record_form(Tag<WaitRef>) {
  static const RecordForm<WaitRef> form{"WaitRef", {{"id", &WaitRef::id}, {"key", &WaitRef::key}}};
  return form;
}

struct OrderBody {
  Json items;
  double total = 0;
  std::optional<int64_t> at;
  std::string currency;
  std::optional<std::string> note;
  std::optional<std::string> table;
  std::optional<WaitRef> wait;
};
const RecordForm<OrderBody>& record_form(Tag<OrderBody>) {
  static const RecordForm<OrderBody> form{"OrderBody",
                                          {{"items", &OrderBody::items},
                                           {"total", &OrderBody::total},
                                           {"at", &OrderBody::at, defaulted},
                                           {"currency", &OrderBody::currency},
                                           {"note", &OrderBody::note},
                                           {"table", &OrderBody::table},
                                           {"wait", &OrderBody::wait, defaulted}}};
  return form;
}

struct QueryFilter {
  std::vector<int64_t> kinds;
  std::vector<std::string> authors;
  std::vector<std::string> p;
};
const RecordForm<QueryFilter>& record_form(Tag<QueryFilter>) {
  static const RecordForm<QueryFilter> form{"QueryFilter",
                                            {{"kinds", &QueryFilter::kinds, defaulted},
                                             {"authors", &QueryFilter::authors, defaulted},
                                             {"#p", &QueryFilter::p, defaulted}}};
  return form;
}

struct QueryBody {
  QueryFilter filter;
};
const RecordForm<QueryBody>& record_form(Tag<QueryBody>) {
  static const RecordForm<QueryBody> form{"QueryBody", {{"filter", &QueryBody::filter}}};
  return form;
}

struct Path {
  std::string text;  // BodyFault::text()
  FaultKind kind;
};

TEST(RecordBody, FailuresCarryThePathToTheValue) {
  const auto order = [](const std::string& body) { return read_body<OrderBody>(body); };
  const auto query = [](const std::string& body) { return read_body<QueryBody>(body); };
  const std::pair<BodyRead<OrderBody>, Path> order_cases[] = {
      {order(R"({"items":[],"total":1,"currency":"RVN","wait":{"id":1}})"),
       {"wait: missing field `key` at line 1 column 54", FaultKind::data}},
      {order(R"({"items":[],"total":1,"currency":"RVN","wait":{"id":1,"key":2}})"),
       {"wait.key: invalid type: integer `2`, expected a string at line 1 column 61", FaultKind::data}},
      {order(R"({"items":[{"a":[1,"x)"), {"items[0].a[1]: EOF while parsing a string at line 1 column 20", FaultKind::syntax}},
      {order(R"({"items":[],"total":"5","currency":"RVN"})"),
       {"total: invalid type: string \"5\", expected f64 at line 1 column 23", FaultKind::data}},
      {order(R"({"items":[],"total":1})"), {"missing field `currency` at line 1 column 22", FaultKind::data}},
      {order(R"({"items":[],"total":1,"total":2})"), {"duplicate field `total` at line 1 column 29", FaultKind::data}},
      {order(R"({"items":[],"zz":[1,}],"total":1})"), {"zz: expected value at line 1 column 21", FaultKind::syntax}},
      {order(R"({"items":[],"total" 1})"), {"total: expected `:` at line 1 column 21", FaultKind::syntax}},
      {order(R"({"items":[] "total":1})"), {"expected `,` or `}` at line 1 column 13", FaultKind::syntax}},
      {order(R"([[],1,null,"RVN",null])"),
       {"invalid length 5, expected struct OrderBody with 7 elements at line 1 column 22", FaultKind::data}},
      {order(R"([[],1,2.5])"), {"[2]: invalid type: floating point `2.5`, expected i64 at line 1 column 9", FaultKind::data}},
      {order(R"({"items":[],"total":1,"currency":"R"} x)"), {"trailing characters at line 1 column 39", FaultKind::syntax}},
      {order(""), {"EOF while parsing a value at line 1 column 0", FaultKind::syntax}},
  };
  for (const auto& [r, want] : order_cases) {
    ASSERT_FALSE(r.ok()) << want.text;
    EXPECT_EQ(r.fault.text(), want.text);
    EXPECT_EQ(r.fault.kind, want.kind) << want.text;
  }
  const std::pair<BodyRead<QueryBody>, Path> query_cases[] = {
      {query(R"({"filter":{"authors":["a","b",3]}})"),
       {"filter.authors[2]: invalid type: integer `3`, expected a string at line 1 column 31", FaultKind::data}},
      {query(R"({"filter":{"kinds":[1.5]}})"),
       {"filter.kinds[0]: invalid type: floating point `1.5`, expected i64 at line 1 column 23", FaultKind::data}},
      {query(R"({"filter":null})"), {"filter: invalid type: null, expected struct QueryFilter at line 1 column 14", FaultKind::data}},
      {query(R"({"filter":{"authors":null}})"),
       {"filter.authors: invalid type: null, expected a sequence at line 1 column 25", FaultKind::data}},
      {query("{}"), {"missing field `filter` at line 1 column 2", FaultKind::data}},
      {query(R"({"filter":{"kinds":[1,2)"), {"filter.kinds[2]: EOF while parsing a list at line 1 column 23", FaultKind::syntax}},
  };
  for (const auto& [r, want] : query_cases) {
    ASSERT_FALSE(r.ok()) << want.text;
    EXPECT_EQ(r.fault.text(), want.text);
    EXPECT_EQ(r.fault.kind, want.kind) << want.text;
  }
  const auto steps = query(R"({"filter":{"authors":["a","b",3]}})").fault.path;
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0], PathStep::member("filter"));
  EXPECT_EQ(steps[1], PathStep::member("authors"));
  EXPECT_EQ(steps[2], PathStep::position(2));
}

TEST(RecordBody, ReadsBodies) {
  const auto o = read_body<OrderBody>(R"({"items":null,"total":12000,"currency":"RVN","wait":null,"x":[1]})");
  ASSERT_TRUE(o.ok()) << o.fault.text();
  EXPECT_EQ(o.value->total, 12000.0);
  EXPECT_TRUE(o.value->items.is_null());
  EXPECT_FALSE(o.value->wait.has_value());
  EXPECT_FALSE(o.value->at.has_value());

  const auto six = read_body<OrderBody>(R"([{"a":1},1.5,7,"KRW","n","t"])");
  ASSERT_TRUE(six.ok()) << six.fault.text();
  EXPECT_EQ(six.value->at, 7);
  EXPECT_EQ(six.value->table, "t");

  const auto q = read_body<QueryBody>(R"({"filter":[[1,30402],["ab"]]})");
  ASSERT_TRUE(q.ok()) << q.fault.text();
  EXPECT_EQ(q.value->filter.kinds, (std::vector<int64_t>{1, 30402}));
  EXPECT_EQ(q.value->filter.authors, (std::vector<std::string>{"ab"}));
  EXPECT_TRUE(q.value->filter.p.empty());
  const auto hash_p = read_body<QueryBody>(R"({"filter":{"#p":["x"],"since":5}})");
  ASSERT_TRUE(hash_p.ok());
  EXPECT_EQ(hash_p.value->filter.p, (std::vector<std::string>{"x"}));
}

}  // namespace
}  // namespace qs
