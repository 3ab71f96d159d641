#pragma once
// The one sentence by which the owner asks for a send: the whole message
// read as a closed form, part by part, and nothing else. A message that
// holds more than that one request (a clause before or after it, a second
// sentence, a mark, a picture, a character that shows as nothing) asks for
// no send, whatever its words.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/amounts.h"

namespace qs::ai {

struct SendSentence {
  // The address as written; empty when the sentence names the owner's own
  // wallet ("내 지갑으로", "to my wallet") or points at one given apart.
  std::string address;
  Amount amount;
  // "RVN", or an asset's name as written.
  std::string unit;
  // Where its parts stand, in bytes of the message folded and trimmed: the
  // recipient's address (or the words pointing at one), the amount with
  // its unit, the name of the person paid (empty where none is named).
  struct Span {
    size_t begin = 0, end = 0;
  };
  Span address_at, amount_at, person_at;
  // The recipient is an address the sentence points at ("이 주소로", "to
  // this address"), which stands apart from it.
  bool pointed = false;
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

}  // namespace qs::ai
