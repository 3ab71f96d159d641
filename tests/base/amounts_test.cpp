/*
 * Feeds tables of numbers, texts and JSON values to the Amount conversions and compares the
 * results as whole satoshi, 1 RVN being 100,000,000. A conversion answers with an optional, and a
 * refused input has to come back empty rather than clamped. Later tests go the other way, to JSON
 * numbers and plain texts, then cover arithmetic, rates and unit prices. The last two carry
 * amounts through records, where a plain Amount member turns a bad value into a read error and a
 * TypedAmount member keeps the refusal beside the value.
 */
#include "base/amounts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/record.h"
#include "base/record_write.h"

namespace qs {
namespace {

using R = AmountRounding;

// Flattens the result to a bare count, so that a refusal compares equal to the nullopt in a table
// row.
std::optional<std::int64_t> sats_of(const std::optional<Amount>& a) {
  if (!a) return std::nullopt;
  return a->sats();
}

// 21e9 RVN, or 2.1e18 satoshi. Twice that is 4.2e18, still below the 64-bit limit of about
// 9.22e18, which the sum in the arithmetic test relies on.
constexpr std::int64_t kMax = Amount::kMaxSats;

// Numbers as the JSON reader hands them over: the double's own shortest
// digits are the amount, rounded to whole satoshi by the rule asked for.
TEST(Amount, FromNumbers) {
  struct Case {
    double rvn;
    // One column per rounding rule, nullopt meaning refused. 0.000000015 RVN is 1.5 satoshi: the
    // default takes it to 2, TowardZero to 1, and Exact refuses it.
    std::optional<std::int64_t> half, toward, exact;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Exact forgives only a tiny remainder. 0.3000000000009 is 30,000,000.00009 satoshi and passes,
  // while 0.300000000011 is 30,000,000.0011 and is refused. TowardZero forgives nothing below a
  // whole satoshi: 0.29999999999999 is 29,999,999.999999 and drops to 29,999,999, though the other
  // two rules give 30,000,000.
  const Case cases[] = {
      {0.0, 0, 0, 0},
      {-0.0, 0, 0, 0},
      {0.1 + 0.2, 30'000'000, 30'000'000, 30'000'000},   // 0.30000000000000004: a binary fraction, not a 9th decimal
      {4.2 / 3, 140'000'000, 140'000'000, 140'000'000},  // 1.4000000000000001
      {1e-8, 1, 1, 1},
      {0.000000015, 2, 1, std::nullopt},
      {-0.000000015, -2, -1, std::nullopt},
      {0.000000005, 1, 0, std::nullopt},
      {0.3000000000009, 30'000'000, 30'000'000, 30'000'000},  // under a thousandth of a satoshi counts as none
      {0.300000000011, 30'000'000, 30'000'000, std::nullopt},
      {0.29999999999999, 30'000'000, 29'999'999, 30'000'000},
      {0.0000000049999, 0, 0, std::nullopt},
      {1.234567895, 123'456'790, 123'456'789, std::nullopt},
      {12345678.12345678, 1'234'567'812'345'678, 1'234'567'812'345'678, 1'234'567'812'345'678},
      {21e6, 2'100'000'000'000'000, 2'100'000'000'000'000, 2'100'000'000'000'000},
      {21e9, kMax, kMax, kMax},
      {-21e9, -kMax, -kMax, -kMax},
      {21.000000001e9, std::nullopt, std::nullopt, std::nullopt},
      {1e300, std::nullopt, std::nullopt, std::nullopt},
      {-5, -500'000'000, -500'000'000, -500'000'000},
      {1e-300, 0, 0, 0},
      {nan, std::nullopt, std::nullopt, std::nullopt},
      {inf, std::nullopt, std::nullopt, std::nullopt},
      {-inf, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rvn);
    // No rule is passed, so this pins the default: halves go away from zero on both sides, 1.5
    // satoshi to 2 and -1.5 to -2.
    EXPECT_EQ(sats_of(amount_from_rvn(c.rvn)), c.half);
    EXPECT_EQ(sats_of(amount_from_rvn(c.rvn, R::TowardZero)), c.toward);
    EXPECT_EQ(sats_of(amount_from_rvn(c.rvn, R::Exact)), c.exact);
  }
}

// Decimal texts, as requests and the node's own texts give them: read
// digit by digit, never through a double.
TEST(Amount, FromText) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> half;
    std::optional<std::int64_t> exact;
  };
  // Rows a double would blur matter most here. 0.1234567849999999999999 is just under 12,345,678.5
  // satoshi and must round down, and 21000000000.00000001 is refused for a single satoshi above
  // the cap. A tiny exponent such as 1e-400 is still a valid zero, whereas a huge one is refused.
  // Spaces, commas, hex and a bare sign or point are refused, not skipped.
  const Case cases[] = {
      {"1.5", 150'000'000, 150'000'000},
      {"+1.5", 150'000'000, 150'000'000},
      {"-1.5", -150'000'000, -150'000'000},
      {".5", 50'000'000, 50'000'000},
      {"5.", 500'000'000, 500'000'000},
      {"00001.10000", 110'000'000, 110'000'000},
      {"0.00000001", 1, 1},
      {"1e-8", 1, 1},
      {"2.5E3", 250'000'000'000, 250'000'000'000},
      {"1.5e+2", 15'000'000'000, 15'000'000'000},
      {"0.123456785", 12'345'679, std::nullopt},
      {"0.1234567849999999999999", 12'345'678, std::nullopt},
      {"1.000000000000000000001", 100'000'000, 100'000'000},
      {"-0", 0, 0},
      {"21000000000", kMax, kMax},
      {"21000000000.00000001", std::nullopt, std::nullopt},
      {"20999999999.99999999", kMax - 1, kMax - 1},
      {"1e19", std::nullopt, std::nullopt},
      {"123456789012345678901234567890", std::nullopt, std::nullopt},
      {"1e-400", 0, 0},
      {"1e999999999999", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {".", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"--1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"1.2.3", std::nullopt, std::nullopt},
      {"1e", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"1,5", std::nullopt, std::nullopt},
      {"nan", std::nullopt, std::nullopt},
      {"inf", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sats_of(amount_from_text(c.text)), c.half);
    EXPECT_EQ(sats_of(amount_from_text(c.text, R::Exact)), c.exact);
  }
}

TEST(Amount, FromJsonValues) {
  struct Case {
    Json value;
    std::optional<std::int64_t> sats;
  };
  // Integers count whole RVN, not satoshi, so 5 becomes 500,000,000. The extreme 64-bit integers
  // would overflow when scaled by 1e8 and must be refused before that can wrap. Numeric strings
  // are accepted here, unlike in the record members further down.
  const Case cases[] = {
      {Json(5), 500'000'000},
      {Json(-3), -300'000'000},
      {Json(1.25), 125'000'000},
      {Json("1.25"), 125'000'000},
      {Json(21'000'000'000ULL), kMax},
      {Json(21'000'000'001ULL), std::nullopt},
      {Json(std::numeric_limits<std::uint64_t>::max()), std::nullopt},
      {Json(std::numeric_limits<std::int64_t>::min()), std::nullopt},
      {Json(true), std::nullopt},
      {Json(nullptr), std::nullopt},
      {Json::array({1}), std::nullopt},
      {Json("abc"), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sats_of(amount_from_json(c.value)), c.sats) << json_write(c.value);
}

// On the wire an amount is exactly what a double of whole satoshi gives
// today, and the amount's own decimals where the double was off.
TEST(Amount, WrittenAsTheWritersShortestNumber) {
  struct Case {
    std::int64_t sats;
    const char* written;
  };
  // A double holds every whole number only up to 2^53, about 9.0e15. The last row, near 1.2e17,
  // therefore loses its final digit in writing, although the Amount itself still holds it.
  const Case cases[] = {
      {0, "0.0"},
      {100'000'000, "1.0"},
      {10'000'000, "0.1"},
      {140'000'000, "1.4"},
      {1'250'000'000, "12.5"},
      {546, "5.46e-6"},
      {1, "1e-8"},
      {-150'000'000, "-1.5"},
      {2'099'999'999'999'999, "20999999.99999999"},
      {kMax, "21000000000.0"},
      {123'456'789'012'345'678, "1234567890.1234567"},  // past 2^53 satoshi: as lossy as today
  };
  for (const Case& c : cases) {
    const Amount a = Amount::from_sats(c.sats);
    EXPECT_EQ(json_write(amount_json(a)), c.written) << c.sats;
    // Byte for byte what today's double of the same value writes.
    EXPECT_EQ(json_write(amount_json(a)), json_write(Json(static_cast<double>(c.sats) / 1e8))) << c.sats;
  }
  // The detour through Amount is what removes the noise: 4.2 / 3 becomes 140,000,000 satoshi and
  // is written as 1.4, while the same double written directly keeps its trailing 1.
  EXPECT_EQ(json_write(amount_json(*amount_from_rvn(4.2 / 3))), "1.4");
  EXPECT_EQ(json_write(Json(4.2 / 3)), "1.4000000000000001");
}

TEST(Amount, TextForms) {
  struct Case {
    std::int64_t sats;
    const char* fixed8;
    const char* plain;
  };
  // fixed8 keeps all eight decimals; plain drops trailing zeros, and the point too when nothing
  // follows it. The -1 row checks that the sign survives when the whole part is 0.
  const Case cases[] = {
      {150'000'000, "1.50000000", "1.5"},   {0, "0.00000000", "0"},
      {5, "0.00000005", "0.00000005"},      {-150'000'000, "-1.50000000", "-1.5"},
      {1'200'000'000, "12.00000000", "12"}, {kMax, "21000000000.00000000", "21000000000"},
      {-1, "-0.00000001", "-0.00000001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Amount::from_sats(c.sats).fixed8(), c.fixed8);
    EXPECT_EQ(Amount::from_sats(c.sats).plain(), c.plain);
  }
}

// Sums and differences are exact; past the 64-bit limits they stop there.
TEST(Amount, Arithmetic) {
  // Holds because 10,000,000 + 20,000,000 is 30,000,000 in satoshi; the same sum in doubles is not
  // equal to 0.3.
  EXPECT_EQ(*amount_from_rvn(0.1) + *amount_from_rvn(0.2), *amount_from_rvn(0.3));
  EXPECT_EQ((*amount_from_rvn(0.3) - *amount_from_rvn(0.1)).sats(), 20'000'000);
  EXPECT_LT(*amount_from_rvn(1.49999999), *amount_from_rvn(1.5));
  // The cap binds conversions, not sums, so a total may exceed kMax.
  EXPECT_EQ((Amount::from_sats(kMax) + Amount::from_sats(kMax)).sats(), 2 * kMax);
  const std::int64_t top = std::numeric_limits<std::int64_t>::max();
  const std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ((Amount::from_sats(top) + Amount::from_sats(1)).sats(), top);
  EXPECT_EQ((Amount::from_sats(bottom) - Amount::from_sats(1)).sats(), bottom);
  // The lowest 64-bit value has no positive counterpart, so its negation stops at the top instead
  // of overflowing.
  EXPECT_EQ((-Amount::from_sats(bottom)).sats(), top);
  EXPECT_TRUE(Amount::from_sats(-1).is_negative());
  EXPECT_TRUE(Amount().is_zero());
}

TEST(Amount, TimesARate) {
  struct Case {
    std::int64_t sats;
    double factor;
    std::optional<std::int64_t> half, toward;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The double 1.0 / 3 lies slightly below a third, so 333 times it falls just short of 111:
  // TowardZero must give 110, where a product rounded to a double would already read 111. A result
  // above the cap or a NaN factor is refused, but zero times 1e300 is still zero.
  const Case cases[] = {
      {1'250'000'000, 0.01, 12'500'000, 12'500'000},  // 12.5 RVN at 1%: 0.125
      {49, 0.01, 0, 0},                               // 0.49 satoshi
      {50, 0.01, 1, 0},                               // half a satoshi
      {-50, 0.01, -1, 0},
      {150'000'000, -1, -150'000'000, -150'000'000},
      {333, 1.0 / 3, 111, 110},
      {100'000'000, 0.1 + 0.2, 30'000'000, 30'000'000},
      {kMax, 1, kMax, kMax},
      {kMax, 1.5, std::nullopt, std::nullopt},
      {1, 1e300, std::nullopt, std::nullopt},
      {100, 1e-300, 0, 0},
      {100, nan, std::nullopt, std::nullopt},
      {0, 1e300, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sats) + " x " + std::to_string(c.factor));
    EXPECT_EQ(sats_of(Amount::from_sats(c.sats).times(c.factor)), c.half);
    EXPECT_EQ(sats_of(Amount::from_sats(c.sats).times(c.factor, R::TowardZero)), c.toward);
  }
}

TEST(Amount, PriceOfOneUnit) {
  struct Case {
    std::int64_t price, quantity;
    std::optional<std::int64_t> each;
  };
  // Quantities carry eight decimals as well, so the result is price x 1e8 / quantity, rounded to
  // the nearest satoshi: 200,000,000 for 300,000,000 gives 66,666,666.67, hence 66,666,667. For
  // kMax over 1 the scaled price is 2.1e26, far beyond 64 bits, and must come back as a refusal. A
  // zero or negative quantity has no unit price.
  const Case cases[] = {
      {420'000'000, 300'000'000, 140'000'000},  // 4.2 for 3: 1.4, where 4.2 / 3 in doubles is 1.4000000000000001
      {1'250'000'000, 500'000'000, 250'000'000},
      {100'000'000, 300'000'000, 33'333'333},
      {200'000'000, 300'000'000, 66'666'667},
      {100'000'000, 1, 10'000'000'000'000'000},  // 1 RVN for 0.00000001 units
      {kMax, 1, std::nullopt},                   // beyond the cap
      {1, 1, 100'000'000},
      {100, 0, std::nullopt},
      {100, -1, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sats_of(Amount::from_sats(c.price).per_unit(Amount::from_sats(c.quantity))), c.each)
        << c.price << " / " << c.quantity;
}

struct Priced {
  std::string name;
  Amount price;
  std::optional<Amount> fee;
};
const RecordForm<Priced>& record_form(Tag<Priced>) {
  // Static because a reference is returned: the form is built on the first call and outlives it.
  static const RecordForm<Priced> form{"Priced",
                                       {{"name", &Priced::name}, {"price", &Priced::price}, {"fee", &Priced::fee}}};
  return form;
}

// A record's Amount member reads a JSON number in RVN and writes it back as
// the writer's number.
TEST(Amount, RecordMembers) {
  // The noisy price is cleaned on reading, so writing the record back gives 1.4, and a null fee
  // stays null.
  auto read = read_text<Priced>(R"({"name":"x","price":1.4000000000000001,"fee":null})");
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ(read->price.sats(), 140'000'000);
  EXPECT_FALSE(read->fee);
  EXPECT_EQ(write_record(*read), R"({"name":"x","price":1.4,"fee":null})");

  // Same record from an already parsed value. The fee is 1.5 satoshi, rounds to 2 and is written
  // as 2e-8; the integer price 3 comes back as 3.0.
  auto held = read_value<Priced>(Json{{"name", "y"}, {"price", 3}, {"fee", 0.000000015}});
  ASSERT_TRUE(held) << held.message();
  EXPECT_EQ(held->price.sats(), 300'000'000);
  EXPECT_EQ(held->fee->sats(), 2);
  EXPECT_EQ(write_record(*held), R"({"name":"y","price":3.0,"fee":2e-8})");

  // Column 25 is the last character of the offending value, which spans columns 21 to 25.
  EXPECT_EQ(read_text<Priced>(R"({"name":"x","price":"1.5","fee":null})").message(),
            R"(invalid type: string "1.5", expected an RVN amount at line 1 column 25)");
  EXPECT_EQ(read_text<Priced>(R"({"name":"x","price":1e300,"fee":null})").message(),
            "invalid value: floating point `1e+300`, expected an RVN amount at line 1 column 25");
  // A parsed value has no position, so the message ends without line and column.
  EXPECT_EQ(read_value<Priced>(Json{{"name", "x"}, {"price", "1.5"}, {"fee", nullptr}}).message(),
            R"(invalid type: string "1.5", expected an RVN amount)");
  // A number above the cap has the right type, hence "invalid value" instead of "invalid type".
  EXPECT_EQ(read_value<Priced>(Json{{"name", "x"}, {"price", 22e9}, {"fee", nullptr}}).message(),
            "invalid value: floating point `22000000000.0`, expected an RVN amount");
}

struct Ordered {
  TypedAmount qty;
};
const RecordForm<Ordered>& record_form(Tag<Ordered>) {
  static const RecordForm<Ordered> form{"Ordered", {{"qty", &Ordered::qty}}};
  return form;
}

// A typed member reads any number as a double does, holds what the node
// would take or its refusal, and writes the number back as it came, so
// that a quantity the node refuses is never stored rounded.
TEST(Amount, TypedRecordMembers) {
  struct Case {
    const char* text;
    std::int64_t sats;
    // A refused row still carries an amount: 1.000000001 is 100,000,000.1 satoshi and is held as
    // 100,000,000, and 1e30 is held at the cap. Callers must look at this before using the amount.
    std::string_view refused;
  } cases[] = {{"1.5", 150'000'000, ""},
               {"1.000000001", 100'000'000, "Invalid amount"},
               {"0.30000000000000004", 30'000'000, ""},
               {"1e30", Amount::kMaxSats, "Amount out of range"},
               {"-2.0", -200'000'000, ""}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    const std::string text = std::string(R"({"qty":)") + k.text + "}";
    auto read = read_text<Ordered>(text);
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(read->qty.amount.sats(), k.sats);
    EXPECT_EQ(read->qty.refused, k.refused);
    // Compared with the parsed text written again, so 1.000000001 must keep its ninth decimal
    // although the amount beside it was rounded.
    EXPECT_EQ(write_record(*read), json_write(*json_parse(text)));
    auto held = read_value<Ordered>(*json_parse(text));
    ASSERT_TRUE(held) << held.message();
    EXPECT_EQ(held->qty.refused, k.refused);
  }
  // Any number is acceptable here, so the message asks for an f64 and not for an RVN amount.
  EXPECT_EQ(read_text<Ordered>(R"({"qty":"1"})").message(),
            R"(invalid type: string "1", expected f64 at line 1 column 10)");
  EXPECT_EQ(read_value<Ordered>(Json{{"qty", "1"}}).message(), R"(invalid type: string "1", expected f64)");
}

}  // namespace
}  // namespace qs
