#include "ai/refund_sentence.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ai/payee_names.h"
#include "ai/request_frame.h"
#include "ai/typed_text.h"

namespace qs::ai {

// A namespace of its own: the module compiles its files together.
namespace refund_form {
namespace {

const Forms kRefundWords = {"환불", "refund"};
const Forms kOrderWords = {"주문", "order"};
const Forms kOrderParticles = {"을", "를", "은", "는", "이", "도", "의", ""};
// Words pointing at the order: "이 주문", "그 주문".
const Forms kPointing = {"이", "그"};
constexpr std::string_view kHandling = " 처리";

// An order as the shop names it: r and its number, 번 after it or not.
bool read_order_ref(Cursor& c) {
  const size_t from = c.at;
  if (c.here() != 'r') return false;
  ++c.at;
  size_t digits = 0;
  while (!c.done() && c.here() >= '0' && c.here() <= '9') ++c.at, ++digits;
  if (digits > 0) {
    c.take("번");
    if (at_break(c)) return true;
  }
  c.at = from;
  return false;
}

// 주문 with its particle, a word pointing at it before it or not.
bool read_order_word(Cursor& c) {
  const size_t from = c.at;
  for (std::string_view pointing : kPointing) {
    if (c.take(pointing) && c.space()) break;
    c.at = from;
  }
  for (std::string_view order : kOrderWords) {
    const size_t at = c.at;
    if (!c.take(order)) continue;
    for (std::string_view particle : kOrderParticles)
      if (c.take_word(particle)) return true;
    c.at = at;
  }
  c.at = from;
  return false;
}

bool read_korean_refund(Cursor c) {
  read_vocatives(c);
  bool person = false;
  unsigned softeners = 0;
  for (;;) {
    c.space();
    if (read_order_ref(c) || read_order_word(c)) continue;
    if (!person && read_person(c)) {
      person = true;
      continue;
    }
    if (read_softener(c, softeners)) continue;
    break;
  }
  if (!c.take("환불")) return false;
  c.take(kHandling);
  const size_t before = c.at;
  std::optional<Verb> verb = read_ending(c, noun_endings());
  if (!verb) c.at = before;
  if (const size_t at = c.at; !(c.space() && read_softener(c, softeners))) c.at = at;
  return read_end(c, verb && verb->asks);
}

bool read_english_refund(Cursor c) {
  read_vocatives(c);
  const bool asks = read_english_lead(c);
  read_please(c);
  if (!(c.take_word("refund") && c.space())) return false;
  const size_t from = c.at;
  if (!(c.take_word("order") && c.space())) c.at = from;
  if (!read_order_ref(c)) return false;
  read_english_tails(c);
  return read_end(c, asks);
}

}  // namespace
}  // namespace refund_form

bool message_asks_refund(std::string_view lower) {
  bool asked = false;
  for (const std::string_view clause : request_clauses(lower)) {
    if (std::none_of(refund_form::kRefundWords.begin(), refund_form::kRefundWords.end(),
                     [&](std::string_view w) { return clause.find(w) != std::string_view::npos; }))
      continue;
    const Cursor c = cursor_over(std::string(clause));
    if (!refund_form::read_korean_refund(c) && !refund_form::read_english_refund(c)) return false;
    asked = true;
  }
  return asked;
}

}  // namespace qs::ai
