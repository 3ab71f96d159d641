#include "ai/request_words.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/passed_on.h"
#include "ai/typed_text.h"
#include "base/text.h"
#include "records/text_helpers.h"

namespace qs::ai {

namespace {

using WordList = std::vector<std::string_view>;

// Korean parts are matched inside the text, English ones as whole words.
// Cancelling is one word borrowed or not ("취소", "캔슬").
const WordList kTakenBackParts = {"하지 마", "하지마",   "지 마",   "지마",     "지 말",   "말고", "말아", "금지",
                                  "보내지",  "면 안 돼", "면 안돼", "면 안 되", "면 안되", "취소", "캔슬", "캔설"};
const WordList kTakenBackPhrases = {"don't",   "dont",   "do not",  "never", "no need",
                                    "needn't", "cancel", "can you", "how to"};
// Matched inside the text, English ones too: "can you" stops "Can you send…".
const WordList kRefusalWords = {"하지 마", "하지마",   "지 마",   "지마",     "지 말",   "보내지", "금지",
                                "말고",    "면 안 돼", "면 안돼", "면 안 되", "면 안되", "don't",  "do not",
                                "never",   "가능",     "어떻게",  "can you",  "how to"};
// Words that ask why, what or how: a question whatever else it holds.
const WordList kAskingParts = {"왜", "뭐", "무슨", "무엇", "어째서", "어떤", "어떻게", "가능"};
const WordList kAskingWords = {"why", "what", "what's", "how", "whether"};
// A question form anywhere in a sentence, or at the end of its last word.
const WordList kQuestionParts = {"인가", "일까", "나요", "는지", "is it", "does"};
const WordList kQuestionEndings = {"까",   "까요", "니",   "냐",   "는가", "은가", "던가", "되나",  "있나",
                                   "없나", "았나", "었나", "했나", "였나", "겠나", "어때", "어때요"};

// Words that hand on what someone else wrote or said.
const WordList kPassedOnParts = {"손님 메시지", "손님메시지",  "손님이 보낸", "손님이 적", "손님이 말",
                                 "손님 말",     "메시지가 왔", "메시지 왔",   "문자가 왔", "문자 왔",
                                 "라고 했",     "라고 하",     "라고 왔",     "라고 적",   "이라고",
                                 "달라고",      "달래",        "쪽지",        "준대",      "준다고",
                                 "달라는",      "라는데",      "던데",        "더라",      "다는데"};
const WordList kPassedOnPhrases = {"customer said", "message from", "they said", "he said",
                                   "she said",      "wrote",        "writes",    "says:"};
// A word of its own that names the speaker of what follows ("김사장 왈").
const WordList kSpeakerWords = {"왈", "曰"};
// A label before a colon frames what follows as passed-on text, whatever
// the label says ("OCR 결과:", "손님 DM:", "번역:", "Fwd:", "민지:"),
// unless it names a field of the owner's own forms: a price, the shop's or
// a menu item's name ("가격:", "라떼 가격:", "가게 이름:", "메뉴명:"),
// and no word before it names another's text or its writer ("손님 주소:").
const WordList kOwnFieldLabels = {"가격",   "값",   "판매가",  "재고",     "수량", "전화",     "전화번호",
                                  "연락처", "위치", "주소",    "소개",     "설명", "영업시간", "휴무",
                                  "휴무일", "배달", "포장",    "자산",     "메뉴", "price",    "stock",
                                  "phone",  "menu", "address", "location", "hours"};
constexpr std::string_view kPriceLabelEnd = "가격";
// The owner's own things whose name a label gives: "가게 이름", "메뉴명".
const WordList kOwnNameHeads = {"가게", "매장", "상호", "메뉴", "shop", "store", "menu"};
const WordList kNameLabelEnds = {"명", "이름", "name"};
// Words that name another's text or the one who wrote it.
const WordList kTextLabelEnds = {"제목",   "글",   "메모",   "내용",   "문자", "메시지", "쪽지",   "댓글",   "후기",
                                 "리뷰",   "공지", "알림",   "요청",   "사항", "본문",   "답장",   "메일",   "편지",
                                 "카톡",   "톡",   "채팅",   "문구",   "손님", "고객",   "구매자", "주문자", "작성자",
                                 "보낸이", "사람", "판매자", "상대방", "문의", "원문",   "번역",   "결과",   "dm"};
const WordList kAssistantLabels = {"타빅아", "타빅", "타빅님", "tavik"};
constexpr size_t kLabelWords = 4;

bool holds_part(std::string_view text, const WordList& parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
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

// Hangul letters that make no syllable ("ㅋㅋ", "ㅠㅠ"), in every form.
bool jamo(UChar32 c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xA960 && c <= 0xA97F) ||
         (c >= 0xD7B0 && c <= 0xD7FF) || (c >= 0xFFA0 && c <= 0xFFDC);
}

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
  std::string joined;          // the same with lone letters joined (`joined_lower`)
  std::vector<UChar32> chars;  // the owner's words
  std::vector<std::string> tokens, lower_tokens;
  std::vector<size_t> sentence;  // each token's sentence
};

// The owner's words in lower case, their lone Hangul letters joined as
// full folding joins them ("ㅎㅏㅈㅣ ㅁㅏ" reads "하지 마"): what takes a
// request back, asks or passes words on counts in either form.
std::string joined_lower(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || nfkc == nullptr) return to_lower_unicode(text);
  const icu::UnicodeString folded = nfkc->normalize(icu::UnicodeString::fromUTF8(text), status);
  if (U_FAILURE(status)) return to_lower_unicode(text);
  std::string out;
  folded.toUTF8String(out);
  return to_lower_unicode(without_hidden(out));
}

bool holds_part_joined(std::string_view lower, std::string_view joined, const WordList& parts) {
  return holds_part(lower, parts) || holds_part(joined, parts);
}

// The owner's words in tokens between white space, each sentence's
// closing marks ending its last token; a point between two digits ("2.5")
// closes none, and a line break closes one.
Reading read_owner_words(std::string_view message) {
  Reading r;
  const std::string text = owner_words(message);
  r.lower = to_lower_unicode(text);
  r.joined = joined_lower(text);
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
  return holds_part_joined(r.lower, r.joined, kTakenBackParts) || holds_phrase(r.lower, kTakenBackPhrases);
}

bool asks(const Reading& r) {
  if (holds_part_joined(r.lower, r.joined, kAskingParts) || holds_phrase(r.lower, kAskingWords) ||
      holds_part_joined(r.lower, r.joined, kQuestionParts))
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

// A colon as people type it, the ratio sign and the modifier letter too.
bool colon_mark(UChar32 c) { return c == ':' || c == 0x2236 || c == 0xA789 || c == 0x02F8; }

bool own_name_label(std::string_view word, std::string_view before) {
  for (std::string_view end : kNameLabelEnds) {
    if (word == end) return in_forms(before, kOwnNameHeads);
    if (word.ends_with(end) && in_forms(word.substr(0, word.size() - end.size()), kOwnNameHeads)) return true;
  }
  return false;
}

// The label names a field of the owner's own forms.
bool own_label(std::string_view label) {
  std::vector<std::string_view> words = split_unicode_ws(label);
  // "타빅: …" calls the assistant.
  if (!words.empty() && in_forms(word_part(words.front()), kAssistantLabels)) {
    words.erase(words.begin());
    if (words.empty()) return true;
  }
  if (words.empty() || words.size() > kLabelWords) return false;
  const std::string_view last = word_part(words.back());
  const std::string_view before = words.size() > 1 ? word_part(words[words.size() - 2]) : std::string_view();
  if (!own_name_label(last, before) && !in_forms(last, kOwnFieldLabels) && !last.ends_with(kPriceLabelEnd))
    return false;
  return std::none_of(words.begin(), words.end() - 1,
                      [](std::string_view w) { return ends_with_any(word_part(w), kTextLabelEnds); });
}

// A colon mark that closes no label: one inside a time or a ratio ("10:30"),
// an address's ("https://"), or a face's (":)", ":-(", ":D").
bool colon_of_no_label(const std::vector<UChar32>& cs, size_t at) {
  const auto is = [&](size_t i, std::string_view among) {
    return i < cs.size() && cs[i] < 0x80 && among.find(static_cast<char>(cs[i])) != std::string_view::npos;
  };
  if (at > 0 && u_isdigit(cs[at - 1]) && at + 1 < cs.size() && u_isdigit(cs[at + 1])) return true;
  if (is(at + 1, "/") && is(at + 2, "/")) return true;
  if (is(at + 1, ")(") || (is(at + 1, "-") && is(at + 2, ")("))) return true;
  return is(at + 1, "DPp") && !(at + 2 < cs.size() && u_isalnum(cs[at + 2]));
}

// Each label a colon closes, on any line: the text since the line's start
// or the last sentence's or clause's mark, in lower case, and where its
// colon stands; `seen` says whether to read on.
template <class Seen>
void each_label(const std::vector<UChar32>& cs, Seen seen) {
  std::string label;
  for (size_t i = 0; i < cs.size(); ++i) {
    const UChar32 c = cs[i];
    if (line_break(c) || sentence_end(c) || c == ',' || c == ';') {
      label.clear();
      continue;
    }
    if (!colon_mark(c) || colon_of_no_label(cs, i)) {
      append_scalar(label, c);
      continue;
    }
    if (!seen(to_lower_unicode(trim_unicode_ws(label)), i)) return;
    label.clear();
  }
}

// The frame of passed-on text, on any line: a label and a colon before
// the words ("손님 DM: …", "민지: 환불해 주세요", "아래 좀 봐 줘\n주문
// 메모: …") that names no field of the owner's own forms.
bool labelled_paste(const Reading& r) {
  bool framed = false;
  each_label(r.chars, [&](const std::string& label, size_t) { return !(framed = !own_label(label)); });
  return framed;
}

// A field of free text, whose label introduces that text only: what
// follows "가게 설명:", "상품 설명:" or "소개:" describes, and asks nothing.
const WordList kFreeTextLabelEnds = {"설명", "소개", "description", "about"};

bool quotes_someone(const Reading& r) {
  return holds_part_joined(r.lower, r.joined, kPassedOnParts) || holds_phrase(r.lower, kPassedOnPhrases) ||
         holds_quotation(r, true) || labelled_paste(r) ||
         std::any_of(r.lower_tokens.begin(), r.lower_tokens.end(),
                     [](const std::string& t) { return in_forms(word_part(t), kSpeakerWords); });
}

}  // namespace

std::string owner_words(std::string_view message) {
  const std::string visible = without_hidden(message);
  const std::optional<std::string> folded = fold_as_typed(visible);
  // Folding can make what shows as nothing (U+3164 becomes U+1160).
  return std::string(trim_unicode_ws(without_hidden(folded ? *folded : visible)));
}

bool holds_request_word(std::string_view lower, const std::vector<std::string_view>& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
    return ascii_word(w) ? holds_phrase(lower, w) : lower.find(w) != std::string_view::npos;
  });
}

std::string with_field_texts_apart(std::string_view message) {
  const std::vector<UChar32> cs = scalars(message);
  std::vector<size_t> texts;  // the colons that open a field's text
  each_label(cs, [&](const std::string& label, size_t at) {
    const std::vector<std::string_view> words = split_unicode_ws(label);
    if (!words.empty() && own_label(label) && ends_with_any(word_part(words.back()), kFreeTextLabelEnds))
      texts.push_back(at);
    return true;
  });
  std::string out;
  for (size_t i = 0, next = 0; i < cs.size(); ++i) {
    append_scalar(out, cs[i]);
    if (next == texts.size() || texts[next] != i) continue;
    // The field's text, to the end of its line.
    out += kPassedOnMark;
    while (i + 1 < cs.size() && !line_break(cs[i + 1])) ++i;
    while (next < texts.size() && texts[next] <= i) ++next;
  }
  return out;
}

bool message_refuses_proposals(std::string_view message) { return takes_back(read_owner_words(message)); }

bool holds_refusal_word(std::string_view message) {
  const std::string text = owner_words(message);
  return holds_part_joined(to_lower_unicode(text), joined_lower(text), kRefusalWords);
}

bool message_asks_question(std::string_view message) { return asks(read_owner_words(message)); }

bool message_quotes_someone(std::string_view message) { return quotes_someone(read_owner_words(message)); }

bool message_is_owners_request(std::string_view message) {
  return !message_refuses_proposals(message) && !message_asks_question(message) && !message_quotes_someone(message);
}

}  // namespace qs::ai
