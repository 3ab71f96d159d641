/*
 * Sorts the owner's message into typed and pasted pieces and renders it for the rules that read
 * it. owner_message builds the message and checks that its pieces add up to the text. The two
 * renderings at the end share one joining routine, which copies typed pieces and puts a mark in
 * place of pasted ones. Which pasted pieces may show through depends on passed_on_kind, which
 * judges by form alone.
 */
#include "ai/passed_on.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "ai/typed_numbers.h"
#include "ai/typed_text.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "records/text_helpers.h"

namespace qs::ai {

// A namespace of its own: the module compiles its files together.
namespace passed_on_form {
namespace {

constexpr size_t kNameWords = 3;
// Both lengths count the leading R.
constexpr size_t kAddressShortest = 26, kAddressLongest = 35;
// What may stand with a number passed on as an amount: a currency's sign
// before it, its unit after it (RVN, an asset's name, a currency's word).
const Forms kAmountSigns = {"$", "₩", "¥", "€"};
// The longer "레이븐코인" has to stand before "레이븐": a unit that matches moves the cursor, and the loop
// in amount_form does not move it back.
const Forms kAmountUnits = {"원", "달러", "엔", "유로", "레이븐코인", "레이븐"};

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_alnum(char c) { return ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The length is tested first, so piece[0] is there to read. Only the form is looked at; no
// checksum is computed.
bool address_form(std::string_view piece) {
  return piece.size() >= kAddressShortest && piece.size() <= kAddressLongest && (piece[0] == 'R' || piece[0] == 'r') &&
         std::all_of(piece.begin(), piece.end(), ascii_alnum);
}

// A word of letters and digits only, with a letter in it; Hangul letters
// standing alone ("ㅋㅋ") are none.
bool name_word(std::string_view word) {
  // Broken UTF-8 makes U8_NEXT give a negative value, which refuses the word. Digits alone ("123")
  // and an empty word are refused too, for want of a letter.
  const auto* p = reinterpret_cast<const uint8_t*>(word.data());
  const auto n = static_cast<int32_t>(word.size());
  bool letter = false;
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0 || !u_isalnum(c) || (c >= 0x3130 && c <= 0x318F)) return false;
    letter = letter || u_isalpha(c);
  }
  return letter;
}

// A telephone number's groups of digits joined by marks or spaces.
bool number_form(std::string_view piece) {
  // "010-1234-5678" fits. The first and last characters have to be digits, so a leading "+" or "("
  // does not.
  return !piece.empty() && ascii_digit(piece.front()) && ascii_digit(piece.back()) &&
         std::all_of(piece.begin(), piece.end(), [](char c) {
           return ascii_digit(c) || std::string_view("-.() ").find(c) != std::string_view::npos;
         });
}

// Sign and unit are both optional. "5 RVN" is read as 5, the space is skipped, and "RVN" passes as
// an asset's name: at most 30 bytes of ASCII letters, digits and the four marks below.
bool amount_form(std::string_view piece) {
  for (std::string_view sign : kAmountSigns)
    if (piece.starts_with(sign)) {
      piece.remove_prefix(sign.size());
      break;
    }
  Cursor c = cursor_over(std::string(piece));
  if (!read_number(c)) return false;
  c.space();
  if (c.done()) return true;
  for (std::string_view unit : kAmountUnits)
    if (c.take(unit) && c.done()) return true;
  const std::string_view rest = std::string_view(c.text).substr(c.at);
  return rest.size() <= 30 && std::all_of(rest.begin(), rest.end(), [](char ch) {
           return ascii_alnum(ch) || ch == '_' || ch == '.' || ch == '/' || ch == '#';
         });
}

// Where `names` is none, every piece passed on is a mark.
std::string joined(const OwnerMessage& message, const std::vector<std::string>* names) {
  if (message.pieces.empty()) return message.text;
  std::string out;
  for (const MessagePiece& piece : message.pieces) {
    const PassedOnKind kind = passed_on_kind(piece.text);
    // Reads `names` without a null test, so it may be called only behind the `names &&` below. The
    // piece is trimmed and lowered to match names given in lower case.
    const auto named = [&] {
      const std::string name = to_lower_unicode(trim_unicode_ws(piece.text));
      return std::find(names->begin(), names->end(), name) != names->end();
    };
    // A blank pasted piece is copied as it is, so a pasted space leaves no mark; holds_passed_on
    // leaves such pieces out as well.
    if (!piece.passed_on || trim_unicode_ws(piece.text).empty())
      out += piece.text;
    else if (names &&
             (kind == PassedOnKind::address || kind == PassedOnKind::amount || (kind == PassedOnKind::name && named())))
      out += piece.text;
    else
      out += kPassedOnMark;
  }
  return out;
}

}  // namespace
}  // namespace passed_on_form

// described_form learns the members from this list, so a new field of MessagePiece has to be added
// here too.
BOOST_DESCRIBE_STRUCT(MessagePiece, (), (text, passed_on))
const RecordForm<MessagePiece>& record_form(Tag<MessagePiece>) {
  static const RecordForm<MessagePiece> form = described_form<MessagePiece>("MessagePiece");
  return form;
}

// The order matters, since the forms overlap: an address is also a single word of letters and
// digits, and so is "5RVN", so both are tested before the name. Splitting at white space hides
// line breaks, hence the separate test that makes "Kim\nLee" a text.
PassedOnKind passed_on_kind(std::string_view piece) {
  using namespace passed_on_form;
  const std::string_view trimmed = trim_unicode_ws(piece);
  if (address_form(trimmed)) return PassedOnKind::address;
  if (amount_form(trimmed) || number_form(trimmed)) return PassedOnKind::amount;
  const std::vector<std::string_view> words = split_unicode_ws(trimmed);
  if (!words.empty() && words.size() <= kNameWords && std::all_of(words.begin(), words.end(), name_word) &&
      trimmed.find_first_of("\n\r") == std::string_view::npos)
    return PassedOnKind::name;
  return PassedOnKind::text;
}

// The pieces have to join to the text byte for byte. For "pay Kim", "pay " and "Kim" are kept,
// while "pay" and "Kim" join to "payKim", and the whole message becomes one pasted piece. No
// pieces at all means typed whole.
OwnerMessage owner_message(std::string_view text, const std::optional<std::vector<MessagePiece>>& pieces) {
  OwnerMessage message{std::string(text), {}};
  if (!pieces || pieces->empty()) return message;
  std::string whole;
  for (const MessagePiece& piece : *pieces) whole += piece.text;
  if (whole == text)
    message.pieces = *pieces;
  else
    message.pieces = {{std::string(text), true}};
  return message;
}

bool holds_passed_on(const OwnerMessage& message) {
  return std::any_of(message.pieces.begin(), message.pieces.end(),
                     [](const MessagePiece& p) { return p.passed_on && !trim_unicode_ws(p.text).empty(); });
}

std::string typed_words(const OwnerMessage& message) { return passed_on_form::joined(message, nullptr); }

// An empty `names` is not the null that typed_words passes: addresses and amounts still show, and
// only names become marks.
std::string words_with_values(const OwnerMessage& message, const std::vector<std::string>& names) {
  return passed_on_form::joined(message, &names);
}

}  // namespace qs::ai
