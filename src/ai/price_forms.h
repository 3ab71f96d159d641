#pragma once
// A price as the owner writes it in the set-up chat: which number beside
// an item's name is its new price ("5500원으로", "가격 5500원", "5000원
// → 5500원"), which is a change made to the price now ("500원 올려",
// "10% 할인", "2배로"), and which is neither. A number no form marks as
// the price gives no price.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ai/typed_text.h"
#include "base/amounts.h"
#include "base/json_fwd.h"

namespace qs::ai {

// The words of a price's currency after its number ("5000원", "5
//레이븐") and its signs before it ("$5", "₩5000", "¥650").
struct Currency {
  Forms words, signs;
};
// The currency of a code as a shop's profile names it (upper case); a
// code the table lacks has no words.
Currency currency_named(std::string_view code);

// A word that raises or lowers a price stands in the lower-case text.
bool names_price_change(std::string_view lower);

// The price the owner gave the item named at [name_begin, name_end) of the
// lower-case text is `value`: the first price marked after its name in the
// name's own clause (or in a clause a price word opens right after), from
// one price to another the new one; else the text's only one, before the
// name. A price of several is none. `current` is the item's price now, for
// a change by an amount; an item not `existing` is a new one, which has no
// price to change.
bool price_for_item(const Json& value, std::string_view lower, const Currency& money, size_t name_begin,
                    size_t name_end, std::optional<Amount> current, bool existing);

// "5000원 말고 5500원으로": 말고 right after a price that a new one follows
// in its clause names the old price, as 아니고 does, and takes no request
// back; the lower-case text with such a 말고 read as 아니고.
std::string with_prices_corrected(std::string lower, const Currency& money);

}  // namespace qs::ai
