#include "base/amounts.h"

#include <charconv>
#include <cstdlib>
#include <limits>

#include "base/json.h"

namespace qs {

namespace {

using Wide = unsigned __int128;

constexpr long kWideDigits = 38;  // 10^38 is the largest power of ten a Wide holds

// A decimal number: digits without leading zeros (empty for zero) and the
// place of the point, counted from the left of the digits: value =
// 0.<digits> * 10^point.
struct Decimal {
  bool negative = false;
  std::string digits;
  long point = 0;
};

std::optional<Decimal> read_decimal(std::string_view text) {
  Decimal d;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
  std::size_t whole = 0, fraction = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++whole) d.digits += text[i];
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++fraction) d.digits += text[i];
  }
  if (whole + fraction == 0) return std::nullopt;
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative_exponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative_exponent = text[i++] == '-';
    const std::size_t start = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      if (exponent < 100'000) exponent = exponent * 10 + (text[i] - '0');  // far past any amount either way
    if (i == start) return std::nullopt;
    if (negative_exponent) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;
  d.point = static_cast<long>(whole) + exponent;
  const std::size_t first = d.digits.find_first_not_of('0');
  if (first == std::string::npos) {
    d.digits.clear();
    d.point = 0;
  } else {
    d.digits.erase(0, first);
    d.point -= static_cast<long>(first);
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
  }
  return d;
}

// What lies below the last whole satoshi: whether anything does, and its
// first three decimals (0 to 999, in thousandths of a satoshi).
struct Dropped {
  bool any = false;
  unsigned thousandths = 0;
};

// Rounds magnitude q plus the dropped part by the rule. Exact takes a part
// within a thousandth of a satoshi of a whole count as that count: what a
// binary fraction leaves of a number of 8 decimals (0.1 + 0.2).
std::optional<Wide> rounded(Wide q, Dropped dropped, AmountRounding rounding) {
  switch (rounding) {
    case AmountRounding::HalfAwayFromZero:
      return dropped.thousandths >= 500 ? q + 1 : q;
    case AmountRounding::TowardZero:
      return q;
    case AmountRounding::Exact:
      if (!dropped.any || dropped.thousandths == 0) return q;
      if (dropped.thousandths == 999) return q + 1;
      return std::nullopt;
  }
  return q;
}

std::optional<Amount> signed_amount(Wide magnitude, bool negative) {
  if (magnitude > static_cast<Wide>(Amount::kMaxSats)) return std::nullopt;
  const auto sats = static_cast<std::int64_t>(magnitude);
  return Amount::from_sats(negative ? -sats : sats);
}

// The decimal in whole satoshi.
std::optional<Amount> decimal_sats(const Decimal& d, AmountRounding rounding) {
  if (d.digits.empty()) return Amount();
  const long whole_digits = d.point + 8;  // digits of the count of satoshi
  if (whole_digits > 19) return std::nullopt;
  Wide q = 0;
  for (long k = 0; k < whole_digits; ++k)
    q = q * 10 + (k < static_cast<long>(d.digits.size()) ? static_cast<unsigned>(d.digits[k] - '0') : 0u);
  Dropped dropped;
  dropped.any = whole_digits < static_cast<long>(d.digits.size());  // trailing zeros were stripped
  for (long k = whole_digits; k < whole_digits + 3; ++k)
    dropped.thousandths =
        dropped.thousandths * 10 +
        (k >= 0 && k < static_cast<long>(d.digits.size()) ? static_cast<unsigned>(d.digits[k] - '0') : 0u);
  auto r = rounded(q, dropped, rounding);
  if (!r) return std::nullopt;
  return signed_amount(*r, d.negative);
}

Wide pow10(int n) {
  Wide p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// n / divisor rounded by the rule (magnitudes).
std::optional<Wide> divided(Wide n, Wide divisor, AmountRounding rounding) {
  const Wide r = n % divisor;
  // The widest divisors are powers of ten, which a thousandth divides.
  const Wide thousandths = divisor > ~Wide(0) / 1000 ? r / (divisor / 1000) : r * 1000 / divisor;
  return rounded(n / divisor, Dropped{r != 0, static_cast<unsigned>(thousandths)}, rounding);
}

std::string shortest_digits(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string Amount::fixed8() const {
  const std::uint64_t magnitude = sats_ < 0 ? 0 - static_cast<std::uint64_t>(sats_) : static_cast<std::uint64_t>(sats_);
  std::string fraction = std::to_string(magnitude % kPerRvn);
  std::string out = sats_ < 0 ? "-" : "";
  out += std::to_string(magnitude / kPerRvn);
  out += '.';
  out.append(8 - fraction.size(), '0');
  out += fraction;
  return out;
}

std::string Amount::plain() const {
  std::string text = fixed8();
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

std::optional<Amount> Amount::times(double factor, AmountRounding rounding) const {
  if (!std::isfinite(factor)) return std::nullopt;
  auto f = read_decimal(shortest_digits(factor));
  if (!f) return std::nullopt;
  if (f->digits.empty() || sats_ == 0) return Amount();
  const bool negative = (sats_ < 0) != f->negative;
  const Wide magnitude = sats_ < 0 ? 0 - static_cast<Wide>(sats_) : static_cast<Wide>(sats_);
  // factor = digits * 10^(point - digit count); at most 17 digits, so the
  // product of up to 19 and 17 digits fits.
  Wide product = magnitude;
  Wide mantissa = 0;
  for (char c : f->digits) mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
  product *= mantissa;
  const long shift = f->point - static_cast<long>(f->digits.size());
  if (shift >= 0) {
    if (shift > 19) return std::nullopt;
    const Wide scaled = product * pow10(static_cast<int>(shift));
    if (scaled / pow10(static_cast<int>(shift)) != product) return std::nullopt;
    return signed_amount(scaled, negative);
  }
  if (-shift > kWideDigits) {
    auto r = rounded(0, Dropped{true, 0}, rounding);
    if (!r) return std::nullopt;
    return signed_amount(*r, negative);
  }
  auto q = divided(product, pow10(static_cast<int>(-shift)), rounding);
  if (!q) return std::nullopt;
  return signed_amount(*q, negative);
}

std::optional<Amount> Amount::per_unit(Amount quantity, AmountRounding rounding) const {
  if (quantity.sats_ <= 0) return std::nullopt;
  const Wide magnitude = sats_ < 0 ? 0 - static_cast<Wide>(sats_) : static_cast<Wide>(sats_);
  auto q = divided(magnitude * static_cast<Wide>(kPerRvn), static_cast<Wide>(quantity.sats_), rounding);
  if (!q) return std::nullopt;
  return signed_amount(*q, sats_ < 0);
}

std::optional<Amount> amount_from_rvn(double rvn, AmountRounding rounding) {
  if (!std::isfinite(rvn)) return std::nullopt;
  auto d = read_decimal(shortest_digits(rvn));
  if (!d) return std::nullopt;
  return decimal_sats(*d, rounding);
}

std::optional<Amount> amount_from_text(std::string_view text, AmountRounding rounding) {
  auto d = read_decimal(text);
  if (!d) return std::nullopt;
  return decimal_sats(*d, rounding);
}

std::optional<Amount> amount_from_json(const Json& value, AmountRounding rounding) {
  if (value.is_number_float()) return amount_from_rvn(value.get<double>(), rounding);
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(Amount::kMaxSats / Amount::kPerRvn)) return std::nullopt;
    return Amount::from_sats(static_cast<std::int64_t>(n) * Amount::kPerRvn);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < -(Amount::kMaxSats / Amount::kPerRvn) || n > Amount::kMaxSats / Amount::kPerRvn) return std::nullopt;
    return Amount::from_sats(n * Amount::kPerRvn);
  }
  if (value.is_string()) return amount_from_text(value.get_ref<const std::string&>(), rounding);
  return std::nullopt;
}

Json amount_json(Amount amount) { return Json(amount.rvn()); }

TypedAmount typed_amount(double number) {
  if (auto exact = amount_from_rvn(number, AmountRounding::Exact)) return {*exact, {}, number};
  const std::optional<Amount> rounded = amount_from_rvn(number);
  const Amount near = rounded ? *rounded : Amount::from_sats(number > 0 ? Amount::kMaxSats : -Amount::kMaxSats);
  // Not more than zero is refused before the node is asked.
  if (!(number > 0)) return {near, {}, number};
  return {near, rounded ? "Invalid amount" : "Amount out of range", number};
}

}  // namespace qs
