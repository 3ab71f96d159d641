#include "ai/send_requests.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "crypto/base58.h"
#include "records/text_helpers.h"

namespace qs::ai {

namespace {

using WordList = std::vector<std::string_view>;

const WordList kProposalRefusalWords = {"하지 마", "하지마", "지 마", "지마", "지 말",  "보내지",  "금지",  "말고",
                                        "don't",   "do not", "never", "가능", "어떻게", "can you", "how to"};
const WordList kSendAskWords = {"보내", "송금", "send", "transfer"};
// Words that hand on what someone else wrote or said.
const WordList kPassedOnWords = {"손님 메시지",  "손님메시지", "손님이 보낸", "손님이 적", "손님이 말", "손님 말",
                                 "메시지가 왔",  "메시지 왔",  "문자가 왔",   "문자 왔",   "라고 했",   "라고 하",
                                 "라고 왔",      "라고 적",    "이라고",      "달라고",    "달래",      "customer said",
                                 "message from", "they said",  "he said",     "she said",  "wrote:",    "says:"};
const WordList kQuoteMarks = {"\"", "“", "”", "‘", "’", "「", "」", "『", "』", "＂", "＇", "«", "»"};
// Words that mean the owner's own address ("내 주소", "my wallet").
const WordList kSelfWords = {"내", "제", "my"};
const WordList kSelfPlaceWords = {"주소", "지갑", "address", "wallet"};
// Short words that may stand between an amount and what it belongs to.
const WordList kJoinWords = {"을", "를",   "에", "에게", "한테",   "께", "로", "으로", "만",
                             "씩", "만큼", "줘", "줘요", "주세요", "to", "of", "the",  "please"};

constexpr std::string_view kAddressAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

bool holds_word(std::string_view text, const WordList& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The address stands whole in the token: no letter or digit runs on at
// either end, so a prefix of a longer address is not it.
bool token_holds_address(std::string_view token, std::string_view address) {
  for (size_t at = token.find(address); at != std::string_view::npos; at = token.find(address, at + 1)) {
    const size_t end = at + address.size();
    if ((at == 0 || !ascii_alnum(token[at - 1])) && (end == token.size() || !ascii_alnum(token[end]))) return true;
  }
  return false;
}

// The token holds a run that reads like an address: "R" (or "r") and 25 to
// 34 more characters of the address alphabet.
bool token_holds_address_form(std::string_view token) {
  size_t i = 0;
  while (i < token.size()) {
    if (kAddressAlphabet.find(token[i]) == std::string_view::npos) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < token.size() && kAddressAlphabet.find(token[i]) != std::string_view::npos) ++i;
    const size_t length = i - start;
    if ((token[start] == 'R' || token[start] == 'r') && length >= 26 && length <= 35) return true;
  }
  return false;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

struct Mention {
  size_t at;  // the number's token; its unit follows
  Amount amount;
};

// Every amount written as a number token followed by a token that starts
// with the unit.
std::vector<Mention> amount_mentions(const std::vector<std::string_view>& tokens, std::string_view unit) {
  const std::string wanted = upper_ascii(unit);
  std::vector<Mention> out;
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (!upper_ascii(tokens[i + 1]).starts_with(wanted)) continue;
    if (auto amount = amount_from_text(tokens[i], AmountRounding::Exact)) out.push_back({i, *amount});
  }
  return out;
}

// How far a mention stands from the span [lo, hi]: 0 inside it (or on its
// ends), else one more than the words between that are not joining words.
size_t mention_distance(const std::vector<std::string_view>& lower, const Mention& m, size_t lo, size_t hi) {
  const size_t unit = m.at + 1;
  if (unit >= lo && m.at <= hi) return 0;
  const auto words_between = [&](size_t from, size_t to) {
    size_t n = 0;
    for (size_t i = from + 1; i < to; ++i)
      if (std::find(kJoinWords.begin(), kJoinWords.end(), lower[i]) == kJoinWords.end()) ++n;
    return n;
  };
  return 1 + (unit < lo ? words_between(unit, lo) : words_between(hi, m.at));
}

size_t gap(size_t a, size_t b) { return a > b ? a - b : b - a; }

// The token that names the owner's own address: "내 주소로", "내지갑", "my wallet".
std::optional<size_t> self_place_token(const std::vector<std::string_view>& lower) {
  for (size_t i = 0; i < lower.size(); ++i) {
    for (std::string_view self : kSelfWords) {
      const bool alone = lower[i] == self && i + 1 < lower.size();
      for (std::string_view place : kSelfPlaceWords) {
        if (alone && lower[i + 1].starts_with(place)) return i + 1;
        if (self != "my" && lower[i].starts_with(std::string(self) + std::string(place))) return i;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

bool message_refuses_proposals(std::string_view message) {
  return holds_word(to_lower_unicode(message), kProposalRefusalWords);
}

bool message_quotes_someone(std::string_view message) {
  if (holds_word(to_lower_unicode(message), kPassedOnWords)) return true;
  if (holds_word(message, kQuoteMarks)) return true;
  // An apostrophe between two letters is part of a word ("it's").
  for (size_t i = message.find('\''); i != std::string_view::npos; i = message.find('\'', i + 1))
    if (i == 0 || i + 1 == message.size() || !ascii_letter(message[i - 1]) || !ascii_letter(message[i + 1]))
      return true;
  return message.find('`') != std::string_view::npos;
}

bool whole_rvn_address(std::string_view text) {
  if (text.size() < 26 || text.size() > 35) return false;
  const auto payload = base58check_decode(text, 21);
  return payload && payload->size() == 21 && ((*payload)[0] == kMainP2pkhVersion || (*payload)[0] == kMainP2shVersion);
}

bool message_asks_send(std::string_view message, const SendAsk& ask) {
  if (!ask.amount.is_positive() || ask.unit.empty()) return false;
  if (message_refuses_proposals(message) || message_quotes_someone(message)) return false;
  if (!ask.address.empty() && !whole_rvn_address(ask.address)) return false;
  const std::string lowered = to_lower_unicode(message);
  const std::vector<std::string_view> tokens = split_unicode_ws(message);
  const std::vector<std::string_view> lower = split_unicode_ws(lowered);
  if (tokens.size() != lower.size()) return false;

  // Where the message names the recipient.
  std::vector<size_t> places;
  if (ask.address.empty()) {
    // A written address is the one meant, never the owner's own.
    if (std::any_of(tokens.begin(), tokens.end(), token_holds_address_form)) return false;
    if (auto self = self_place_token(lower)) places.push_back(*self);
  } else {
    for (size_t i = 0; i < tokens.size(); ++i)
      if (token_holds_address(tokens[i], ask.address)) places.push_back(i);
  }
  std::vector<size_t> sends;
  for (size_t i = 0; i < lower.size(); ++i)
    if (holds_word(lower[i], kSendAskWords)) sends.push_back(i);
  if (places.empty() || sends.empty()) return false;

  // The send word nearest the recipient, and the recipient nearest it.
  size_t place = places.front(), send = sends.front();
  for (size_t p : places)
    for (size_t s : sends)
      if (gap(p, s) < gap(place, send)) place = p, send = s;
  if (!ask.address.empty())
    for (size_t i = 0; i < tokens.size(); ++i)
      if (i != place && !token_holds_address(tokens[i], ask.address) && token_holds_address_form(tokens[i]) &&
          gap(i, send) <= gap(place, send))
        return false;

  // The amount beside them, and no other amount as near.
  const size_t lo = std::min(place, send), hi = std::max(place, send);
  const std::vector<Mention> mentions = amount_mentions(tokens, ask.unit);
  std::optional<size_t> nearest;
  for (const Mention& m : mentions) {
    const size_t d = mention_distance(lower, m, lo, hi);
    if (!nearest || d < *nearest) nearest = d;
  }
  if (!nearest || *nearest > 1) return false;
  return std::all_of(mentions.begin(), mentions.end(), [&](const Mention& m) {
    return mention_distance(lower, m, lo, hi) != *nearest || m.amount == ask.amount;
  });
}

}  // namespace qs::ai
