#pragma once
// Whether the owner's own message asks for this very send: the address,
// the amount and the unit in the one request sentence of a send, under the
// word rules of the owner's request (request_words.h).
#include <string_view>

#include "ai/passed_on.h"
#include "ai/request_words.h"
#include "base/amounts.h"

namespace qs::ai {

// A main-chain address (pay-to-key-hash or pay-to-script) whose checksum
// holds: a prefix or a mistyped copy is none.
bool whole_rvn_address(std::string_view text);

struct SendAsk {
  // Empty: the owner's own receiving address, which the message names as
  // such ("내 주소로", "내 지갑으로", "to my wallet").
  std::string_view address;
  Amount amount;
  // "RVN", or the asset's name.
  std::string_view unit = "RVN";
};

// The message holds no refusal word and passes on no one's text
// (`message_quotes_someone`, the rule the set-up chat's changes go by),
// and the whole of it is the one request sentence of a send
// (`read_send_sentence`) naming exactly this send: the address (or the
// owner's own wallet, for an empty one), the amount and the unit. Anything
// outside the sentence's form makes it no request.
bool message_asks_send(std::string_view message, const SendAsk& ask);
// The same of a message with pieces passed on: the word rules read the
// typed pieces alone (a piece passed on as no word), and each piece passed
// on is an address, an amount or a name standing in that part of the
// sentence; or the sentence points at an address passed on apart, before
// or after it ("이 주소로 5 RVN 보내 줘", "send 5 RVN to this address").
bool message_asks_send(const OwnerMessage& message, const SendAsk& ask);

}  // namespace qs::ai
