#include "ai/send_sentence.h"

#include <string>
#include <vector>

#include "ai/payee_names.h"
#include "ai/request_frame.h"
#include "ai/typed_numbers.h"
#include "base/text.h"

namespace qs::ai {

// A namespace of its own: the module compiles its files together.
namespace send_form {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_alnum(char c) { return digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// -- The amount

// "RVN" in any case, or an asset's name in capitals and digits with the
// marks of its kind ("CAFE", "CAFE/LATTE", "CAFE#1", "MY_SHOP.X").
std::optional<std::string> read_unit(Cursor& c) {
  size_t end = c.at;
  const auto name_char = [](char ch) { return ascii_alnum(ch) || ch == '_' || ch == '.' || ch == '/' || ch == '#'; };
  while (end < c.text.size() && name_char(c.text[end])) ++end;
  while (end > c.at && c.text[end - 1] == '.') --end;  // the sentence's closing point
  const std::string name = c.text.substr(c.at, end - c.at);
  if (name.size() < 3) return std::nullopt;
  if (c.lower.compare(c.at, name.size(), "rvn") == 0 && name.size() == 3) {
    c.at = end;
    return std::string("RVN");
  }
  if (name.size() > 30 || (!(name[0] >= 'A' && name[0] <= 'Z') && !digit(name[0]))) return std::nullopt;
  for (const char ch : name)
    if (ch >= 'a' && ch <= 'z') return std::nullopt;
  c.at = end;
  return name;
}

struct AmountPart {
  Amount amount;
  std::string unit;
  SendSentence::Span at;
};

// After the unit: "을"/"를", glued or apart, or "만" ("only") glued.
void read_unit_particle(Cursor& c) {
  const size_t from = c.at;
  if (c.take(" 을") || c.take(" 를") || c.take("만")) {
    if (at_break(c)) return;
  }
  c.at = from;
}

// The amount as a number and then its unit, apart: "5 RVN", "2,500 RVN을",
// "2.5 rvn", "5 RVN만", "2 COFFEE"; an asset's count may follow its name
// ("CAFE 2개", "CAFE 토큰 3개"). The number is digits only: a unit word or
// a number in words ("5천", "오천", "만") is no amount, nor is a number
// glued to its unit ("5RVN") or RVN before its number ("RVN 5").
std::optional<AmountPart> read_amount(Cursor& c) {
  const size_t from = c.at;
  if (auto number = read_digits(c); number && c.space()) {
    if (auto unit = read_unit(c)) {
      read_unit_particle(c);
      if (at_break(c)) return AmountPart{*number, *unit, {from, c.at}};
    }
  }
  c.at = from;
  if (auto unit = read_unit(c); unit && *unit != "RVN" && c.space()) {
    const size_t before_word = c.at;
    if (!(c.take("토큰") && c.space())) c.at = before_word;
    if (auto number = read_digits(c)) {
      c.take(" 개");
      read_unit_particle(c);
      if (at_break(c)) return AmountPart{*number, *unit, {from, c.at}};
    }
  }
  c.at = from;
  return std::nullopt;
}

// -- The recipient

struct Recipient {
  std::string address;  // empty: the owner's own wallet, or the one pointed at
  bool marked = true;   // false: an address with no particle
  SendSentence::Span at = {};
  bool pointed = false;            // "이 주소로": the address stands apart from the sentence
  SendSentence::Span person = {};  // "to Minsu at R…"
};

// The particles that mark an address as the one paid, glued or apart.
const Forms kRecipientParticles = {"앞으로", "쪽으로", "에게", "한테", "으로", "로", "에"};
// The owner's own wallet: "내 지갑으로", "제 주소로".
const Forms kSelfWords = {"내", "제"};
const Forms kPlaceWords = {"지갑", "주소"};
const Forms kSelfParticles = {"으로", "로", "에"};
// An address given apart from the sentence, pointed at: "이 주소로", "여기로",
// "to this address".
const Forms kPointingWords = {"이 주소", "이 지갑", "여기"};
const Forms kPointingParticles = {"으로", "로", "에게", "한테", "에"};
const Forms kEnglishPointing = {"this address", "this wallet"};

// An address as typed: "R" (or "r") and 25 to 34 more letters or digits,
// standing whole.
std::optional<std::string> read_address(Cursor& c) {
  size_t end = c.at;
  while (end < c.text.size() && ascii_alnum(c.text[end])) ++end;
  const size_t n = end - c.at;
  if (n < 26 || n > 35 || (c.text[c.at] != 'R' && c.text[c.at] != 'r')) return std::nullopt;
  std::string address = c.text.substr(c.at, n);
  c.at = end;
  return address;
}

bool read_particle(Cursor& c, const Forms& particles) {
  const size_t from = c.at;
  for (std::string_view particle : particles) {
    c.space();
    if (c.take_word(particle)) return true;
    c.at = from;
  }
  return false;
}

std::optional<Recipient> read_korean_recipient(Cursor& c) {
  const size_t from = c.at;
  if (auto address = read_address(c)) {
    const size_t after = c.at;
    const size_t before_place = c.at;
    if (!c.take(" 주소")) c.at = before_place;
    if (read_particle(c, kRecipientParticles)) return Recipient{*address, true, {from, after}};
    c.at = after;
    if (at_break(c)) return Recipient{*address, false, {from, after}};
    c.at = from;
    return std::nullopt;
  }
  for (std::string_view pointing : kPointingWords) {
    if (c.take(pointing) && read_particle(c, kPointingParticles)) return Recipient{{}, true, {from, c.at}, true};
    c.at = from;
  }
  for (std::string_view self : kSelfWords) {
    if (!c.take(self)) continue;
    c.space();
    for (std::string_view place : kPlaceWords) {
      const size_t at = c.at;
      if (c.take(place) && read_particle(c, kSelfParticles)) return Recipient{{}, true};
      c.at = at;
    }
    c.at = from;
  }
  return std::nullopt;
}

// "to R…", "to address R…", "to my wallet", "to Minsu at R…".
std::optional<Recipient> read_english_recipient(Cursor& c) {
  const size_t from = c.at;
  if (auto address = read_address(c)) {
    if (at_break(c)) return Recipient{*address, false, {from, c.at}};
    c.at = from;
    return std::nullopt;
  }
  if (!(c.take("to") && c.space())) {
    c.at = from;
    return std::nullopt;
  }
  const size_t at = c.at;
  if (c.take("my") && c.space() && (c.take_word("wallet") || c.take_word("address"))) return Recipient{{}, true};
  c.at = at;
  for (std::string_view pointing : kEnglishPointing) {
    if (c.take_word(pointing)) return Recipient{{}, true, {at, c.at}, true};
    c.at = at;
  }
  if (!(c.take("address") && c.space())) c.at = at;
  const auto address_at = [&](size_t begin) -> std::optional<Recipient> {
    if (auto address = read_address(c); address && at_break(c)) return Recipient{*address, true, {begin, c.at}};
    return std::nullopt;
  };
  if (auto to = address_at(c.at)) return to;
  c.at = at;
  if (read_english_person(c)) {
    const size_t person_end = c.at;
    if (c.take_word("at") && c.space())
      if (auto to = address_at(c.at)) {
        to->person = {at, person_end};
        return to;
      }
  }
  c.at = from;
  return std::nullopt;
}

// -- The verb

const Forms kSendVerbs = {"보내", "쏴"};
// An English verb takes a Korean ending as the nouns do: "send 해 줘".
const Forms kSendNouns = {"송금", "이체", "전송", "입금", "send", "transfer"};

std::optional<Verb> read_korean_verb(Cursor& c) {
  const size_t from = c.at;
  for (std::string_view verb : kSendVerbs) {
    if (!c.take(verb)) continue;
    if (auto v = read_ending(c, verb_endings())) return v;
    c.at = from;
  }
  for (std::string_view noun : kSendNouns) {
    if (!c.take(noun)) continue;
    if (auto v = read_ending(c, noun_endings())) return v;
    if (c.space() && c.take_word("좀"))
      if (auto v = read_ending(c, noun_endings())) return v;
    c.at = from;
  }
  return std::nullopt;
}

// -- The two sentences

struct Parts {
  std::optional<Recipient> to;
  std::optional<AmountPart> amount;
  std::optional<SendSentence::Span> person;
  unsigned softeners = 0;  // the softeners read
};

std::optional<SendSentence> whole(const Parts& p) {
  if (!p.to || !p.amount) return std::nullopt;
  SendSentence sentence{p.to->address, p.amount->amount, p.amount->unit};
  sentence.address_at = p.to->at;
  sentence.amount_at = p.amount->at;
  sentence.person_at = p.person.value_or(p.to->person);
  sentence.pointed = p.to->pointed;
  return sentence;
}

// The amount and the recipient after the verb, each apart by spaces and
// at most once; an address without a particle is the last of them, or the
// first where `bare_leads` ("send R… 5 RVN").
void read_parts_after(Cursor& c, Parts& p, std::optional<Recipient> (*read_to)(Cursor&), bool space_first,
                      bool bare_leads) {
  for (bool first = true;; first = false) {
    const size_t before = c.at;
    if ((space_first || !first) && !c.space()) break;
    if (!p.amount)
      if (auto amount = read_amount(c)) {
        p.amount = std::move(amount);
        continue;
      }
    if (!p.to)
      if (auto to = read_to(c)) {
        const bool last = !to->marked && !(first && bare_leads);
        p.to = std::move(to);
        if (last) return;
        continue;
      }
    c.at = before;
    return;
  }
}

// [vocative] {recipient | amount | person | softener} verb [recipient | amount] [softener] [close]
// An address without a particle stands first or last.
std::optional<SendSentence> read_korean_sentence(Cursor c) {
  read_vocatives(c);
  Parts p;
  bool first = true;
  for (;; first = false) {
    c.space();
    if (!p.to)
      if (auto to = read_korean_recipient(c)) {
        if (!to->marked && !first) return std::nullopt;
        p.to = std::move(to);
        continue;
      }
    if (!p.amount)
      if (auto amount = read_amount(c)) {
        p.amount = std::move(amount);
        continue;
      }
    if (const size_t at = c.at; !p.person && read_person(c)) {
      p.person = SendSentence::Span{at, c.at};
      continue;
    }
    if (read_softener(c, p.softeners)) continue;
    break;
  }
  const std::optional<Verb> verb = read_korean_verb(c);
  if (!verb) return std::nullopt;
  read_parts_after(c, p, read_korean_recipient, true, false);
  // "보내 줘 제발", "보내 줘 빨리".
  if (const size_t at = c.at; !(c.space() && read_softener(c, p.softeners))) c.at = at;
  if (!read_end(c, verb->asks)) return std::nullopt;
  return whole(p);
}

// [vocative] [could you | would you | I need you to | I'd like to | …] [please]
// send|transfer {amount | recipient} [[,] now | asap] [[,] please] [close]
std::optional<SendSentence> read_english_sentence(Cursor c) {
  read_vocatives(c);
  const bool asks = read_english_lead(c);
  read_please(c);
  if (!((c.take_word("send") || c.take_word("transfer")) && c.space())) return std::nullopt;
  Parts p;
  read_parts_after(c, p, read_english_recipient, false, true);
  if (const size_t at = c.at; p.to && p.amount && read_english_beneficiary(c)) p.person = SendSentence::Span{at, c.at};
  read_english_tails(c);
  if (!read_end(c, asks)) return std::nullopt;
  return whole(p);
}

}  // namespace
}  // namespace send_form

std::optional<SendSentence> read_send_sentence(std::string_view message) {
  using namespace send_form;
  const std::string_view typed = trim_unicode_ws(message);
  if (typed.empty() || !shows_what_it_holds(typed) || folds_into_digit(typed)) return std::nullopt;
  std::optional<std::string> text = fold_as_typed(typed);
  if (!text || !shows_what_it_holds(*text)) return std::nullopt;
  const Cursor c = cursor_over(*text);
  std::optional<SendSentence> sentence = read_korean_sentence(c);
  if (!sentence) sentence = read_english_sentence(c);
  if (!sentence || !sentence->amount.is_positive()) return std::nullopt;
  return sentence;
}

}  // namespace qs::ai
