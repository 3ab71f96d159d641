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

// Korean parts are matched inside the text, English ones as whole words.
const WordList kTakenBackParts = {"하지 마", "하지마", "지 마",    "지마",    "지 말",    "말고",    "말아",
                                  "금지",    "보내지", "면 안 돼", "면 안돼", "면 안 되", "면 안되", "취소"};
const WordList kTakenBackPhrases = {"don't",   "dont",   "do not",  "never", "no need",
                                    "needn't", "cancel", "can you", "how to"};
// Words that ask why, what or how: a question whatever else it holds.
const WordList kAskingParts = {"왜", "뭐", "무슨", "무엇", "어째서", "어떤", "어떻게", "가능"};
const WordList kAskingWords = {"why", "what", "what's", "how", "whether"};
// A question form anywhere in a sentence, or at the end of its last word.
const WordList kQuestionParts = {"인가", "일까", "나요", "는지", "is it", "does"};
const WordList kQuestionEndings = {"까", "까요", "니", "냐", "는가", "되나", "있나", "없나", "았나", "었나", "했나"};
// A question that is a request all the same ("켜 줄래?").
const WordList kRequestParts = {"줘",    "줄래",   "주세요",    "주실래",   "주시겠",
                                "줄 수", "please", "could you", "would you"};

// Words that hand on what someone else wrote or said.
const WordList kPassedOnParts = {"손님 메시지", "손님메시지", "손님이 보낸", "손님이 적", "손님이 말", "손님 말",
                                 "메시지가 왔", "메시지 왔",  "문자가 왔",   "문자 왔",   "라고 했",   "라고 하",
                                 "라고 왔",     "라고 적",    "이라고",      "달라고",    "달래",      "쪽지",
                                 "준대",        "준다고",     "달라는",      "라는데",    "라던데",    "라더라",
                                 "다는데",      "다던데",     "손님:",       "손님 :"};
const WordList kPassedOnPhrases = {
    "customer said", "message from", "they said",  "he said",      "she said",   "wrote",
    "writes",        "says:",        "a customer", "the customer", "customer's", "customer"};
const WordList kQuoteMarks = {"\"", "“",  "”", "‘", "’",  "「", "」", "『", "』",
                              "＂", "＇", "«", "»", "《", "》", "〈", "〉"};

// What marks an address as the one paid, or as the one paid from.
const WordList kRecipientParticles = {"에", "에게", "한테", "로", "으로"};
const WordList kSourceParticles = {"에서", "한테서", "에게서", "로부터", "으로부터", "에서부터"};
// Words that mean the owner's own address ("내 주소", "my wallet").
const WordList kSelfWords = {"내", "제"};
// What an address is called beside it: "내 주소로", "to my wallet", "R… 주소로".
const WordList kPlaceWords = {"주소", "지갑"};
const WordList kPlaceWordsEn = {"address", "wallet"};

// The Korean send verbs and what may follow a verb that asks for the act
// ("보내 줘", "보내주세요", "송금해 줄래"): any other ending ("보내면",
// "보내는", "보내지", "송금해도") states or supposes a send, asks none.
constexpr std::string_view kSendVerb = "보내";
constexpr std::string_view kTransferNoun = "송금";
const WordList kRequestTails = {"줘",     "주세요", "줄래", "줄수", "주라", "주렴", "주십", "주시겠",
                                "주실래", "주실수", "요",   "라",   "봐",   "세요", "자",   "고"};
const WordList kTransferLeads = {"을", "를", "좀"};
const WordList kNegatingAdverbs = {"안", "못"};
const WordList kTransferAsks = {"하세요", "하라", "하자", "합시다"};
// Words that may stand before an English "send" that asks for it.
const WordList kEnglishLeadWords = {"please", "pls",  "plz",  "kindly", "now", "ok", "okay",  "so",   "then",
                                    "and",    "just", "also", "hey",    "hi",  "i",  "we",    "want", "to",
                                    "would",  "like", "i'd",  "could",  "you", "go", "ahead", "let's"};
const WordList kEnglishSendWords = {"send", "transfer"};
// Short words that may stand between an amount and what it belongs to.
const WordList kJoinWords = {"을", "를",   "에", "에게", "한테",   "께", "로", "으로", "만",
                             "씩", "만큼", "줘", "줘요", "주세요", "to", "of", "the",  "please"};

// ASCII only: a mark is stripped byte by byte.
constexpr std::string_view kTrailingMarks = ".,!?;:~)]}>\"'";

bool in_list(std::string_view word, const WordList& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool holds_part(std::string_view text, const WordList& parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool word_char(char c) { return ascii_alnum(c) || c == '\''; }

// An English word or phrase stands whole in the lower-case text.
bool holds_phrase(std::string_view text, std::string_view phrase) {
  for (size_t at = text.find(phrase); at != std::string_view::npos; at = text.find(phrase, at + 1)) {
    const size_t end = at + phrase.size();
    if ((at == 0 || !word_char(text[at - 1])) && (end == text.size() || !word_char(text[end]))) return true;
  }
  return false;
}

bool holds_phrase(std::string_view text, const WordList& phrases) {
  return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view p) { return holds_phrase(text, p); });
}

bool ascii_word(std::string_view word) { return !word.empty() && static_cast<unsigned char>(word[0]) < 0x80; }

std::string_view strip_trailing(std::string_view s) {
  while (!s.empty() && kTrailingMarks.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

// The first character is a Hangul syllable or letter (lead bytes of
// U+3000 to U+DFFF cover them).
bool starts_korean(std::string_view s) {
  return !s.empty() && static_cast<unsigned char>(s[0]) >= 0xE3 && static_cast<unsigned char>(s[0]) <= 0xED;
}

// The sentences of the lower-case text, each with its closing mark: a
// point between two digits ("2.5") closes none.
std::vector<std::string_view> sentences_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  const auto close = [&](size_t end) {
    if (end > start) out.push_back(trim_unicode_ws(text.substr(start, end - start)));
    start = end;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool decimal = c == '.' && i > 0 && i + 1 < text.size() && text[i - 1] >= '0' && text[i - 1] <= '9' &&
                         text[i + 1] >= '0' && text[i + 1] <= '9';
    if ((c == '.' && !decimal) || c == '?' || c == '!' || c == '\n') close(i + 1);
    for (std::string_view mark : {"？", "！", "。"})
      if (text.substr(i).starts_with(mark)) close(i + mark.size());
  }
  close(text.size());
  return out;
}

bool sentence_asks(std::string_view sentence) {
  const bool marked = sentence.ends_with("?") || sentence.ends_with("？");
  const std::vector<std::string_view> words = split_unicode_ws(sentence);
  const std::string_view last = words.empty() ? std::string_view() : strip_trailing(words.back());
  const bool question_form =
      holds_part(sentence, kQuestionParts) || std::any_of(kQuestionEndings.begin(), kQuestionEndings.end(),
                                                          [&](std::string_view e) { return last.ends_with(e); });
  return (marked || question_form) && !holds_part(sentence, kRequestParts);
}

// The address-like runs of the message: "R" (or "r") and 25 to 34 more
// letters or digits, standing whole in their token.
struct AddressMention {
  size_t token;
  std::string_view run;
  bool recipient = false;
  bool source = false;
};

// The particle right after a word: what its token holds after it, else the
// next token (particles are Korean: case is no matter).
std::string_view particle_after(const std::vector<std::string_view>& tokens, size_t i, std::string_view rest) {
  while (!rest.empty() && kTrailingMarks.find(rest.front()) != std::string_view::npos) rest.remove_prefix(1);
  rest = strip_trailing(rest);
  if (!rest.empty() || i + 1 >= tokens.size()) return rest;
  return strip_trailing(tokens[i + 1]);
}

std::string_view word_before(const std::vector<std::string_view>& lower, size_t i) {
  if (i == 0 || strip_trailing(lower[i - 1]) != lower[i - 1]) return {};
  return lower[i - 1];
}

std::vector<AddressMention> address_mentions(const std::vector<std::string_view>& tokens,
                                             const std::vector<std::string_view>& lower) {
  std::vector<AddressMention> out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view token = tokens[i];
    for (size_t at = 0; at < token.size();) {
      if (!ascii_alnum(token[at])) {
        ++at;
        continue;
      }
      size_t end = at;
      while (end < token.size() && ascii_alnum(token[end])) ++end;
      const std::string_view run = token.substr(at, end - at);
      if ((run[0] == 'R' || run[0] == 'r') && run.size() >= 26 && run.size() <= 35) {
        AddressMention m{i, run};
        std::string_view particle = particle_after(tokens, i, token.substr(end));
        // "R… 주소로", "to address R…": the place word before its particle.
        for (std::string_view place : kPlaceWords)
          if (particle.starts_with(place) && particle.size() > place.size()) particle.remove_prefix(place.size());
        std::string_view before = at == 0 ? word_before(lower, i) : std::string_view();
        if (in_list(before, kPlaceWordsEn)) before = word_before(lower, i - 1);
        m.source = in_list(particle, kSourceParticles) || before == "from";
        m.recipient = !m.source && (in_list(particle, kRecipientParticles) || before == "to");
        out.push_back(m);
      }
      at = end;
    }
  }
  return out;
}

// The tokens that name the owner's own address as the recipient: "내
// 지갑으로", "내주소로", "to my wallet".
std::vector<size_t> self_recipient_tokens(const std::vector<std::string_view>& lower) {
  std::vector<size_t> out;
  const auto place_then_particle = [&](size_t i, std::string_view text) {
    for (std::string_view place : kPlaceWords)
      if (text.starts_with(place) && in_list(particle_after(lower, i, text.substr(place.size())), kRecipientParticles))
        return true;
    return false;
  };
  for (size_t i = 0; i < lower.size(); ++i) {
    for (std::string_view self : kSelfWords) {
      if (lower[i] == self && i + 1 < lower.size() && place_then_particle(i + 1, lower[i + 1])) out.push_back(i + 1);
      if (lower[i].starts_with(self) && place_then_particle(i, lower[i].substr(self.size()))) out.push_back(i);
    }
    if (lower[i] == "my" && i + 1 < lower.size() && word_before(lower, i) == "to" &&
        in_list(strip_trailing(lower[i + 1]), kPlaceWordsEn))
      out.push_back(i + 1);
  }
  return out;
}

// What follows a Korean send verb asks for the act: nothing, a word of
// another script, or a request ending ("줘", "주세요", "줄래").
bool request_tail(std::string_view tail) {
  if (tail.empty() || !starts_korean(tail)) return true;
  return std::any_of(kRequestTails.begin(), kRequestTails.end(),
                     [&](std::string_view t) { return tail.starts_with(t); });
}

// The token's words from `rest` on and of the next two tokens, without
// the spaces between them or their marks.
std::string following_text(const std::vector<std::string_view>& lower, size_t i, std::string_view rest) {
  std::string out(strip_trailing(rest));
  for (size_t j = i + 1; j < lower.size() && j <= i + 2; ++j) out += strip_trailing(lower[j]);
  return out;
}

// "안 보내", "못 보내", "안보내": the verb said not to be done.
bool negated_verb(const std::vector<std::string_view>& lower, size_t i, size_t at) {
  const std::string_view before = at > 0 ? lower[i].substr(0, at) : i > 0 ? lower[i - 1] : std::string_view();
  return std::any_of(kNegatingAdverbs.begin(), kNegatingAdverbs.end(),
                     [&](std::string_view n) { return before == n || (at > 0 && before.ends_with(n)); });
}

bool korean_send_request(const std::vector<std::string_view>& lower, size_t i) {
  const std::string_view token = lower[i];
  if (size_t at = token.find(kSendVerb); at != std::string_view::npos)
    return !negated_verb(lower, i, at) && request_tail(following_text(lower, i, token.substr(at + kSendVerb.size())));
  const size_t at = token.find(kTransferNoun);
  if (at == std::string_view::npos) return false;
  std::string tail = following_text(lower, i, token.substr(at + kTransferNoun.size()));
  std::string_view rest = tail;
  for (std::string_view lead : kTransferLeads)
    if (rest.starts_with(lead)) rest.remove_prefix(lead.size());
  if (rest.empty() || !starts_korean(rest)) return true;
  if (std::any_of(kTransferAsks.begin(), kTransferAsks.end(), [&](std::string_view a) { return rest.starts_with(a); }))
    return true;
  return rest.starts_with("해") && request_tail(rest.substr(std::string_view("해").size()));
}

// "send" as an order: only lead words stand before it in its clause.
bool english_send_request(const std::vector<std::string_view>& lower, size_t i) {
  if (!in_list(strip_trailing(lower[i]), kEnglishSendWords)) return false;
  for (size_t j = i; j-- > 0;) {
    const std::string_view word = lower[j];
    if (word == "-" || word == "–" || word == "—" || strip_trailing(word) != word) break;
    if (!in_list(word, kEnglishLeadWords)) return false;
  }
  return true;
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

// The unit stands as the whole token, with at most a Korean particle or a
// mark after it: "RVN", "rvn을", "RVN.", never "RVNX" for "RVN".
bool unit_token(std::string_view token, std::string_view wanted) {
  const std::string upper = upper_ascii(token);
  if (!std::string_view(upper).starts_with(wanted)) return false;
  const std::string_view rest = strip_trailing(token.substr(wanted.size()));
  return rest.empty() || starts_korean(rest);
}

// Every amount written as a number token followed by its unit's token.
std::vector<Mention> amount_mentions(const std::vector<std::string_view>& tokens, std::string_view unit) {
  const std::string wanted = upper_ascii(unit);
  std::vector<Mention> out;
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (!unit_token(tokens[i + 1], wanted)) continue;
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

}  // namespace

bool holds_request_word(std::string_view lower, const std::vector<std::string_view>& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
    return ascii_word(w) ? holds_phrase(lower, w) : lower.find(w) != std::string_view::npos;
  });
}

bool message_refuses_proposals(std::string_view message) {
  const std::string lower = to_lower_unicode(message);
  return holds_part(lower, kTakenBackParts) || holds_phrase(lower, kTakenBackPhrases);
}

bool message_asks_question(std::string_view message) {
  const std::string lower = to_lower_unicode(message);
  if (holds_part(lower, kAskingParts) || holds_phrase(lower, kAskingWords)) return true;
  const std::vector<std::string_view> parts = sentences_of(lower);
  return std::any_of(parts.begin(), parts.end(), sentence_asks);
}

bool message_quotes_someone(std::string_view message) {
  const std::string lower = to_lower_unicode(message);
  if (holds_part(lower, kPassedOnParts) || holds_phrase(lower, kPassedOnPhrases)) return true;
  if (holds_part(message, kQuoteMarks)) return true;
  // An apostrophe between two letters is part of a word ("it's").
  for (size_t i = message.find('\''); i != std::string_view::npos; i = message.find('\'', i + 1))
    if (i == 0 || i + 1 == message.size() || !ascii_letter(message[i - 1]) || !ascii_letter(message[i + 1]))
      return true;
  return message.find('`') != std::string_view::npos;
}

bool message_is_owners_request(std::string_view message) {
  return !message_refuses_proposals(message) && !message_asks_question(message) && !message_quotes_someone(message);
}

bool whole_rvn_address(std::string_view text) {
  if (text.size() < 26 || text.size() > 35) return false;
  const auto payload = base58check_decode(text, 21);
  return payload && payload->size() == 21 && ((*payload)[0] == kMainP2pkhVersion || (*payload)[0] == kMainP2shVersion);
}

bool message_asks_send(std::string_view message, const SendAsk& ask) {
  if (!ask.amount.is_positive() || ask.unit.empty()) return false;
  if (!message_is_owners_request(message)) return false;
  if (!ask.address.empty() && !whole_rvn_address(ask.address)) return false;
  const std::string lowered = to_lower_unicode(message);
  const std::vector<std::string_view> tokens = split_unicode_ws(message);
  const std::vector<std::string_view> lower = split_unicode_ws(lowered);
  if (tokens.size() != lower.size()) return false;

  // The one recipient the message marks, and no address it pays from.
  const std::vector<AddressMention> addresses = address_mentions(tokens, lower);
  if (std::any_of(addresses.begin(), addresses.end(), [](const AddressMention& m) { return m.source; })) return false;
  std::vector<size_t> recipients;
  for (const AddressMention& m : addresses)
    if (m.recipient) recipients.push_back(m.token);
  const std::vector<size_t> self = self_recipient_tokens(lower);
  if (recipients.size() + self.size() != 1) return false;
  if (ask.address.empty()) {
    // A written address is the one meant, never the owner's own.
    if (!addresses.empty() || self.empty()) return false;
  } else {
    const auto named =
        std::find_if(addresses.begin(), addresses.end(), [](const AddressMention& m) { return m.recipient; });
    if (named == addresses.end() || named->run != ask.address) return false;
  }
  const size_t place = recipients.empty() ? self.front() : recipients.front();

  // The send word that asks for the act, nearest the recipient.
  std::optional<size_t> send;
  for (size_t i = 0; i < lower.size(); ++i) {
    const bool asks = in_list(strip_trailing(lower[i]), kEnglishSendWords) ? english_send_request(lower, i)
                                                                           : korean_send_request(lower, i);
    if (asks && (!send || gap(i, place) < gap(*send, place))) send = i;
  }
  if (!send) return false;

  // The amount beside them, and no other amount as near.
  const size_t lo = std::min(place, *send), hi = std::max(place, *send);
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
