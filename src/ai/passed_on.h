#pragma once
// Text passed on, known by how it came: the box where the owner writes to
// the assistant keeps which characters were pasted or dropped in, and
// sends the message as pieces, each typed or passed on. What the owner
// pasted (a customer's message, a post, a receipt) is never the owner
// asking, whatever its words: the rules read the request from the typed
// pieces alone. A piece passed on that is only an address, an amount or a
// name stands where the typed words put it ("이 주소로 5 RVN 보내 줘" and
// the address pasted).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"

namespace qs::ai {

struct MessagePiece {
  std::string text;
  bool passed_on = false;  // pasted or dropped in, not typed
};
const RecordForm<MessagePiece>& record_form(Tag<MessagePiece>);

// What a piece passed on holds, trimmed.
enum class PassedOnKind {
  address,  // an address as typed: R or r and 25 to 34 more letters or digits
  amount,   // a number, with a currency's sign before it or a unit after it, or a
            // telephone number's groups
  name,     // one to three words of letters and digits
  text,     // anything else
};
PassedOnKind passed_on_kind(std::string_view piece);

// The owner's message as it came. A message from a command or a route that
// sends no pieces was typed whole; pieces that do not make up the message
// count as passed on whole, as no one's typing.
struct OwnerMessage {
  std::string text;
  std::vector<MessagePiece> pieces;  // empty: typed whole
};
OwnerMessage owner_message(std::string_view text, const std::optional<std::vector<MessagePiece>>& pieces);

// Some piece of it was passed on (a blank one aside).
bool holds_passed_on(const OwnerMessage& message);

// What stands for a piece passed on where the rules read the owner's
// words: a mark no rule reads as a word (U+FFFC).
inline constexpr std::string_view kPassedOnMark = "\xEF\xBF\xBC";

// The message as typed, each piece passed on as one kPassedOnMark: what
// the word rules read.
std::string typed_words(const OwnerMessage& message);
// The message as typed, each piece passed on that is an address or an
// amount as written, a name as written where it is one of `names` (the
// names the proposal takes, in lower case), any other as one
// kPassedOnMark: where the rules find the values the typed words point at.
std::string words_with_values(const OwnerMessage& message, const std::vector<std::string>& names = {});

}  // namespace qs::ai
