#pragma once
// Numbers as people type them in a request: digits with or without
// grouping commas and a decimal part ("2,500", "4.5"), Korean units after
// digits ("5천", "1만2천") or the number in Korean words ("오천", "만
// 오천").
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "ai/typed_text.h"
#include "base/amounts.h"

namespace qs::ai {

// Digits with or without grouping commas ("2,500"), with a decimal part.
std::optional<Amount> read_digits(Cursor& c);

// A number in any of its typed forms at the cursor; its parts in Korean
// units may stand apart, each smaller than the unit before it. Where what
// follows a unit apart is a number that cannot go on from it ("오천
// 오천", "5천 만", "1만 5000"), the whole is no number: `broken` says
// where it ends.
std::optional<Amount> read_number(Cursor& c, size_t* broken = nullptr);

// The numbers of the text, each read whole; `begin` and `end` are its
// bytes. A number read from where a letter or digit stands right before it
// ("세트2") is none.
struct TypedNumber {
  size_t begin = 0, end = 0;
  Amount value;
};
std::vector<TypedNumber> typed_numbers(std::string_view text);

}  // namespace qs::ai
