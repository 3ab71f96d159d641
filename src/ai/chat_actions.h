#pragma once
// Which of the set-up chat's proposed actions the owner's own message asks
// for: each action by the words it needs and the values it takes from
// the message (a send by its sentence, a price by its form, a menu item by
// its whole name, a telephone number whole).
#include <string_view>

#include "ai/passed_on.h"
#include "base/json_fwd.h"

namespace qs::ai {

// The set-up chat's actions that the owner's message does not bear out,
// taken out of the answer: every action that is no object or of a type the
// catalogue does not list, every change that `message` does not ask for as
// the owner's own request in its words (a send_prepare with the recipient
// and amount the owner wrote; the recipient may be the owner's own
// receiving address of the state, named as such; a number as one of the
// whole numbers written, a price as the one a currency or a price word
// marks after the item's name in the name's own clause, for "A에서 B로",
// "A 말고 B로" or "from A to B" the new one, for a change by an amount
// ("500원 올려", "by 500 won") the new price named after it or the item's
// price now with the change made, never the amount; a telephone number
// whole and the message's only one; a menu item changed or removed by its
// whole name as written, the menu's names matched longest first; the menu
// cleared only when the sentence names the menu itself and clearing it is
// the whole request; a refund by its own clause read whole), and every
// problem report the message does not complain of. An action proposed
// twice stays once. When anything was taken out, the reply that announced
// it gives way to kOnlyAskedPreparedText. The conversation before counts
// for nothing here. The owner's words are the typed pieces of `message`
// alone; a piece passed on counts only as the value the typed words point
// at (an address, an amount, a name the action takes).
void drop_unasked_chat_actions(Json& answer, const OwnerMessage& message, const Json& state);

}  // namespace qs::ai
