#pragma once
// Whom a send request pays, by name, beside the address it pays to: "민수
// 한테", "거래처 김 사장님께", "to Minsu at R…", "for Ms. Lee". A word that
// names nobody (a verb form, a time, everyone, a word taking the request
// back) is no payee, and then no request.
#include "ai/typed_text.h"

namespace qs::ai {

// The person paid, named with the particle that marks them:
//   [possessive] [role] [surname] name
// ("민수한테", "이은지님께", "우리 엄마한테"); the cursor after it, else
// where it was.
bool read_person(Cursor& c);

// The person paid before their address ("to Minsu at R…"): a word or two
// of letters, each followed by a space, then "at".
bool read_english_person(Cursor& c);

// Whom the coins are for, after the recipient: "for Minsu", "for Mr. Kim".
bool read_english_beneficiary(Cursor& c);

}  // namespace qs::ai
