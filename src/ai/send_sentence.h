#pragma once
// The one sentence by which the owner asks for a send: the whole message
// read as a closed form, part by part, and nothing else. A message that
// holds more than that one request (a clause before or after it, a second
// sentence, a mark, a picture, a character that shows as nothing) asks for
// no send, whatever its words.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/amounts.h"

namespace qs::ai {

struct SendSentence {
  // The address as written; empty when the sentence names the owner's own
  // wallet ("내 지갑으로", "to my wallet").
  std::string address;
  Amount amount;
  // "RVN", or an asset's name as written.
  std::string unit;
};

// The message, folded (NFKC) and trimmed, as one send request of the form:
//   [vocative] { recipient | amount | name of the person paid | courtesy } verb [ recipient | amount ] [end mark]
//   [thanks]
// in Korean, and
//   [vocative] [could you | would you | I need you to] [please] send|transfer { amount | recipient } [now] [please]
//   [end mark] [thanks]
// in English; each part at most once, exactly one recipient and one
// amount, the amount a number in digits before its unit. Nothing when the
// message holds anything else, a format character or a line break of any
// kind, or a character that folding turns into a digit (fullwidth digits
// aside).
std::optional<SendSentence> read_send_sentence(std::string_view message);

// Compatibility forms folded (NFKC: fullwidth letters, digits and marks as
// their plain forms), white space trimmed. Hangul letters that stand alone
// ("ㅂ", "ㅠ", in either width) stay as typed: folding would compose
// "ㅂㅗㄴㅐ" into "보내", a word the owner never sees. Nothing when ICU
// cannot fold.
std::optional<std::string> fold_as_typed(std::string_view text);

// A number of the text as people type it: digits with or without grouping
// commas and a decimal part ("2,500", "4.5"), Korean units after digits
// ("5천", "1만2천") or the number in Korean words ("오천"); `begin` and
// `end` are its bytes. A number read from where a letter or digit stands
// right before it ("세트2") is none.
struct TypedNumber {
  size_t begin = 0, end = 0;
  Amount value;
};
std::vector<TypedNumber> typed_numbers(std::string_view text);

}  // namespace qs::ai
