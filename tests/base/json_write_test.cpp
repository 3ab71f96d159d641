/*
 * Checks the text that json_write and json_write_pretty make of a value against tables, and on
 * larger or random input against yardsticks that do not rest on the writer: a byte-by-byte
 * escaper, std::to_chars digits or nlohmann's dump. Typed helpers build many of the values,
 * because the number form stored in a Json decides how it is written. Random floats go through one
 * shared check that reads the text back and tests its digits and notation. The last tests hand the
 * writer's output to json_parse to show that the two agree.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "base/json.h"

namespace qs {
namespace {

// One value and its exact text; name goes into the failure message, as the values include bytes
// that print badly.
struct WriteCase {
  const char* name;
  Json value;
  std::string text;
};

// These helpers fix the stored number form. Json(3) from an int would be signed, so uns(3) is
// needed for the unsigned one, and neg(7) gives a signed 7.
Json flt(double d) { return Json(d); }
Json uns(uint64_t u) { return Json(u); }
Json neg(int64_t i) { return Json(i); }
Json str(std::string s) { return Json(std::move(s)); }

TEST(JsonWrite, CompactScalars) {
  const double inf = std::numeric_limits<double>::infinity();
  // Decimal exponents from -5 to 15 are written plainly and others in scientific form: 1e15 is
  // 1000000000000000.0 but 1e16 is 1e+16. A plain float keeps a point so that it cannot be taken
  // for an integer. 1234567890123456.7 comes out ending in .8 because doubles are 0.25 apart there
  // and the stored value ends in .75.
  const WriteCase cases[] = {
      {"null", Json(), "null"},
      {"true", Json(true), "true"},
      {"false", Json(false), "false"},
      {"unsigned zero", uns(0), "0"},
      {"unsigned", uns(3), "3"},
      {"largest unsigned", uns(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {"negative", neg(-42), "-42"},
      {"smallest signed", neg(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {"signed form holding a positive", neg(7), "7"},
      {"NaN", flt(std::nan("")), "null"},
      {"infinity", flt(inf), "null"},
      {"minus infinity", flt(-inf), "null"},
      {"zero", flt(0.0), "0.0"},
      {"negative zero", flt(-0.0), "-0.0"},
      {"whole float", flt(3.0), "3.0"},
      {"hundred", flt(100.0), "100.0"},
      {"1.5", flt(1.5), "1.5"},
      {"123.25", flt(123.25), "123.25"},
      {"negative fraction", flt(-123.25), "-123.25"},
      {"0.1", flt(0.1), "0.1"},
      {"0.00001", flt(0.00001), "0.00001"},
      {"0.000123", flt(0.000123), "0.000123"},
      {"-0.00001", flt(-0.00001), "-0.00001"},
      {"0.000001", flt(0.000001), "1e-6"},
      {"1.5e-7", flt(1.5e-7), "1.5e-7"},
      {"1e15", flt(1e15), "1000000000000000.0"},
      {"9999999999999998", flt(9999999999999998.0), "9999999999999998.0"},
      {"1e16", flt(1e16), "1e+16"},
      {"2.5e20", flt(2.5e20), "2.5e+20"},
      {"-2.5e20", flt(-2.5e20), "-2.5e+20"},
      {"one digit after the point", flt(1234567890123456.7), "1234567890123456.8"},
      {"digits on both sides", flt(12345.678), "12345.678"},
      {"largest", flt(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
      {"smallest positive", flt(std::numeric_limits<double>::denorm_min()), "5e-324"},
      {"smallest normal", flt(std::numeric_limits<double>::min()), "2.2250738585072014e-308"},
      {"three-digit negative exponent", flt(1.5e-100), "1.5e-100"},
      {"17 digits", flt(0.30000000000000004), "0.30000000000000004"},
      {"0.0001", flt(0.0001), "0.0001"},
      {"123456", flt(123456.0), "123456.0"},
      {"two to the 64th", flt(18446744073709551616.0), "1.8446744073709552e+19"},
      {"17 whole digits", flt(12345678901234568.0), "1.2345678901234568e+16"},
      {"whole with trailing zeros past 1e16", flt(1234567890123456800.0), "1.2345678901234568e+18"},
      {"exponent with one digit", flt(-1.25e-8), "-1.25e-8"},
      {"exponent with two digits", flt(6.02e23), "6.02e+23"},
      {"negative just below the plain range", flt(-0.0000012), "-1.2e-6"},
      {"eight decimals", flt(12345.67890123), "12345.67890123"},
      {"nine decimals", flt(0.123456789), "0.123456789"},
      {"negative price", flt(-1500.25), "-1500.25"},
      {"below 0.00001", flt(0.0000099), "9.9e-6"},
      {"a half past 4.5e7", flt(45000000.5), "45000000.5"},
      {"largest whole below 2^53", flt(9007199254740991.0), "9007199254740991.0"},
      {"2^53", flt(9007199254740992.0), "9007199254740992.0"},
      {"empty text", str(""), "\"\""},
      {"plain text", str("hello"), "\"hello\""},
  };
  for (const WriteCase& c : cases) EXPECT_EQ(json_write(c.value), c.text) << c.name;
}

TEST(JsonWrite, EscapesExactlyTheListedBytes) {
  // Some literals need care when edited. A \x escape takes every hex digit after it, so
  // \001bcdefgh is in octal, which stops at three digits; and text with a NUL inside needs its
  // length given, here 20, or it would end at the NUL.
  const WriteCase cases[] = {
      {"quote and backslash", str("a\"b\\c"), R"("a\"b\\c")"},
      {"short escapes", str("\b\t\n\f\r"), R"("\b\t\n\f\r")"},
      {"NUL", str(std::string(1, '\0')), R"("\u0000")"},
      {"vertical tab", str("\x0b"), R"("\u000b")"},
      {"unit separator", str("\x1f"), R"("\u001f")"},
      {"escape byte", str("\x1b[0m"), R"("\u001b[0m")"},
      {"slash kept", str("a/b"), R"("a/b")"},
      {"DEL kept", str("\x7f"), "\"\x7f\""},
      {"space kept", str(" "), "\" \""},
      {"tab, vertical tab, slash and Korean", str("\t\x0b/가나다"), "\"\\t\\u000b/가나다\""},
      {"non-UTF-8 bytes copied", str("\xff\xfe"), "\"\xff\xfe\""},
      {"escape after a long clean run", str("abcdefghijklmnop\"q"), R"("abcdefghijklmnop\"q")"},
      {"escape as the last byte of a long text", str("abcdefghijklmnopq\n"), R"("abcdefghijklmnopq\n")"},
      {"escape just before a clean tail", str("abcdefghijklmno\tpqr"), R"("abcdefghijklmno\tpqr")"},
      // A byte that needs an escape makes the byte after it look like one
      // to a word-wide test: a space after a control byte, '#' after '"'.
      {"space after NUL near the end", str(std::string("abcdefghijklmn\0 pqrs", 20)), R"("abcdefghijklmn\u0000 pqrs")"},
      {"hash after a quote near the end", str("abcdefghijklm\"#pqrs"), R"("abcdefghijklm\"#pqrs")"},
      {"escapes on both sides of a word", str("\001bcdefgh\002jklmnop\003"), R"("\u0001bcdefgh\u0002jklmnop\u0003")"},
      {"long Korean text with a quote", str("가나다라마바사아자차카타파하\"끝"),
       "\"가나다라마바사아자차카타파하\\\"끝\""},
  };
  for (const WriteCase& c : cases) EXPECT_EQ(json_write(c.value), c.text) << c.name;

  // Every control byte not in the short list uses the \u00xx form.
  for (int b = 0; b < 0x20; ++b) {
    if (b == '\b' || b == '\t' || b == '\n' || b == '\f' || b == '\r') continue;
    char expected[16];
    std::snprintf(expected, sizeof expected, "\"\\u00%02x\"", b);
    EXPECT_EQ(json_write(str(std::string(1, static_cast<char>(b)))), expected) << b;
  }
}

// A byte-by-byte escaper, the plain reading of the rules.
std::string reference_quote(const std::string& s) {
  std::string out = "\"";
  // unsigned char matters: as a signed char a byte from 0x80 up is negative, would pass the c <
  // 0x20 test and be escaped.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          char u[8];
          std::snprintf(u, sizeof u, "\\u%04x", c);
          out += u;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

TEST(JsonWrite, EscapingMatchesByteByByteRulesOnRandomTexts) {
  std::mt19937_64 rng(12345);
  // Mostly clean bytes with a few that need escaping, at every offset.
  const std::string alphabet = std::string("abcXYZ019 /~\x7f\x80\xea\xb0\x80") + "\"\\\b\t\n\f\r\x01\x0b\x1f" +
                               std::string(1, '\0');
  for (int round = 0; round < 5000; ++round) {
    const size_t len = rng() % 40;
    std::string s;
    const bool sparse = rng() % 2;
    for (size_t i = 0; i < len; ++i) {
      // In sparse rounds at least seven bytes in eight, on average, come from those clean 12,
      // which leaves long clean runs with a rare escape; other rounds draw from the whole
      // alphabet.
      const size_t pick = sparse && rng() % 8 != 0 ? rng() % 12 : rng() % alphabet.size();
      s += alphabet[pick];
    }
    ASSERT_EQ(json_write(Json(s)), reference_quote(s)) << "round " << round;
  }
}

TEST(JsonWrite, CompactContainers) {
  Json ordered = Json::object();
  ordered["z"] = 1u;
  ordered["a"] = 2u;
  ordered["m"] = 3u;
  // A braced list whose elements are all pairs starting with a string becomes an object, so
  // Json{{"s", ""}} is one member. Arrays go through Json::array to rule that reading out.
  const WriteCase cases[] = {
      {"empty array", Json::array(), "[]"},
      {"empty object", Json::object(), "{}"},
      {"array", Json::array({uns(1), flt(2.0), str("x"), Json(), Json(false)}), R"([1,2.0,"x",null,false])"},
      {"insertion order kept", ordered, R"({"z":1,"a":2,"m":3})"},
      {"literal member order", Json{{"b", 1u}, {"a", Json::array()}}, R"({"b":1,"a":[]})"},
      {"key escaped", Json{{"k\"\n", Json::object()}}, R"({"k\"\n":{}})"},
      {"nested", Json{{"a", Json::array({Json::array({Json::object()}), Json{{"b", Json()}}})}},
       R"({"a":[[{}],{"b":null}]})"},
      {"empty text member", Json{{"s", ""}}, R"({"s":""})"},
  };
  for (const WriteCase& c : cases) EXPECT_EQ(json_write(c.value), c.text) << c.name;
}

TEST(JsonWrite, ReplacedMemberKeepsItsPlace) {
  Json v = Json::object();
  v["z"] = 1u;
  v["a"] = 2u;
  v["z"] = 3u;
  EXPECT_EQ(json_write(v), R"({"z":3,"a":2})");
}

TEST(JsonWrite, WriteToAppends) {
  std::string out = "prefix:";
  json_write_to(out, Json::array({uns(1)}));
  EXPECT_EQ(out, "prefix:[1]");
  // A small value takes about its own length of room, not a large block.
  EXPECT_LT(out.capacity(), 256u);

  // A text far larger than what the string held, appended to it twice.
  Json big = Json::array();
  // A quote takes two bytes when written, so the strings of up to 39 quotes double in length, and
  // a size guessed from the raw length falls short.
  for (int i = 0; i < 20000; ++i) big.push_back(Json{{"n", i}, {"s", std::string(static_cast<size_t>(i % 40), '"')}});
  const std::string alone = json_write(big);
  std::string twice = "x";
  json_write_to(twice, big);
  json_write_to(twice, big);
  EXPECT_EQ(twice, "x" + alone + alone);
}

// The output is reserved from a measure of evenly spaced elements of a large
// container: the text is the same whether they overstate or understate the
// rest, and a text that came out far shorter keeps no large reserve.
TEST(JsonWrite, LargeContainersWrittenAlikeWhateverTheirSampledElementsHold) {
  for (const bool sampled_are_big : {true, false}) {
    Json items = Json::array();
    Json members = Json::object();
    std::string compact_items = "[";
    for (int i = 0; i < 6400; ++i) {
      // Multiples of 100 are the odd ones out: in the first round 64 of the 6400 texts have 300
      // bytes and the rest one, in the second it is the other way round.
      const bool big = (i % 100 == 0) == sampled_are_big;
      const std::string text(big ? 300 : 1, static_cast<char>('a' + i % 26));
      items.push_back(text);
      // Appended as the vector it is: a map insert would search every key.
      members.get_ref<Json::object_t&>().Container::emplace_back("k" + std::to_string(i), Json::array({i, text}));
      compact_items += (i ? ",\"" : "\"") + text + "\"";
    }
    compact_items += "]";
    const std::string compact = json_write(items);
    EXPECT_EQ(compact, compact_items) << sampled_are_big;
    // In the first round the text is 44737 bytes, so at most 93570 may stay reserved; taking every
    // element for a big one would ask for about 1.9 million.
    EXPECT_LE(compact.capacity(), 2 * compact.size() + 4096) << sampled_are_big;
    EXPECT_EQ(json_write_pretty(items), items.dump(2)) << sampled_are_big;
    EXPECT_EQ(json_write(members), members.dump()) << sampled_are_big;
    EXPECT_EQ(json_write_pretty(members), members.dump(2)) << sampled_are_big;
  }
}

TEST(JsonWrite, IndentedForm) {
  // Each level adds two spaces, a colon is followed by one space, empty containers stay on one
  // line and no newline ends the text.
  const WriteCase cases[] = {
      {"scalar", flt(1.0), "1.0"},
      {"empty array", Json::array(), "[]"},
      {"empty object", Json::object(), "{}"},
      {"array", Json::array({uns(1), str("a/\t")}), "[\n  1,\n  \"a/\\t\"\n]"},
      {"nested with empty containers",
       Json{{"a", Json::array({uns(1), Json::object()})}, {"b", Json{{"c", Json::array()}}}},
       "{\n"
       "  \"a\": [\n"
       "    1,\n"
       "    {}\n"
       "  ],\n"
       "  \"b\": {\n"
       "    \"c\": []\n"
       "  }\n"
       "}"},
      {"deeper levels", Json::array({Json::array({Json::array({Json()})})}),
       "[\n  [\n    [\n      null\n    ]\n  ]\n]"},
  };
  for (const WriteCase& c : cases) EXPECT_EQ(json_write_pretty(c.value), c.text) << c.name;
}

// Indents past the 127 levels written in one piece keep two spaces a level,
// as nlohmann's own two-space form does.
TEST(JsonWritePretty, IndentsStayTwoSpacesALevelAtAnyDepth) {
  for (int depth : {1, 126, 127, 128, 200}) {
    Json v = 7;
    for (int i = 0; i < depth; ++i) v = i % 2 ? Json{{"k", std::move(v)}} : Json::array({std::move(v)});
    EXPECT_EQ(json_write_pretty(v), v.dump(2)) << depth;
  }
  // Empty containers and several members at every depth, around the level
  // (63 and 64) where a line's indent stops fitting in 128 bytes.
  for (int depth : {62, 63, 64, 65, 66, 130}) {
    Json v = Json::array();
    // Each wrapper puts an empty container before the nested value and another entry after it, so
    // lines are written at that level on the way in and again on the way out.
    for (int i = 0; i < depth; ++i)
      v = i % 2 ? Json{{"e", Json::object()}, {"k", std::move(v)}, {"n", i}}
                : Json::array({Json::array(), std::move(v), Json::object()});
    EXPECT_EQ(json_write_pretty(v), v.dump(2)) << depth;
    EXPECT_EQ(json_write(v), v.dump()) << depth;
  }
}

// Significant digits and decimal exponent of the shortest round-trip form.
struct Shortest {
  std::string digits;
  int exponent;
};

Shortest shortest_of(double d) {
  char buf[64];
  // With no precision given, to_chars picks the fewest digits that read back to the same double;
  // fabs leaves the sign to the caller.
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  const std::string sci(buf, r.ptr);
  const size_t e = sci.find('e');
  Shortest s;
  for (size_t i = 0; i < e; ++i)
    if (sci[i] != '.') s.digits += sci[i];
  s.exponent = std::atoi(sci.c_str() + e + 1);
  return s;
}

// The significant digits of a written number, leading and trailing zeros dropped.
std::string digits_of(const std::string& text) {
  std::string mantissa = text.substr(0, text.find('e'));
  std::string digits;
  for (char c : mantissa)
    if (c >= '0' && c <= '9') digits += c;
  // -0.00123 leaves 000123 and then 123; 1000.0 leaves 10000 and then 1, which matches the digits
  // shortest_of finds.
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  digits = digits.substr(first);
  return digits.substr(0, digits.find_last_not_of('0') + 1);
}

// Checks one float's text for an exact round trip, shortest digits and the right notation. d must
// be finite, since NaN and infinities are written as null. A failed ASSERT leaves just this
// function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
void check_float_text(double d) {
  const std::string text = json_write(Json(d));
  // Bits are compared, not values, to tell -0.0 from 0.0.
  uint64_t want_bits, got_bits;
  std::memcpy(&want_bits, &d, 8);
  const double back = std::strtod(text.c_str(), nullptr);
  std::memcpy(&got_bits, &back, 8);
  ASSERT_EQ(got_bits, want_bits) << text;

  const Shortest s = shortest_of(d);
  ASSERT_EQ(digits_of(text), s.digits) << text;
  ASSERT_EQ(text[0] == '-', std::signbit(d)) << text;
  // The first digit's power of ten decides the notation: 0.00001 is at -5 and plain, 0.000001 at
  // -6 and scientific.
  const bool plain = s.exponent >= -5 && s.exponent <= 15;
  ASSERT_EQ(text.find('e') == std::string::npos, plain) << text;
  if (plain) {
    ASSERT_NE(text.find('.'), std::string::npos) << text;
  } else {
    // Scientific: a signed exponent without leading zeros, and a point only
    // when more than one digit is written.
    const size_t e = text.find('e');
    ASSERT_TRUE(text[e + 1] == '+' || text[e + 1] == '-') << text;
    ASSERT_NE(text[e + 2], '0') << text;
    ASSERT_EQ(text.find('.') != std::string::npos, s.digits.size() > 1) << text;
  }

  // Independent check that one digit fewer does not read back, away from
  // powers of two where the rounding gap is uneven.
  if (s.digits.size() > 1 && (want_bits & 0xFFFFFFFFFFFFFULL) != 0) {
    char fewer[64];
    // The e format writes one digit before the point, so a precision of size - 2 gives one digit
    // fewer in all: 12345.678 has eight, is printed as 1.234568e+04 and reads back as 12345.68.
    std::snprintf(fewer, sizeof fewer, "%.*e", static_cast<int>(s.digits.size()) - 2, d);
    ASSERT_NE(std::strtod(fewer, nullptr), d) << text << " vs " << fewer;
  }
}

TEST(JsonWrite, RandomFloatsRoundTripInShortestForm) {
  std::mt19937_64 rng(20261216);
  for (int i = 0; i < 200000; ++i) {
    const uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, 8);
    if (!std::isfinite(d) || d == 0.0) continue;
    ASSERT_NO_FATAL_FAILURE(check_float_text(d));
  }
  // Short random decimals over the whole exponent range, including the
  // boundaries between plain and scientific notation.
  for (int i = 0; i < 200000; ++i) {
    const int ndigits = 1 + static_cast<int>(rng() % 17);
    std::string dec = (rng() % 2) ? "-" : "";
    dec += static_cast<char>('1' + rng() % 9);
    for (int k = 1; k < ndigits; ++k) dec += static_cast<char>('0' + rng() % 10);
    // One round in four spans -330 to 309, past both ends of the double range; the rest stay in
    // -10 to 19, around the switches of notation at -5 and 15.
    const int exponent = (i % 4 == 0) ? static_cast<int>(rng() % 640) - 330 : static_cast<int>(rng() % 30) - 10;
    // dec has no point, so the exponent is lowered by the number of digits after the first: 12345
    // with exponent 2 becomes 12345e-2, which is 123.45.
    dec += "e" + std::to_string(exponent - (ndigits - 1));
    const double d = std::strtod(dec.c_str(), nullptr);
    if (!std::isfinite(d) || d == 0.0) continue;
    ASSERT_NO_FATAL_FAILURE(check_float_text(d));
  }
}

TEST(JsonWrite, ReaderReadsBackWhatWasWritten) {
  // Every float reads back as a float with the same bits, every integer in
  // its own form.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 100000; ++i) {
    const uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, 8);
    if (!std::isfinite(d)) continue;
    const std::string text = json_write(Json(d));
    const Result<Json> back = json_parse(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.message();
    // Whole floats depend on their .0 here: 3.0 written as 3 would come back unsigned.
    ASSERT_TRUE(back->is_number_float()) << text;
    const double got = back->get<double>();
    ASSERT_EQ(std::memcmp(&got, &d, 8), 0) << text;
  }
  // The signed values here are both negative, because a signed 7 is written as 7 and comes back
  // unsigned, which would fail the type check.
  for (const Json& v : {Json(-0.0), Json(0.0), Json(std::numeric_limits<uint64_t>::max()),
                        Json(std::numeric_limits<int64_t>::min()), Json(uint64_t{0}), Json(int64_t{-1})}) {
    const Result<Json> back = json_parse(json_write(v));
    ASSERT_TRUE(back.ok()) << json_write(v);
    EXPECT_EQ(back->type(), v.type()) << json_write(v);
    EXPECT_EQ(json_write(*back), json_write(v));
  }
}

TEST(JsonWrite, DocumentsSurviveWriteReadWrite) {
  std::string every_ascii(1, '\0');
  for (int b = 1; b < 0x80; ++b) every_ascii += static_cast<char>(b);
  const Json doc = {{"z", Json::array({uns(1), neg(-2), flt(0.5), flt(1e300), Json(), Json(true)})},
                    {"a", {{"text", every_ascii + "가나"}, {"empty", Json::object()}, {"list", Json::array()}}},
                    {"m", "한국어 \"따옴표\"\n"}};
  for (const std::string& text : {json_write(doc), json_write_pretty(doc)}) {
    const Result<Json> back = json_parse(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.message();
    // Both forms are written again whichever one was read, so white space in the input must leave
    // no trace in the value.
    EXPECT_EQ(json_write(*back), json_write(doc));
    EXPECT_EQ(json_write_pretty(*back), json_write_pretty(doc));
  }
}

}  // namespace
}  // namespace qs
