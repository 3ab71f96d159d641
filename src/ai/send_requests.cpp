#include "ai/send_requests.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ai/passed_on.h"
#include "ai/send_sentence.h"
#include "ai/typed_text.h"
#include "base/text.h"
#include "crypto/base58.h"

namespace qs::ai {

namespace {

// A piece passed on, where it stands in the text read.
struct PieceAt {
  size_t begin, end;
  PassedOnKind kind;
};

// The pieces folded as the owner sees them, joined and trimmed.
struct PiecesRead {
  std::string text;
  std::vector<PieceAt> passed_on;
};

// Each piece as the rules read it, or nothing where a piece passed on is
// more than an address, an amount or a name, or any piece holds what it
// does not show or what folding makes a digit of.
std::optional<PiecesRead> read_pieces(const std::vector<MessagePiece>& pieces) {
  PiecesRead out;
  for (const MessagePiece& piece : pieces) {
    std::string seen = piece.text;
    std::erase_if(seen, [](char c) { return c == '\n' || c == '\r'; });
    if (!shows_what_it_holds(seen) || folds_into_digit(piece.text)) return std::nullopt;
    const std::optional<std::string> folded = fold_keeping_ends(piece.text);
    if (!folded) return std::nullopt;
    const std::string_view content = trim_unicode_ws(*folded);
    if (piece.passed_on && !content.empty()) {
      const PassedOnKind kind = passed_on_kind(piece.text);
      if (kind == PassedOnKind::text) return std::nullopt;
      const size_t begin = out.text.size() + static_cast<size_t>(content.data() - folded->data());
      out.passed_on.push_back({begin, begin + content.size(), kind});
    }
    out.text += *folded;
  }
  const std::string_view trimmed = trim_unicode_ws(out.text);
  const size_t lead = static_cast<size_t>(trimmed.data() - out.text.data());
  out.text = std::string(trimmed);
  for (PieceAt& p : out.passed_on) p.begin -= lead, p.end -= lead;
  // Read whole again, the text must keep every place.
  if (fold_as_typed(out.text) != out.text) return std::nullopt;
  return out;
}

// Each piece passed on stands inside the part of its kind: an address in
// the recipient's, an amount in the amount's, a name in the payee's.
bool pieces_stand_in_parts(const SendSentence& s, const std::vector<PieceAt>& pieces, size_t shift) {
  return std::all_of(pieces.begin(), pieces.end(), [&](const PieceAt& p) {
    const SendSentence::Span span = p.kind == PassedOnKind::address  ? s.address_at
                                    : p.kind == PassedOnKind::amount ? s.amount_at
                                                                     : s.person_at;
    return span.end > span.begin && p.begin >= shift && span.begin <= p.begin - shift && p.end - shift <= span.end;
  });
}

// An address passed on that stands apart, first or last, from a sentence
// pointing at it ("R…\n이 주소로 5 RVN 보내 줘"): the sentence, the address,
// and the other pieces passed on, `shift` bytes on from the sentence.
struct AddressApart {
  std::string sentence, address;
  std::vector<PieceAt> pieces;
  size_t shift = 0;
};

std::optional<AddressApart> address_apart(const PiecesRead& read) {
  const auto addresses = std::count_if(read.passed_on.begin(), read.passed_on.end(),
                                       [](const PieceAt& p) { return p.kind == PassedOnKind::address; });
  if (addresses != 1) return std::nullopt;
  AddressApart out;
  for (const PieceAt& p : read.passed_on) {
    if (p.kind != PassedOnKind::address) continue;
    if (p.begin != 0 && p.end != read.text.size()) return std::nullopt;
    out.address = read.text.substr(p.begin, p.end - p.begin);
    const std::string_view rest =
        p.begin == 0 ? std::string_view(read.text).substr(p.end) : std::string_view(read.text).substr(0, p.begin);
    const std::string_view sentence = trim_unicode_ws(rest);
    out.sentence = std::string(sentence);
    out.shift = static_cast<size_t>(sentence.data() - read.text.data());
  }
  for (const PieceAt& p : read.passed_on)
    if (p.kind != PassedOnKind::address) out.pieces.push_back(p);
  return out;
}

}  // namespace

bool whole_rvn_address(std::string_view text) {
  if (text.size() < 26 || text.size() > 35) return false;
  const auto payload = base58check_decode(text, 21);
  return payload && payload->size() == 21 && ((*payload)[0] == kMainP2pkhVersion || (*payload)[0] == kMainP2shVersion);
}

bool message_asks_send(std::string_view message, const SendAsk& ask) {
  if (!ask.amount.is_positive() || ask.unit.empty()) return false;
  if (!ask.address.empty() && !whole_rvn_address(ask.address)) return false;
  if (holds_refusal_word(message) || message_quotes_someone(message)) return false;
  const std::optional<SendSentence> asked = read_send_sentence(message);
  return asked && !asked->pointed && asked->address == ask.address && asked->amount == ask.amount &&
         asked->unit == ask.unit;
}

bool message_asks_send(const OwnerMessage& message, const SendAsk& ask) {
  if (!holds_passed_on(message)) return message_asks_send(message.text, ask);
  if (!ask.amount.is_positive() || ask.unit.empty()) return false;
  if (!ask.address.empty() && !whole_rvn_address(ask.address)) return false;
  const std::string typed = typed_words(message);
  if (holds_refusal_word(typed) || message_quotes_someone(typed)) return false;
  const std::optional<PiecesRead> read = read_pieces(message.pieces);
  if (!read) return false;
  const auto matches = [&](const SendSentence& s, std::string_view address) {
    return s.address == address && s.amount == ask.amount && s.unit == ask.unit;
  };
  // The sentence whole, each piece passed on standing in its own part.
  if (const std::optional<SendSentence> asked = read_send_sentence(read->text))
    return !asked->pointed && pieces_stand_in_parts(*asked, read->passed_on, 0) && matches(*asked, ask.address);
  // An address passed on before or after the sentence that points at it.
  const std::optional<AddressApart> apart = address_apart(*read);
  if (!apart) return false;
  const std::optional<SendSentence> asked = read_send_sentence(apart->sentence);
  return asked && asked->pointed && pieces_stand_in_parts(*asked, apart->pieces, apart->shift) && matches(*asked, "") &&
         apart->address == ask.address;
}

}  // namespace qs::ai
