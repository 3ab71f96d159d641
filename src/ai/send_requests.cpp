#include "ai/send_requests.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "crypto/base58.h"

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
const WordList kQuestionEndings = {"까",   "까요", "니",   "냐",   "는가", "은가", "던가", "되나",  "있나",
                                   "없나", "았나", "었나", "했나", "였나", "겠나", "어때", "어때요"};

// Words that hand on what someone else wrote or said.
const WordList kPassedOnParts = {"손님 메시지", "손님메시지", "손님이 보낸", "손님이 적", "손님이 말", "손님 말",
                                 "메시지가 왔", "메시지 왔",  "문자가 왔",   "문자 왔",   "라고 했",   "라고 하",
                                 "라고 왔",     "라고 적",    "이라고",      "달라고",    "달래",      "쪽지",
                                 "준대",        "준다고",     "달라는",      "라는데",    "던데",      "더라",
                                 "다는데",      "손님:",      "손님 :"};
const WordList kPassedOnPhrases = {
    "customer said", "message from", "they said",  "he said",      "she said",   "wrote",
    "writes",        "says:",        "a customer", "the customer", "customer's", "customer"};
// A word of its own that names the speaker of what follows ("김사장 왈").
const WordList kSpeakerWords = {"왈", "曰"};

// What marks an address as the one paid, or as the one paid from; the 도
// forms ("한테도") mark it all the same.
const WordList kRecipientParticles = {"에",     "에게",   "한테", "께",     "로",     "으로",
                                      "에게로", "한테로", "에다", "에다가", "쪽으로", "에도",
                                      "에게도", "한테도", "께도", "로도",   "으로도", "에다도"};
const WordList kSourceParticles = {"에서",     "한테서", "에게서",   "로부터",   "으로부터",
                                   "에서부터", "에서도", "한테서도", "에게서도", "로부터도"};
// Particles that make an address something else than the recipient: a
// topic, a subject, a companion ("R… 는 옆 가게 주소야").
const WordList kOtherParticles = {"은",   "는",   "이",   "가",     "을",     "를",     "의",   "와",
                                  "과",   "랑",   "이랑", "하고",   "도",     "만",     "야",   "이야",
                                  "이다", "이고", "요",   "이요",   "처럼",   "같이",   "보다", "까지",
                                  "부터", "에는", "로는", "으로는", "에게는", "한테는", "나",   "이나"};
// Words that mean the owner's own address ("내 주소", "my wallet").
const WordList kSelfWords = {"내", "제"};
// What an address is called beside it: "내 주소로", "to my wallet", "R… 주소로".
const WordList kPlaceWords = {"주소", "지갑"};
const WordList kPlaceWordsEn = {"address", "wallet"};

// The send words. 보내 loses its last syllable in some forms (보냈, 보낸,
// 보낼, 보냄): those only speak of a send.
constexpr std::string_view kSendVerb = "보내";
const WordList kSendVerbForms = {"보냈", "보낸", "보낼", "보냄"};
const WordList kSendNouns = {"송금", "이체"};
// What follows 보내 in a request ("보내 줘", "보내주세요", "보내 줄래"),
// and 송금 or 이체 ("송금해 줘", "이체해주세요", "송금 좀 해 줘"), spaces
// aside. Any other ending ("보내면", "보내 줘야", "송금했던") states or
// supposes a send, or reports one, and asks none.
const WordList kVerbRequestEndings = {"",       "요",   "라",   "세요",   "십시오",     "자",       "봐",
                                      "봐요",   "줘",   "줘요", "줘라",   "주세요",     "주십시오", "줄래",
                                      "줄래요", "주라", "주렴", "주시오", "주시겠어요", "주실래요"};
const WordList kNounRequestEndings = {"",       "해",     "해요",     "해라",         "하세요",    "하십시오",
                                      "하라",   "하자",   "합시다",   "해봐",         "해봐요",    "해줘",
                                      "해줘요", "해줘라", "해주세요", "해주십시오",   "해줄래",    "해줄래요",
                                      "해주라", "해주렴", "해주시오", "해주시겠어요", "해주실래요"};
// "… 부탁해": the request asked as a favour, after the ending or in its place.
const WordList kFavourWords = {"부탁해", "부탁해요", "부탁합니다", "부탁드려요", "부탁드립니다", "부탁"};
constexpr std::string_view kPleaseWord = "좀";
const WordList kNounLeads = {"을", "를"};
const WordList kNegatingAdverbs = {"안", "못"};
// The helper verb of "보내 줘" in any form ("줘도", "주면", "줬어").
const WordList kHelperStarts = {"줘", "주", "줄", "줬", "준"};
// Words that may follow a Korean command in its sentence ("보내 줘 빨리").
const WordList kTrailingWords = {"좀",   "빨리",   "얼른",     "지금",     "바로",      "당장",
                                 "제발", "고마워", "고마워요", "감사해요", "감사합니다"};
// A word that ends in one of these closes a clause before the command:
// "보냈던", "1000 RVN 인데", "받았지만", "보낸다면".
const WordList kClauseEndings = {"던", "데", "지만", "니까", "는지", "다면", "다가", "더니"};
// Endings that make a following word a noun phrase: a new sentence run on
// without its mark ("… 보내 줘 R… 는 옆 가게 주소야").
const WordList kNounPhraseEnds = {"은", "는", "이", "가", "을", "를", "도", "에", "로", "의", "와", "과", "랑", "께"};
// The verbs that frame what came before as someone's words: "… 보내
// 주세요 하던데", "… 라는데", "… 그러던데".
const WordList kFramingStarts = {"하",   "했", "한",   "합", "해", "그러", "그랬", "그런", "이러", "이랬",
                                 "이런", "라", "이라", "래", "란", "랬",   "말하", "말했", "며"};

// Words that may stand before an English "send" that asks for it.
const WordList kEnglishLeadWords = {"please", "pls",  "plz",  "kindly", "now", "ok", "okay",  "so",   "then",
                                    "and",    "just", "also", "hey",    "hi",  "i",  "we",    "want", "to",
                                    "would",  "like", "i'd",  "could",  "you", "go", "ahead", "let's"};
const WordList kEnglishSendWords = {"send", "transfer"};
const WordList kEnglishSendForms = {"sent", "sending", "sends", "transferred", "transferring", "transfers"};
// Words that open another clause after an English command ("… to R…
// like I sent to R…").
const WordList kEnglishClauseWords = {"and", "but",     "as",    "like", "same", "which", "that",
                                      "who", "because", "since", "if",   "when", "than",  "or"};
// Short words that may stand between an amount and what it belongs to.
const WordList kJoinWords = {"을", "를",   "에", "에게", "한테",   "께", "로", "으로", "만",
                             "씩", "만큼", "줘", "줘요", "주세요", "to", "of", "the",  "please"};

bool in_list(std::string_view word, const WordList& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool holds_part(std::string_view text, const WordList& parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

bool starts_with_any(std::string_view text, const WordList& parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view w) { return text.starts_with(w); });
}

bool ends_with_any(std::string_view text, const WordList& parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view w) { return text.ends_with(w); });
}

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_letter(UChar32 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool english_word_char(char c) { return ascii_alnum(c) || c == '\''; }

// An English word or phrase stands whole in the lower-case text.
bool holds_phrase(std::string_view text, std::string_view phrase) {
  for (size_t at = text.find(phrase); at != std::string_view::npos; at = text.find(phrase, at + 1)) {
    const size_t end = at + phrase.size();
    if ((at == 0 || !english_word_char(text[at - 1])) && (end == text.size() || !english_word_char(text[end])))
      return true;
  }
  return false;
}

bool holds_phrase(std::string_view text, const WordList& phrases) {
  return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view p) { return holds_phrase(text, p); });
}

bool ascii_word(std::string_view word) { return !word.empty() && static_cast<unsigned char>(word[0]) < 0x80; }

// ---- Characters, by their Unicode properties

std::vector<UChar32> scalars(std::string_view s) {
  std::vector<UChar32> out;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    out.push_back(c < 0 ? 0xFFFD : c);
  }
  return out;
}

void append_scalar(std::string& out, UChar32 c) {
  uint8_t buf[U8_MAX_LENGTH];
  int32_t len = 0;
  UBool error = false;
  U8_APPEND(buf, len, U8_MAX_LENGTH, c, error);
  if (!error) out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
}

// Format characters (U+200B, U+2060, direction marks, ...) and the rest of
// what shows as nothing (the Hangul fillers, variation selectors, ...).
bool shows_nothing(UChar32 c) {
  return u_charType(c) == U_FORMAT_CHAR || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

std::string without_hidden(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const UChar32 c : scalars(s))
    if (!shows_nothing(c)) append_scalar(out, c);
  return out;
}

// The character's Unicode name holds the words: the marks Unicode names a
// quotation or question mark beyond the punctuation classes ("❝", "‽").
bool named(UChar32 c, std::string_view words) {
  char name[128];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_charName(c, U_UNICODE_CHAR_NAME, name, sizeof name, &status);
  return U_SUCCESS(status) && n > 0 && n < static_cast<int32_t>(sizeof name) &&
         std::string_view(name, static_cast<size_t>(n)).find(words) != std::string_view::npos;
}

bool question_mark(UChar32 c) {
  if (c < 0x80) return c == '?';
  return !u_isalnum(c) && (named(c, "QUESTION MARK") || named(c, "INTERROBANG"));
}

bool sentence_end(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_S_TERM) || question_mark(c); }

bool line_break(UChar32 c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Hangul letters that make no syllable ("ㅋㅋ", "ㅠㅠ"), in either form.
bool jamo(UChar32 c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xA960 && c <= 0xA97F) ||
         (c >= 0xD7B0 && c <= 0xD7FF);
}

bool hangul(UChar32 c) { return (c >= 0xAC00 && c <= 0xD7A3) || jamo(c); }

// A letter or digit that makes up a word: not a mark, a symbol or "ㅋㅋ".
bool word_char(UChar32 c) { return u_isalnum(c) && !jamo(c); }

// Quotation punctuation of any kind: the opening, closing and quote
// classes (Ps, Pe, Pi, Pf), the quotation marks Unicode lists (" ' and
// their kin), the ornaments it names so, and the backquote.
bool quotation_punctuation(UChar32 c) {
  if (c == '`') return true;
  switch (u_charType(c)) {
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION: return true;
    default: break;
  }
  if (u_hasBinaryProperty(c, UCHAR_QUOTATION_MARK)) return true;
  return c >= 0x80 && !u_isalnum(c) && named(c, "QUOTATION MARK");
}

bool colon(UChar32 c) {
  if (c < 0x80) return c == ':';
  return named(c, "COLON") && !named(c, "SEMICOLON");
}

UChar32 first_scalar(std::string_view s) {
  if (s.empty()) return -1;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(p, i, static_cast<int32_t>(s.size()), c);
  return c;
}

bool starts_hangul(std::string_view s) {
  const UChar32 c = first_scalar(s);
  return c >= 0 && hangul(c);
}

// The token without the marks, symbols and "ㅋㅋ" that close it.
std::string_view word_part(std::string_view token) {
  const auto* p = reinterpret_cast<const uint8_t*>(token.data());
  auto end = static_cast<int32_t>(token.size());
  while (end > 0) {
    int32_t at = end;
    UChar32 c;
    U8_PREV(p, 0, at, c);
    if (c >= 0 && word_char(c)) break;
    end = at;
  }
  return token.substr(0, static_cast<size_t>(end));
}

// ---- The message, read once

struct Reading {
  std::string lower;           // the owner's words in lower case
  std::vector<UChar32> chars;  // the owner's words
  std::vector<std::string> tokens, lower_tokens;
  std::vector<size_t> sentence;  // each token's sentence
};

// The owner's words in tokens between white space, each sentence's
// closing marks ending its last token; a point between two digits ("2.5")
// closes none, and a line break closes one.
Reading read_owner_words(std::string_view message) {
  Reading r;
  const std::string text = owner_words(message);
  r.lower = to_lower_unicode(text);
  r.chars = scalars(text);
  std::string token;
  size_t sentence = 0;
  bool words_in_sentence = false;
  const auto close_token = [&] {
    if (token.empty()) return;
    r.lower_tokens.push_back(to_lower_unicode(token));
    r.tokens.push_back(std::move(token));
    r.sentence.push_back(sentence);
    token.clear();
    words_in_sentence = true;
  };
  const auto close_sentence = [&] {
    close_token();
    if (words_in_sentence) ++sentence;
    words_in_sentence = false;
  };
  const std::vector<UChar32>& cs = r.chars;
  for (size_t i = 0; i < cs.size(); ++i) {
    const UChar32 c = cs[i];
    if (line_break(c)) {
      close_sentence();
      continue;
    }
    if (u_isUWhiteSpace(c)) {
      close_token();
      continue;
    }
    append_scalar(token, c);
    const bool decimal = c == '.' && i > 0 && i + 1 < cs.size() && u_isdigit(cs[i - 1]) && u_isdigit(cs[i + 1]);
    if (sentence_end(c) && !decimal && !(i + 1 < cs.size() && sentence_end(cs[i + 1]))) close_sentence();
  }
  close_token();
  return r;
}

bool same_sentence(const Reading& r, size_t a, size_t b) {
  return a < r.tokens.size() && b < r.tokens.size() && r.sentence[a] == r.sentence[b];
}

bool takes_back(const Reading& r) {
  return holds_part(r.lower, kTakenBackParts) || holds_phrase(r.lower, kTakenBackPhrases);
}

bool asks(const Reading& r) {
  if (holds_part(r.lower, kAskingParts) || holds_phrase(r.lower, kAskingWords) || holds_part(r.lower, kQuestionParts))
    return true;
  if (std::any_of(r.chars.begin(), r.chars.end(), question_mark)) return true;
  // The last word of each sentence, "ㅋㅋ" and marks aside.
  for (size_t i = 0; i < r.tokens.size(); ++i) {
    const std::string_view word = word_part(r.lower_tokens[i]);
    if (word.empty()) continue;
    size_t next = i + 1;
    while (same_sentence(r, i, next) && word_part(r.lower_tokens[next]).empty()) ++next;
    if (same_sentence(r, i, next)) continue;
    if (ends_with_any(word, kQuestionEndings)) return true;
  }
  return false;
}

// Quotation punctuation of any kind, an apostrophe between two letters
// ("it's") aside; parentheses too unless `asides` lets them stand.
bool holds_quotation(const Reading& r, bool asides) {
  const std::vector<UChar32>& cs = r.chars;
  for (size_t i = 0; i < cs.size(); ++i) {
    const UChar32 c = cs[i];
    if ((c == '\'' || c == 0x2019) && i > 0 && i + 1 < cs.size() && ascii_letter(cs[i - 1]) && ascii_letter(cs[i + 1]))
      continue;
    if (asides && (c == '(' || c == ')')) continue;
    if (quotation_punctuation(c)) return true;
  }
  return false;
}

bool quotes_someone(const Reading& r) {
  return holds_part(r.lower, kPassedOnParts) || holds_phrase(r.lower, kPassedOnPhrases) || holds_quotation(r, true) ||
         std::any_of(r.lower_tokens.begin(), r.lower_tokens.end(),
                     [](const std::string& t) { return in_list(word_part(t), kSpeakerWords); });
}

bool owners_request(const Reading& r) { return !takes_back(r) && !asks(r) && !quotes_someone(r); }

// A mark or sign that, opening a word, sets off what follows (">> …", "→
// …", "▶ …", "/ 김사장"): any symbol or punctuation but a sentence's end,
// a comma, an ellipsis, the marks of a face ("^^", "~") and a picture (an
// emoji shown as one).
bool sets_off(UChar32 c) {
  if (c < 0x80 ? std::string_view(",.!?'%^~").find(static_cast<char>(c)) != std::string_view::npos
               : sentence_end(c) || named(c, "COMMA") || named(c, "ELLIPSIS") ||
                     u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION))
    return false;
  switch (u_charType(c)) {
    case U_MATH_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
    case U_OTHER_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION: return true;
    default: return false;
  }
}

// Text the owner did not write as a command: a second line, a colon or a
// dash that introduces more words (a speaker, a pasted note, "메일 왔어 -
// …"), a bracket ("[단톡]") or a quotation mark, or a sign that sets off
// what follows. A colon between digits ("3:30") and a dash inside a word
// or number ("e-mail", "010-1234") join.
bool carries_pasted_text(const Reading& r) {
  if (holds_quotation(r, false)) return true;
  const std::vector<UChar32>& cs = r.chars;
  for (size_t i = 0; i < cs.size(); ++i) {
    const UChar32 c = cs[i];
    if (line_break(c)) return true;
    const bool more = std::any_of(cs.begin() + static_cast<std::ptrdiff_t>(i) + 1, cs.end(), word_char);
    const bool opens_word = i == 0 || u_isUWhiteSpace(cs[i - 1]);
    if (opens_word && more && sets_off(c)) return true;
    const bool is_colon = colon(c);
    if (!is_colon && u_charType(c) != U_DASH_PUNCTUATION) continue;
    const bool inside =
        i > 0 && i + 1 < cs.size() &&
        (is_colon ? u_isdigit(cs[i - 1]) && u_isdigit(cs[i + 1]) : u_isalnum(cs[i - 1]) && u_isalnum(cs[i + 1]));
    if (!inside && more) return true;
  }
  return false;
}

// ---- The send command

// A send word in a request form, and the clause it stands in.
struct SendCommand {
  size_t token = 0;
  size_t first = 0;  // the clause's first token
  size_t last = 0;   // and its last
};

// "안 보내", "못 보내", "안보내": the verb said not to be done.
bool negated_verb(const Reading& r, size_t i, size_t at) {
  const std::string_view token = r.lower_tokens[i];
  const std::string_view before =
      at > 0 ? token.substr(0, at)
             : (i > 0 && same_sentence(r, i - 1, i) ? std::string_view(r.lower_tokens[i - 1]) : "");
  return std::any_of(kNegatingAdverbs.begin(), kNegatingAdverbs.end(),
                     [&](std::string_view n) { return before == n || (at > 0 && before.ends_with(n)); });
}

bool request_ending(std::string_view ending, bool noun) {
  if (noun)
    for (std::string_view lead : kNounLeads)
      if (ending.starts_with(lead)) {
        ending.remove_prefix(lead.size());
        break;
      }
  if (ending.starts_with(kPleaseWord)) ending.remove_prefix(kPleaseWord.size());
  const WordList& endings = noun ? kNounRequestEndings : kVerbRequestEndings;
  if (in_list(ending, endings)) return true;
  for (std::string_view favour : kFavourWords) {
    if (!ending.ends_with(favour)) continue;
    std::string_view core = ending.substr(0, ending.size() - favour.size());
    if (core.ends_with(kPleaseWord)) core.remove_suffix(kPleaseWord.size());
    if (in_list(core, endings)) return true;
  }
  return false;
}

// A word that may follow a Korean command in its sentence: an amount, a
// unit, an address or an English word, a joining particle, "좀", "빨리",
// "부탁해", "고마워", "ㅋㅋ" and marks.
bool trails_command(std::string_view word) {
  if (word.empty() || ascii_word(word)) return true;
  if (in_list(word, kJoinWords) || in_list(word, kTrailingWords) || in_list(word, kFavourWords)) return true;
  for (std::string_view place : kPlaceWords)
    if (word.starts_with(place) && in_list(word.substr(place.size()), kRecipientParticles)) return true;
  return in_list(word, kSelfWords);
}

// The last token of the command's sentence that belongs to it, from the
// token where its request form ends: what may trail a command, then the
// sentence's end or a new sentence run on without its mark (a noun
// phrase). Nothing when a word frames it as someone's words ("… 보내
// 주세요 하던데") or goes on with it ("… 보내 줘야 돼").
std::optional<size_t> command_end(const Reading& r, size_t form_end) {
  size_t last = form_end;
  for (size_t k = form_end + 1; same_sentence(r, form_end, k); ++k) {
    const std::string_view word = word_part(r.lower_tokens[k]);
    if (trails_command(word)) {
      last = k;
      continue;
    }
    // "보내 줘도 돼", "보내 주면": the verb goes on in another form.
    const bool goes_on = starts_with_any(word, kHelperStarts) && !starts_with_any(word, kPlaceWords);
    if (!goes_on && !starts_with_any(word, kFramingStarts) && ends_with_any(word, kNounPhraseEnds)) return last;
    return std::nullopt;
  }
  return last;
}

// The tokens where the request form of the Korean send word at `from` in
// token i may end, longest first ("송금 좀 해 줘" before "송금").
std::vector<size_t> korean_form_ends(const Reading& r, size_t i, size_t from, bool noun) {
  std::vector<size_t> ends;
  std::string tail = r.lower_tokens[i].substr(from);
  for (size_t j = i;;) {
    const std::string_view word = word_part(tail);
    if (request_ending(word, noun)) ends.push_back(j);
    if (word.size() != tail.size() || !same_sentence(r, j, j + 1) || !starts_hangul(r.lower_tokens[j + 1])) break;
    tail += r.lower_tokens[++j];
  }
  std::reverse(ends.begin(), ends.end());
  return ends;
}

// Where the Korean send word of a token starts and ends, and whether it is
// a noun (송금, 이체); nothing when the token holds none.
struct SendWord {
  size_t at, end;
  bool noun;
};
std::optional<SendWord> korean_send_word(std::string_view token) {
  if (const size_t at = token.find(kSendVerb); at != std::string_view::npos)
    return SendWord{at, at + kSendVerb.size(), false};
  for (std::string_view noun : kSendNouns)
    if (const size_t at = token.find(noun); at != std::string_view::npos) return SendWord{at, at + noun.size(), true};
  return std::nullopt;
}

// Any form of a send word: a command's, or one that speaks of a send.
bool holds_send_word(const Reading& r, size_t i) {
  const std::string_view lower = r.lower_tokens[i];
  return korean_send_word(lower) || holds_part(lower, kSendVerbForms) || in_list(word_part(lower), kEnglishSendWords) ||
         in_list(word_part(lower), kEnglishSendForms);
}

// "send" as an order: only lead words stand before it in its sentence.
bool english_command(const Reading& r, size_t i) {
  for (size_t j = i; j-- > 0 && same_sentence(r, j, i);) {
    const std::string_view word = r.lower_tokens[j];
    if (word_part(word) != word) break;
    if (!in_list(word, kEnglishLeadWords)) return false;
  }
  return true;
}

// The one send command of the message: exactly one send word stands in a
// request form, it is the last predicate of its sentence, and its clause
// runs from the last word before it that closes a clause (another form of
// a send word, "…던", "…인데") to what trails it; in English from its
// sentence's start to the next clause.
std::optional<SendCommand> the_send_command(const Reading& r) {
  std::optional<SendCommand> found;
  size_t forms = 0;
  for (size_t i = 0; i < r.tokens.size(); ++i) {
    const std::string_view lower = r.lower_tokens[i];
    if (in_list(word_part(lower), kEnglishSendWords)) {
      if (!english_command(r, i)) continue;
      ++forms;
      SendCommand c{i, i, i};
      while (c.first > 0 && same_sentence(r, c.first - 1, i)) --c.first;
      for (size_t k = i + 1; same_sentence(r, i, k); ++k) {
        const std::string_view word = word_part(r.lower_tokens[k]);
        if (in_list(word, kEnglishClauseWords) || holds_send_word(r, k)) break;
        c.last = k;
        if (word != r.lower_tokens[k]) break;  // "…, " closes it
      }
      found = c;
      continue;
    }
    const auto word = korean_send_word(lower);
    if (!word || negated_verb(r, i, word->at)) continue;
    const std::vector<size_t> ends = korean_form_ends(r, i, word->end, word->noun);
    if (ends.empty()) continue;
    ++forms;
    for (const size_t end : ends) {
      const auto last = command_end(r, end);
      if (!last) continue;
      SendCommand c{i, i, *last};
      while (c.first > 0 && same_sentence(r, c.first - 1, i)) {
        const size_t b = c.first - 1;
        if (holds_send_word(r, b) || ends_with_any(word_part(r.lower_tokens[b]), kClauseEndings)) break;
        --c.first;
      }
      found = c;
      break;
    }
  }
  if (forms != 1) return std::nullopt;
  return found;
}

// ---- Addresses

enum class Mark { None, Recipient, Source, Other };

struct AddressMention {
  size_t token;
  std::string run;
  Mark mark = Mark::None;
};

// What a particle after an address makes of it ("R… 주소로" as "R… 로").
Mark particle_mark(std::string_view particle) {
  for (std::string_view place : kPlaceWords)
    if (particle.starts_with(place)) {
      particle.remove_prefix(place.size());
      break;
    }
  if (particle.empty()) return Mark::None;
  if (in_list(particle, kRecipientParticles)) return Mark::Recipient;
  if (in_list(particle, kSourceParticles)) return Mark::Source;
  return Mark::Other;
}

std::string_view word_before(const Reading& r, size_t i) {
  if (i == 0 || !same_sentence(r, i - 1, i) || word_part(r.lower_tokens[i - 1]) != r.lower_tokens[i - 1]) return {};
  return r.lower_tokens[i - 1];
}

// The address-like runs of the message: "R" (or "r") and 25 to 34 more
// letters or digits, standing whole in their token, each with what marks
// it: the particle right after it (in its token, else the next token when
// that is a particle), or "to" / "from" before it.
std::vector<AddressMention> address_mentions(const Reading& r) {
  std::vector<AddressMention> out;
  for (size_t i = 0; i < r.tokens.size(); ++i) {
    const std::string_view token = r.tokens[i];
    for (size_t at = 0; at < token.size();) {
      if (!ascii_alnum(token[at])) {
        ++at;
        continue;
      }
      size_t end = at;
      while (end < token.size() && ascii_alnum(token[end])) ++end;
      const std::string_view run = token.substr(at, end - at);
      if ((run[0] == 'R' || run[0] == 'r') && run.size() >= 26 && run.size() <= 35) {
        AddressMention m{i, std::string(run)};
        const std::string_view after = token.substr(end);
        const std::string lower_after = to_lower_unicode(word_part(after));
        if (!lower_after.empty()) {
          m.mark = starts_hangul(lower_after) ? particle_mark(lower_after) : Mark::Other;
        } else if (after.empty() && same_sentence(r, i, i + 1)) {
          const std::string_view next = word_part(r.lower_tokens[i + 1]);
          if (starts_hangul(next)) {
            const Mark mark = particle_mark(next);
            const bool particle = in_list(next, kOtherParticles) || starts_with_any(next, kPlaceWords);
            m.mark = mark == Mark::Other && !particle ? Mark::None : mark;
          }
        }
        if (at == 0) {
          std::string_view before = word_before(r, i);
          if (in_list(before, kPlaceWordsEn)) before = word_before(r, i - 1);
          if (before == "from") m.mark = Mark::Source;
          if (before == "to" && m.mark == Mark::None) m.mark = Mark::Recipient;
        }
        out.push_back(std::move(m));
      }
      at = end;
    }
  }
  return out;
}

// The tokens that name the owner's own address as the recipient: "내
// 지갑으로", "내주소로", "to my wallet".
std::vector<size_t> self_recipient_tokens(const Reading& r) {
  const std::vector<std::string>& lower = r.lower_tokens;
  std::vector<size_t> out;
  const auto place_then_particle = [&](std::string_view text) {
    text = word_part(text);
    for (std::string_view place : kPlaceWords)
      if (text.starts_with(place) && in_list(text.substr(place.size()), kRecipientParticles)) return true;
    return false;
  };
  for (size_t i = 0; i < lower.size(); ++i) {
    const std::string_view token = lower[i];
    for (std::string_view self : kSelfWords) {
      if (token == self && same_sentence(r, i, i + 1) && place_then_particle(lower[i + 1])) out.push_back(i + 1);
      if (token.starts_with(self) && place_then_particle(token.substr(self.size()))) out.push_back(i);
    }
    if (token == "my" && same_sentence(r, i, i + 1) && word_before(r, i) == "to" &&
        in_list(word_part(lower[i + 1]), kPlaceWordsEn))
      out.push_back(i + 1);
  }
  return out;
}

// ---- Amounts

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
  const std::string_view rest = word_part(token.substr(wanted.size()));
  return rest.empty() || starts_hangul(rest);
}

// Every amount written as a number token followed by its unit's token.
std::vector<Mention> amount_mentions(const Reading& r, std::string_view unit) {
  const std::string wanted = upper_ascii(unit);
  std::vector<Mention> out;
  for (size_t i = 0; i + 1 < r.tokens.size(); ++i) {
    if (!same_sentence(r, i, i + 1) || !unit_token(r.tokens[i + 1], wanted)) continue;
    if (auto amount = amount_from_text(r.tokens[i], AmountRounding::Exact)) out.push_back({i, *amount});
  }
  return out;
}

// How far a mention stands from the span [lo, hi]: 0 inside it (or on its
// ends), else one more than the words between that are not joining words.
size_t mention_distance(const Reading& r, const Mention& m, size_t lo, size_t hi) {
  const size_t unit = m.at + 1;
  if (unit >= lo && m.at <= hi) return 0;
  const auto words_between = [&](size_t from, size_t to) {
    size_t n = 0;
    for (size_t i = from + 1; i < to; ++i)
      if (!in_list(r.lower_tokens[i], kJoinWords)) ++n;
    return n;
  };
  return 1 + (unit < lo ? words_between(unit, lo) : words_between(hi, m.at));
}

}  // namespace

std::string owner_words(std::string_view message) {
  const std::string visible = without_hidden(message);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || nfkc == nullptr) return std::string(trim_unicode_ws(visible));
  const icu::UnicodeString folded = nfkc->normalize(icu::UnicodeString::fromUTF8(visible), status);
  if (U_FAILURE(status)) return std::string(trim_unicode_ws(visible));
  std::string out;
  folded.toUTF8String(out);
  // Folding can make what shows as nothing (U+3164 becomes U+1160).
  return std::string(trim_unicode_ws(without_hidden(out)));
}

bool holds_request_word(std::string_view lower, const std::vector<std::string_view>& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
    return ascii_word(w) ? holds_phrase(lower, w) : lower.find(w) != std::string_view::npos;
  });
}

bool message_refuses_proposals(std::string_view message) { return takes_back(read_owner_words(message)); }

bool message_asks_question(std::string_view message) { return asks(read_owner_words(message)); }

bool message_quotes_someone(std::string_view message) { return quotes_someone(read_owner_words(message)); }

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
  if (!ask.address.empty() && !whole_rvn_address(ask.address)) return false;
  const Reading r = read_owner_words(message);
  if (!owners_request(r) || carries_pasted_text(r)) return false;
  const std::optional<SendCommand> command = the_send_command(r);
  if (!command) return false;
  const auto in_clause = [&](size_t token) { return token >= command->first && token <= command->last; };

  // The one recipient marked in the command's clause, no address paid from.
  const std::vector<AddressMention> addresses = address_mentions(r);
  if (std::any_of(addresses.begin(), addresses.end(), [](const AddressMention& m) { return m.mark == Mark::Source; }))
    return false;
  const std::vector<size_t> self = self_recipient_tokens(r);
  std::vector<const AddressMention*> marked;
  for (const AddressMention& m : addresses)
    if (m.mark == Mark::Recipient && in_clause(m.token)) marked.push_back(&m);
  const size_t marked_self = static_cast<size_t>(std::count_if(self.begin(), self.end(), in_clause));
  const AddressMention* named = nullptr;
  size_t place = 0;
  if (marked.size() + marked_self == 1) {
    named = marked.empty() ? nullptr : marked.front();
    place = named ? named->token : *std::find_if(self.begin(), self.end(), in_clause);
  } else if (marked.empty() && marked_self == 0 && self.empty() && addresses.size() == 1 &&
             addresses.front().mark == Mark::None && in_clause(addresses.front().token)) {
    // The message's only address, with no particle at all.
    named = &addresses.front();
    place = named->token;
  } else {
    return false;
  }
  if (ask.address.empty()) {
    // A written address is the one meant, never the owner's own.
    if (named || !addresses.empty()) return false;
  } else if (!named || named->run != ask.address) {
    return false;
  }

  // The amount beside them in the clause, and no other amount as near.
  const size_t lo = std::min(place, command->token), hi = std::max(place, command->token);
  std::vector<Mention> mentions = amount_mentions(r, ask.unit);
  std::erase_if(mentions, [&](const Mention& m) { return !in_clause(m.at) || !in_clause(m.at + 1); });
  std::optional<size_t> nearest;
  for (const Mention& m : mentions) {
    const size_t d = mention_distance(r, m, lo, hi);
    if (!nearest || d < *nearest) nearest = d;
  }
  if (!nearest || *nearest > 1) return false;
  return std::all_of(mentions.begin(), mentions.end(), [&](const Mention& m) {
    return mention_distance(r, m, lo, hi) != *nearest || m.amount == ask.amount;
  });
}

}  // namespace qs::ai
