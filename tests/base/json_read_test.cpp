/*
 * Feeds json_parse fixed tables and seeded random texts and compares the outcome with a
 * hand-written answer, with std::from_chars or with nlohmann's own parser. Accepted texts in the
 * tables are checked by passing the parsed value on to json_write, so number form and member order
 * show up as plain text. Refused ones are checked by the exact message with its line and column.
 * The random generators have constant seeds, and their texts must stay inside JSON's grammar, or
 * the reader refuses them before a value can be compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/json.h"

namespace qs {
namespace {

// One text the reader must take. The value is compared as written text because Json equality
// treats 5 and 5.0 as equal, while their written forms differ.
struct Accepted {
  std::string text;
  std::string compact;  // what the writer makes of the parsed value
};

TEST(JsonParse, AcceptsRfc8259Texts) {
  // A whole number too large for 64 bits turns into a double. A number too small for a double is
  // accepted as a signed zero, so -1e-400 gives -0.0, whereas one too large is refused in the
  // failure table below.
  const Accepted cases[] = {
      {"{}", "{}"},
      {"[]", "[]"},
      {" \t\r\n[1, 2]\r\n\t ", "[1,2]"},
      {"true", "true"},
      {"false", "false"},
      {"null", "null"},
      {R"({"a":1,"b":[true,null,"x"],"c":{"d":-2.5}})", R"({"a":1,"b":[true,null,"x"],"c":{"d":-2.5}})"},
      // a repeated key keeps its first place and takes the last value
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"({"z":1,"a":2,"m":3})", R"({"z":1,"a":2,"m":3})"},
      {R"({"a":{"b":1,"c":{"b":0}},"b":2,"a":[{"a":3}]})", R"({"a":[{"a":3}],"b":2})"},
      // numbers keep their form
      {"5", "5"},
      {"5.0", "5.0"},
      {"5e0", "5.0"},
      {"5E0", "5.0"},
      {"1E+2", "100.0"},
      {"-1.5e-3", "-0.0015"},
      {"-0", "-0.0"},
      {"-0.0", "-0.0"},
      {"0", "0"},
      {"-5", "-5"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"123456789012345678901234567890", "1.2345678901234568e+29"},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"0e99999999999", "0.0"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"5e-324", "5e-324"},
      // strings
      {R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\b\f\n\r\t")"},
      {R"("\u00e9\uD83D\uDE00")", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
      {R"("\u0000")", R"("\u0000")"},
      {"\"\xEA\xB0\x80\"", "\"\xEA\xB0\x80\""},
      {R"("")", R"("")"},
  };
  for (const auto& c : cases) {
    const auto r = json_parse(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.message();
    EXPECT_EQ(json_write(*r), c.compact) << c.text;
  }
}

TEST(JsonParse, NumberForms) {
  EXPECT_TRUE(json_parse("5")->is_number_unsigned());
  EXPECT_TRUE(json_parse("-5")->is_number_integer());
  EXPECT_FALSE(json_parse("-5")->is_number_unsigned());
  EXPECT_TRUE(json_parse("5.0")->is_number_float());
  EXPECT_TRUE(json_parse("-0")->is_number_float());
  // -0.0 equals 0.0 under ==, so the sign is read with signbit. Minus zero has to be a float
  // because an integer cannot hold its sign.
  EXPECT_TRUE(std::signbit(json_parse("-0")->get<double>()));
  EXPECT_TRUE(json_parse("18446744073709551616")->is_number_float());
  EXPECT_EQ(json_parse("18446744073709551615")->get<uint64_t>(), 18446744073709551615ULL);
  // The magnitude 2^63 is one more than int64_t can hold, so digits read into a signed integer and
  // negated afterwards would overflow here.
  EXPECT_EQ(json_parse("-9223372036854775808")->get<int64_t>(), INT64_MIN);
  EXPECT_EQ(json_parse("0.1")->get<double>(), 0.1);
  EXPECT_EQ(json_parse("2.2250738585072011e-308")->get<double>(), 2.2250738585072011e-308);
  EXPECT_EQ(json_parse("9007199254740993")->get<uint64_t>(), 9007199254740993ULL);
}

// Every decimal form reads as the nearest double, bit for bit what
// from_chars makes of the same text, alone and as an array's element.
TEST(JsonParse, DecimalsReadAsFromChars) {
  std::mt19937_64 rng(5);
  // The three loops below add to this list and the last loop checks it all. Each entry needs a
  // point or an exponent, since a bare whole number that fits 64 bits is read as an integer and
  // fails the float check.
  std::vector<std::string> texts = {
      "0.0", "-0.0", "1e22", "1e23", "9007199254740993.0", "9007199254740992.5", "1e-22", "123456789012345678901.5",
      "0.30000000000000004", "4.35e-3", "-2E+21", "5e-324", "1.7976931348623157e308", "0.000000000000000000000000001",
      // whole numbers past 2^53 written as decimals
      "9007199254740993e1", "9007199254740995e2", "9007199254740993.000", "90071992547409930e-1",
      "1844674407370955161.5e1", "18446744073709551615e0", "18446744073709551615e1", "1844674407370955161e9",
      "1844674407370955162e9", "-12345678901234567890e-1"};
  for (int i = 0; i < 4000; ++i) {
    std::string t = rng() % 4 == 0 ? "-" : "";
    const int int_digits = 1 + static_cast<int>(rng() % 12);
    t += static_cast<char>('1' + rng() % 9);
    for (int k = 1; k < int_digits; ++k) t += static_cast<char>('0' + rng() % 10);
    // A leading zero before more digits is not valid JSON, so the zero replaces the whole integer
    // part and leaves the sign: -4711 becomes -0, not -0711.
    if (rng() % 8 == 0) t = t.substr(0, t.size() - int_digits) + "0";
    const int frac_digits = static_cast<int>(rng() % 14);
    if (frac_digits > 0 || rng() % 2 == 0) {
      t += '.';
      for (int k = 0; k < std::max(frac_digits, 1); ++k) t += static_cast<char>('0' + rng() % 10);
    }
    // Without a point the exponent is compulsory: it is what makes 4711E3 a float and not an
    // integer.
    if (rng() % 3 == 0 || t.find('.') == std::string::npos) t += (rng() % 2 ? "e-" : "E") + std::to_string(rng() % 30);
    texts.push_back(t);
  }
  // 17 to 19 digits at powers of ten up to 27 either way, as maps write
  // coordinates; and whole numbers exactly halfway between two doubles,
  // written with trailing zeros too.
  for (int i = 0; i < 4000; ++i) {
    std::string t = rng() % 2 ? "-" : "";
    const int digits = 17 + static_cast<int>(rng() % 3);
    std::string sig(1, static_cast<char>('1' + rng() % 9));
    for (int k = 1; k < digits; ++k) sig += static_cast<char>('0' + rng() % 10);
    // For sig 12345678901234567 and point 3 the text is 123.45678901234567. With point equal to
    // digits there is no fraction, so the exponent below is forced to keep the float form.
    const int point = 1 + static_cast<int>(rng() % digits);
    t += sig.substr(0, static_cast<size_t>(point));
    if (point < digits) t += "." + sig.substr(static_cast<size_t>(point));
    if (rng() % 2 || point == digits) t += "e" + std::to_string(static_cast<int>(rng() % 40) - 20);
    texts.push_back(t);
    // Doubles between 2^53 and 2^54 are 2 apart, so every odd whole number there is a tie. The
    // even offset is at most 2^53 - 2, which keeps the sum odd and under 2^54.
    const uint64_t halfway = (uint64_t{1} << 53) + 2 * (rng() % (uint64_t{1} << 52)) + 1;
    texts.push_back(std::to_string(halfway) + (rng() % 2 ? ".0" : "00e-2"));
  }
  // The decimals of 15 to 19 digits nearest the point halfway between two
  // doubles, and their neighbours in the last digit: where rounding twice
  // would go astray.
  for (int i = 0; i < 1500; ++i) {
    const double d = std::pow(10.0, static_cast<double>(rng() % 6000) / 100.0 - 25.0);
    const long double mid = (static_cast<long double>(d) + static_cast<long double>(std::nextafter(d, 1e300))) / 2;
    const int digits = 15 + static_cast<int>(rng() % 5);
    char near[64];
    std::snprintf(near, sizeof near, "%.*Le", digits - 1, mid);
    std::string t(near);
    texts.push_back(t);
    const size_t last = t.find('e') - 1;
    // Only 1 to 8 can step either way and stay a single digit; 0 or 9 would need a borrow or a
    // carry.
    if (t[last] > '0' && t[last] < '9') {
      for (const char step : {-1, 1}) {
        std::string neighbour = t;
        neighbour[last] = static_cast<char>(neighbour[last] + step);
        texts.push_back(neighbour);
      }
    }
  }
  for (const std::string& t : texts) {
    double want = 0;
    ASSERT_EQ(std::from_chars(t.data(), t.data() + t.size(), want).ec, std::errc()) << t;
    for (const std::string& doc : {t, "[" + t + "," + t + "]"}) {
      const auto r = json_parse(doc);
      ASSERT_TRUE(r.ok()) << doc << ": " << r.message();
      // The second element is read after a comma and ends at a bracket, whereas the lone text ends
      // with the input. v refers into r, so r must outlive it.
      const Json& v = r->is_array() ? (*r)[1] : *r;
      ASSERT_TRUE(v.is_number_float()) << doc;
      const double got = v.get<double>();
      // Comparing bytes tells -0.0 from 0.0, which == does not.
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << doc << " read " << got << ", from_chars " << want;
    }
  }
}

// Integers of every length up to past 64 bits, read eight digits at a time
// where they can be: the same as from_chars, or a double beyond 64 bits;
// and digits cut off at each place by what follows them.
TEST(JsonParse, IntegersOfEveryLength) {
  std::mt19937_64 rng(9);
  for (int digits = 1; digits <= 22; ++digits)
    for (int i = 0; i < 200; ++i) {
      std::string t(1, static_cast<char>('1' + rng() % 9));
      // Every seventh text is all nines after its first digit, the largest value with that start:
      // at 20 digits even 19999999999999999999 is above the uint64_t limit.
      for (int k = 1; k < digits; ++k) t += static_cast<char>(i % 7 == 0 ? '9' : '0' + rng() % 10);
      for (const bool negative : {false, true}) {
        const std::string text = (negative ? "-" : "") + t;
        const auto r = json_parse("[" + text + "]");
        ASSERT_TRUE(r.ok()) << text << ": " << r.message();
        const Json& v = (*r)[0];
        uint64_t u = 0;
        int64_t n = 0;
        // from_chars decides which form to expect; when the digits do not fit, the last branch
        // expects a double. 9999999999999999999 fits unsigned, but with a minus sign it is below
        // INT64_MIN and becomes a float.
        if (!negative && std::from_chars(t.data(), t.data() + t.size(), u).ec == std::errc()) {
          ASSERT_TRUE(v.is_number_unsigned()) << text;
          EXPECT_EQ(v.get<uint64_t>(), u) << text;
        } else if (negative && std::from_chars(text.data(), text.data() + text.size(), n).ec == std::errc()) {
          ASSERT_TRUE(v.is_number_integer() && !v.is_number_unsigned()) << text;
          EXPECT_EQ(v.get<int64_t>(), n) << text;
        } else {
          double want = 0;
          std::from_chars(text.data(), text.data() + text.size(), want);
          ASSERT_TRUE(v.is_number_float()) << text;
          EXPECT_EQ(v.get<double>(), want) << text;
        }
      }
    }
  const std::string digits = "123456789012345678901234";
  for (size_t cut = 1; cut < digits.size(); ++cut) {
    const std::string head = digits.substr(0, cut);
    // Up to 15 digits the added .5 is held exactly and the writer uses plain notation, so the text
    // must come back unchanged, as [123,123.5] does.
    if (cut <= 15) {
      EXPECT_EQ(json_write(*json_parse("[" + head + "," + head + ".5]")), "[" + head + "," + head + ".5]") << cut;
    }
    const auto bad = json_parse("[" + head + "x]");
    ASSERT_FALSE(bad.ok()) << cut;
    // The bracket is column 1 and the digits end at column cut + 1, so the x stands at cut + 2:
    // [123x] fails at column 5.
    EXPECT_EQ(bad.message(), "expected `,` or `]` at line 1 column " + std::to_string(cut + 2)) << cut;
    const std::string fraction = "0." + head;
    double want = 0;
    std::from_chars(fraction.data(), fraction.data() + fraction.size(), want);
    EXPECT_EQ(json_parse(fraction)->get<double>(), want) << fraction;
  }
}

// Texts with and without escapes around non-ASCII runs of every length:
// decoded alike, and ill-formed UTF-8 refused wherever it stands.
TEST(JsonParse, TextsAroundEscapesAndUtf8) {
  // Runs of 0, 3, 6 up to 39 bytes shift what follows through all eight offsets of an eight-byte
  // word, since 3 and 8 share no factor.
  for (size_t run = 0; run < 40; run += 3) {
    const std::string plain(run, 'a');
    const std::string korean = plain + "\xea\xb0\x80" + plain;
    for (const std::string& escape : {std::string(), std::string("\\n"), std::string("\\u00e9")}) {
      const auto r = json_parse("\"" + korean + escape + korean + "\"");
      ASSERT_TRUE(r.ok()) << run << escape << ": " << r.message();
      const std::string decoded = escape.empty() ? "" : escape == "\\n" ? "\n" : "\xc3\xa9";
      EXPECT_EQ(r->get<std::string>(), korean + decoded + korean);
      for (const std::string bad : {"\xea\xb0", "\xed\xa0\x80", "\x80", "\xc3"}) {
        const std::string text = "\"" + plain + escape + plain + bad + plain + "\"";
        const auto refused = json_parse(text);
        ASSERT_FALSE(refused.ok()) << text;
        // The error is placed at the closing quote, not at the bad byte, and that quote is the
        // last byte of the text. A lone 0x80 between quotes makes three bytes and gives column 3.
        EXPECT_EQ(refused.message(), "invalid unicode code point at line 1 column " + std::to_string(text.size()));
      }
    }
  }
}

struct Refused {
  std::string text;
  std::string error;
};

std::string nested(const std::string& open, const std::string& close, int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += open;
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

TEST(JsonParse, FailureTextsAndPositions) {
  const Refused cases[] = {
      // whole text
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\n", "EOF while parsing a value at line 2 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}{}", "trailing characters at line 1 column 3"},
      // containers
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {"[1,2,", "EOF while parsing a value at line 1 column 5"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[,1]", "expected value at line 1 column 2"},
      {R"({"a":})", "expected value at line 1 column 6"},
      // literals
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"[nulL]", "expected ident at line 1 column 5"},
      {"True", "expected value at line 1 column 1"},
      // numbers
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"[1e99999999999]", "number out of range at line 1 column 13"},
      // strings
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
      {R"("\)", "EOF while parsing a string at line 1 column 2"},
      {R"("\uD83D")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD83Dx")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD83D\n")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\uDE00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\uD83D\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"[\"\xC3\"]", "invalid unicode code point at line 1 column 4"},
      // positions over several lines count bytes from the line's start
      {"{\n  \"a\": [1,\n    2,,\n  ]\n}", "expected value at line 3 column 7"},
      {"{\"a\":1}\n\n  x", "trailing characters at line 3 column 3"},
      {"[\r\n\"\xEA\xB0\x80\", tru]", "expected ident at line 2 column 11"},
  };
  for (const auto& c : cases) {
    const auto r = json_parse(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.message(), c.error) << c.text;
  }
}

TEST(JsonParse, NestingLimit) {
  // 127 open containers are allowed; the bracket that opens number 128 is reported, so the column
  // equals the level.
  EXPECT_TRUE(json_parse(nested("[", "]", 127)).ok());
  EXPECT_EQ(json_parse(nested("[", "]", 128)).message(), "recursion limit exceeded at line 1 column 128");
  // Objects count towards the same limit as arrays: these 127 parse alone but not inside one more
  // array.
  std::string objects;
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  objects += "1";
  for (int i = 0; i < 127; ++i) objects += "}";
  EXPECT_TRUE(json_parse(objects).ok());
  const std::string deeper = "[" + objects + "]";
  // The bracket takes column 1 and 126 whole openings of five bytes reach column 631; the brace
  // that opens container 128 is at 632.
  EXPECT_EQ(json_parse(deeper).message(),
            "recursion limit exceeded at line 1 column " + std::to_string(1 + 126 * 5 + 1));
}

TEST(JsonParse, LargeObjectsKeepFirstPlaceForRepeatedKeys) {
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // The repeated k3 and k39 come after an inner object that uses the same names, which must not be
  // taken for the outer ones.
  text += "\"n\":{\"k3\":1,\"k39\":{\"k3\":2}},\"k3\":\"again\",\"k39\":true}";
  const auto r = json_parse(text);
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_EQ(r->size(), 41u);
  auto it = r->begin();
  std::advance(it, 3);
  EXPECT_EQ(it.key(), "k3");
  EXPECT_EQ(it.value(), "again");
  EXPECT_EQ((*r)["k39"], true);
  EXPECT_EQ((*r)["k38"], 38);
}

// Builds a random value whose containers nest at most depth deep. At depth 0 the choice shrinks
// from nine cases to the seven scalar ones, which ends the recursion.
Json random_value(std::mt19937_64& rng, int depth) {
  // Whole characters, not single bytes, so a joined text is well-formed UTF-8, which the reader
  // insists on.
  static const char* const kPieces[] = {"a", "\"", "\\", "/", "\n", "\t", "\x01", "\x1f", "\x7f",
                                        "\xC3\xA9", "\xEA\xB0\x80", "\xF0\x9F\x98\x80", " ", "key"};
  const auto text = [&] {
    std::string s;
    for (int n = static_cast<int>(rng() % 6); n > 0; --n) s += kPieces[rng() % std::size(kPieces)];
    return s;
  };
  switch (rng() % (depth > 0 ? 9 : 7)) {
    case 0: return nullptr;
    case 1: return rng() % 2 == 0;
    // The shift of 0 to 63 bits spreads the values over all magnitudes; without it nearly all
    // would have 19 or 20 digits.
    case 2: return rng() >> (rng() % 64);
    // The shift of at least one bit keeps the value at or below 2^63 - 1, so negating and
    // subtracting 1 gives -2^63 to -1 with no overflow, and no zero that would read back as
    // unsigned.
    case 3: return -static_cast<int64_t>(rng() >> (1 + rng() % 63)) - 1;
    case 4: {
      double d;
      do {
        const uint64_t bits = rng();
        std::memcpy(&d, &bits, sizeof d);
      } while (!std::isfinite(d));
      return d;
    }
    // Eighths from -125.0 to 124.875 are exact in binary and include whole values, which must keep
    // their .0 to read back as floats.
    case 5: return static_cast<double>(static_cast<int64_t>(rng() % 2000) - 1000) / 8;
    case 6: return text();
    case 7: {
      Json a = Json::array();
      for (int n = static_cast<int>(rng() % 5); n > 0; --n) a.push_back(random_value(rng, depth - 1));
      return a;
    }
    default: {
      Json o = Json::object();
      for (int n = static_cast<int>(rng() % 5); n > 0; --n) o[text()] = random_value(rng, depth - 1);
      return o;
    }
  }
}

// A Result drops its value's containers itself: whatever the depth (beyond
// its own limit too), copies and moves stay whole and nothing is left over.
TEST(JsonParse, ResultsDropTheirValuesWhole) {
  // 400 levels, alternately object and array, are far past the 127 the reader accepts, so this
  // value is built in memory and not parsed.
  Json deep = "leaf";
  for (int i = 0; i < 400; ++i)
    deep = i % 2 ? Json::array({std::move(deep), i, "x"}) : Json{{"k", std::move(deep)}, {"n", Json::array()}};
  std::mt19937_64 rng(7);
  Json wide = Json::array();
  for (int i = 0; i < 200; ++i) wide.push_back(random_value(rng, 4));
  const Json both = Json::array({deep, wide});
  // Only wide is written for reading back: it nests five containers at most, whereas deep would
  // hit the nesting limit.
  const std::string text = json_write(wide);
  {
    // The inner block ends the life of every Result before the final checks, so damage done by
    // dropping them would show in both.
    Result<Json> copied = both;
    Result<Json> again = copied;
    Result<Json> moved = std::move(copied);
    Result<Json> read = json_parse(text);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, wide);
    read = Result<Json>(deep);
    EXPECT_EQ(*again, both);
  }
  EXPECT_EQ(both[0], deep);
  EXPECT_EQ(json_write(both[1]), text);
}

TEST(JsonParse, ReadsBackWhatTheWriterWrites) {
  std::mt19937_64 rng(20261216);
  for (int i = 0; i < 2000; ++i) {
    const Json v = random_value(rng, 4);
    const std::string text = i % 2 == 0 ? json_write(v) : json_write_pretty(v);
    const auto r = json_parse(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.message();
    // Written texts are compared because == on values would let 5 pass for 5.0 and 0.0 for -0.0.
    ASSERT_EQ(json_write(*r), json_write(v)) << text;
    // the same value as nlohmann's own reader builds (used here as a yardstick only)
    ASSERT_EQ(*r, Json::parse(text)) << text;
  }
}

}  // namespace
}  // namespace qs
