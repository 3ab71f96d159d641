/*
 * Finds amounts in free text, written in digits, in Korean units or in both, and sums them as
 * satoshi in 64-bit integers. typed_numbers steps through the text and tries read_number where no
 * letter or digit stands right before; read_number_part does the work, with figures from
 * read_digits and units from the word lists. They share one Cursor: a read that succeeds leaves it
 * behind the number, one that fails leaves it where it was.
 */
#include "ai/typed_numbers.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <utility>

namespace qs::ai {

// A namespace of its own: the module compiles its files together.
namespace number_form {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// The Korean units of a number: 십, 백, 천 within a group of ten thousand,
// then 만 and 억 over the group; and the digits written as words.
constexpr std::pair<std::string_view, int64_t> kSmallUnits[] = {{"십", 10}, {"백", 100}, {"천", 1000}};
constexpr std::pair<std::string_view, int64_t> kLargeUnits[] = {{"만", 10'000}, {"억", 100'000'000}};
constexpr std::pair<std::string_view, int64_t> kDigitWords[] = {{"일", 1}, {"이", 2}, {"삼", 3}, {"사", 4}, {"오", 5},
                                                                {"육", 6}, {"칠", 7}, {"팔", 8}, {"구", 9}};

template <size_t N>
std::optional<int64_t> read_listed(Cursor& c, const std::pair<std::string_view, int64_t> (&list)[N]) {
  for (const auto& [word, value] : list)
    if (c.take(word)) return value;
  return std::nullopt;
}

// The builtins return true on overflow, hence the negation. `out` is written even then, so callers
// must drop it on false.
bool times(int64_t a, int64_t b, int64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool plus(int64_t a, int64_t b, int64_t& out) { return !__builtin_add_overflow(a, b, &out); }

struct NumberRead {
  Amount value;
  bool korean = false;    // a Korean unit or a digit in words is in it
  int64_t last_unit = 0;  // the unit it ends on, 0 for a figure
};

// Reads one number and, by calling itself, the parts that stand apart after it. `group` gathers
// units below ten thousand, `total` the finished 만 and 억 groups: in "1만2천", 만 puts 1 × 10,000 in
// total, 천 puts 2 × 1,000 in group, and the end adds them to 12,000.
std::optional<NumberRead> read_number_part(Cursor& c, size_t* broken) {
  const size_t from = c.at;
  const auto refused = [&] {
    c.at = from;
    return std::nullopt;
  };
  int64_t total = 0, group = 0;
  int64_t pending = 0;  // satoshi of the figure before a unit
  bool figure = false, in_words = false, unit = false;
  int64_t last_unit = 0;
  for (;;) {
    if (!figure) {
      if (auto digits = read_digits(c)) {
        pending = digits->sats();
        figure = true;
        last_unit = 0;
        continue;
      }
      if (auto word = read_listed(c, kDigitWords)) {
        pending = *word * Amount::kPerRvn;
        figure = in_words = true;
        last_unit = 0;
        continue;
      }
    }
    if (auto small = read_listed(c, kSmallUnits)) {
      int64_t part = 0;
      if (!times(figure ? pending : Amount::kPerRvn, *small, part) || !plus(group, part, group)) return refused();
      pending = 0;
      figure = false;
      unit = true;
      last_unit = *small;
      continue;
    }
    if (auto large = read_listed(c, kLargeUnits)) {
      int64_t whole = 0, part = 0;
      // A large unit multiplies all that gathered since the last one: "2천5만" is (2,000 + 5) ×
      // 10,000.
      if (!plus(group, pending, whole)) return refused();
      if (whole == 0) whole = Amount::kPerRvn;
      if (!times(whole, *large, part) || !plus(total, part, total)) return refused();
      group = pending = 0;
      figure = false;
      unit = true;
      last_unit = *large;
      continue;
    }
    break;
  }
  // A digit word needs a unit somewhere in the number: "오" alone is refused, "오천" is 5,000.
  if (c.at == from || (in_words && !unit)) return refused();
  if (!plus(total, group, total) || !plus(total, pending, total)) return refused();
  NumberRead read{Amount::from_sats(total), unit || in_words, last_unit};
  if (last_unit == 0) return read;
  // A part apart after the unit.
  const size_t before = c.at;
  const auto part_follows = [&] {
    if (digit(c.here())) return true;
    const size_t at = c.at;
    const bool listed = read_listed(c, kSmallUnits) || read_listed(c, kLargeUnits) || read_listed(c, kDigitWords);
    c.at = at;
    return listed;
  };
  if (!c.space() || !part_follows()) {
    c.at = before;
    return read;
  }
  size_t inner_broken = 0;
  const std::optional<NumberRead> next = read_number_part(c, &inner_broken);
  int64_t unit_sats = 0;
  // The part must be Korean and smaller than the last unit: in "만 오천" 5,000 is below 10,000 and
  // the sum is 15,000; in "오천 오천" 5,000 is not below 1,000. `broken` is set before refused() puts
  // the cursor back.
  if (inner_broken != 0 ||
      (next && (!times(last_unit, Amount::kPerRvn, unit_sats) || next->value.sats() >= unit_sats || !next->korean))) {
    if (broken) *broken = inner_broken != 0 ? inner_broken : c.at;
    return refused();
  }
  // What followed is no number, like the lone "이" in "5천 이": this one stands and the space is
  // given back.
  if (!next) {
    c.at = before;
    return read;
  }
  int64_t sum = 0;
  if (!plus(total, next->value.sats(), sum)) return refused();
  return NumberRead{Amount::from_sats(sum), true, next->last_unit};
}

}  // namespace
}  // namespace number_form

// Collects the digits without their commas, "2,500" as "2500", for amount_from_text. The cursor
// moves only when that gives an amount.
std::optional<Amount> read_digits(Cursor& c) {
  using number_form::digit;
  const std::string& t = c.text;
  size_t i = c.at;
  std::string number;
  while (i < t.size() && digit(t[i])) number += t[i++];
  if (number.empty()) return std::nullopt;
  if (i < t.size() && t[i] == ',' && i + 1 < t.size() && digit(t[i + 1])) {
    if (number.size() > 3) return std::nullopt;
    while (i < t.size() && t[i] == ',') {
      // Exactly three digits must follow each comma taken here: "12,34" and "1,2345" are refused
      // whole, not cut short.
      if (i + 3 >= t.size() || !digit(t[i + 1]) || !digit(t[i + 2]) || !digit(t[i + 3]) ||
          (i + 4 < t.size() && digit(t[i + 4])))
        return std::nullopt;
      number.append(t, i + 1, 3);
      i += 4;
    }
  }
  if (i + 1 < t.size() && t[i] == '.' && digit(t[i + 1])) {
    number += t[i++];
    while (i < t.size() && digit(t[i])) number += t[i++];
  }
  auto amount = amount_from_text(number, AmountRounding::Exact);
  if (amount) c.at = i;
  return amount;
}

std::optional<Amount> read_number(Cursor& c, size_t* broken) {
  auto read = number_form::read_number_part(c, broken);
  return read ? std::optional<Amount>(read->value) : std::nullopt;
}

std::vector<TypedNumber> typed_numbers(std::string_view text) {
  Cursor c = cursor_over(std::string(text));
  std::vector<TypedNumber> out;
  bool after_word = false;  // a letter or digit stands right before
  while (!c.done()) {
    const size_t begin = c.at;
    if (!after_word) {
      size_t broken = 0;
      if (auto number = read_number(c, &broken)) {
        out.push_back({begin, c.at, *number});
        after_word = true;
        continue;
      }
      // A number that cannot be read whole is none, nor any part of it.
      if (broken > c.at) {
        c.at = broken;
        after_word = true;
        continue;
      }
    }
    const auto* p = reinterpret_cast<const uint8_t*>(c.text.data());
    auto i = static_cast<int32_t>(c.at);
    UChar32 ch;
    // U8_NEXT passes at least one byte even when the UTF-8 is ill-formed, so the loop ends.
    U8_NEXT(p, i, static_cast<int32_t>(c.text.size()), ch);
    c.at = static_cast<size_t>(i);
    after_word = ch >= 0 && u_isalnum(ch);
  }
  return out;
}

}  // namespace qs::ai
