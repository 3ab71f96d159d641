#pragma once
// RVN amounts.
//
// Amount is a whole count of satoshi (1 RVN = 100,000,000), and so is an
// asset's quantity (its smallest unit is 0.00000001 too). Money is held in
// it from the moment a request or a node answer is read until it is
// written: sums, comparisons and fees are exact. The conversions at the
// edges round by the caller's stated rule, from the decimal digits of what
// was read, not from a binary fraction. Written out, an amount is the JSON
// writer's shortest number that reads back to it: 1.4, never
// 1.4000000000000001, and the same text today's doubles give for amounts of
// whole satoshi.
//
// Every conversion refuses a magnitude above kMaxSats (the chain's supply
// cap, which also bounds an asset's quantity), so a sum or difference of a
// few amounts never overflows. Amounts keep their sign: a negative value
// is a difference, and callers that take only positive amounts say so.
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"

namespace qs {

// Half away from zero to 8 decimals (for modules still counting in doubles).
inline double round_rvn8(double rvn) { return std::round(rvn * 100000000.0) / 100000000.0; }

enum class AmountRounding {
  HalfAwayFromZero,  // the common rule: 0.000000015 -> 0.00000002, -0.000000015 -> -0.00000002
  TowardZero,        // "cut down to 8 decimals"
  Exact,             // more than 8 decimals is refused (what lies within a thousandth
                     // of a satoshi of a whole count, as binary fractions leave, is not)
};

class Amount {
 public:
  static constexpr std::int64_t kPerRvn = 100'000'000;
  static constexpr std::int64_t kMaxSats = 21'000'000'000LL * kPerRvn;

  constexpr Amount() = default;
  static constexpr Amount from_sats(std::int64_t sats) { return Amount(sats); }

  constexpr std::int64_t sats() const { return sats_; }
  constexpr bool is_zero() const { return sats_ == 0; }
  constexpr bool is_negative() const { return sats_ < 0; }
  constexpr bool is_positive() const { return sats_ > 0; }

  // The nearest double to the amount in RVN; its shortest digits are the
  // amount's own decimals.
  double rvn() const { return static_cast<double>(sats_) / static_cast<double>(kPerRvn); }
  // "1.50000000": the whole part, a point, exactly eight decimals.
  std::string fixed8() const;
  // The shortest plain decimal without an exponent: "1.4", "0.00000001", "12".
  std::string plain() const;

  // The amount times a factor (a rate), rounded by the rule; nothing when
  // the factor is not finite or the result is out of range.
  std::optional<Amount> times(double factor, AmountRounding rounding = AmountRounding::HalfAwayFromZero) const;
  // The price of one whole unit when this is the price of `quantity` units
  // (both counted in 1e-8), rounded by the rule; nothing for a quantity
  // that is not positive or a result out of range.
  std::optional<Amount> per_unit(Amount quantity, AmountRounding rounding = AmountRounding::HalfAwayFromZero) const;

  // Exact for amounts in range; past the 64-bit limits (only reachable by
  // summing many amounts) the result stops at the limit.
  friend constexpr auto operator<=>(Amount, Amount) = default;
  friend constexpr Amount operator+(Amount a, Amount b) {
    std::int64_t s = 0;
    if (__builtin_add_overflow(a.sats_, b.sats_, &s)) return Amount(b.sats_ < 0 ? kMinWide : kMaxWide);
    return Amount(s);
  }
  friend constexpr Amount operator-(Amount a, Amount b) {
    std::int64_t s = 0;
    if (__builtin_sub_overflow(a.sats_, b.sats_, &s)) return Amount(b.sats_ > 0 ? kMinWide : kMaxWide);
    return Amount(s);
  }
  constexpr Amount operator-() const { return Amount(sats_ == kMinWide ? kMaxWide : -sats_); }

 private:
  static constexpr std::int64_t kMaxWide = std::numeric_limits<std::int64_t>::max();
  static constexpr std::int64_t kMinWide = std::numeric_limits<std::int64_t>::min();
  constexpr explicit Amount(std::int64_t sats) : sats_(sats) {}
  std::int64_t sats_ = 0;
};

// From a number as read (JSON numbers arrive as doubles): the shortest
// decimal digits that read back as the same double, rounded to whole
// satoshi by the rule. Nothing for a value that is not finite, beyond
// kMaxSats or, under Exact, with a ninth decimal.
std::optional<Amount> amount_from_rvn(double rvn, AmountRounding rounding = AmountRounding::HalfAwayFromZero);
// From decimal text in RVN: an optional sign, digits with an optional
// point (a digit on at least one side), an optional exponent ("1e-8",
// "2.5E3"). No white space, no other form. The same refusals.
std::optional<Amount> amount_from_text(std::string_view text,
                                       AmountRounding rounding = AmountRounding::HalfAwayFromZero);
// From a JSON value: a number, or a text holding a decimal number.
std::optional<Amount> amount_from_json(const Json& value, AmountRounding rounding = AmountRounding::HalfAwayFromZero);
// The JSON number the writer gives as the amount's shortest decimal.
Json amount_json(Amount amount);

// A number typed for the node to read as an amount or a quantity: at most
// eight decimals within the supply cap, or the node refuses it. What it
// takes is `amount`; a positive number it would refuse keeps the node's own
// words (ravend's) in `refused`, to be given back where the node would have
// answered them, never rounded into a payment. The number itself is kept
// as it came, for what passes it on or stores it as given.
struct TypedAmount {
  Amount amount;
  std::string_view refused;
  double as_given = 0;
};
TypedAmount typed_amount(double number);

}  // namespace qs
