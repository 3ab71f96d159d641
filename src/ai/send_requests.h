#pragma once
// Whether the owner's own message asks, in so many words, for a send that a
// model proposes. The assistant's loop and the set-up chat both hold a
// proposed send to this before it can fill the wallet's send screen: the
// model's word, the conversation it was shown and the data it read count
// for nothing here, only what the owner typed this time.
#include <string_view>

#include "base/amounts.h"

namespace qs::ai {

// The message holds a word that takes back every proposal ("하지 마",
// "말고", "can you", ...), matched in its lower-case form.
bool message_refuses_proposals(std::string_view message);

// The message passes on someone else's words: quotation marks, or a
// customer's message pasted to ask about it ("손님 메시지", "라고 했", ...).
bool message_quotes_someone(std::string_view message);

// A main-chain address (pay-to-key-hash or pay-to-script) whose checksum
// holds: a prefix or a mistyped copy is none.
bool whole_rvn_address(std::string_view text);

struct SendAsk {
  // Empty: the owner's own receiving address, which the message names as
  // such ("내 주소로", "내 지갑으로").
  std::string_view address;
  Amount amount;
  // "RVN", or the asset's name.
  std::string_view unit = "RVN";
};

// The message holds a send word, the whole address (the nearest address to
// that word), and the amount followed by its unit beside them, every other
// amount farther away; no refusal word and nothing quoted.
bool message_asks_send(std::string_view message, const SendAsk& ask);

}  // namespace qs::ai
