#include "ai/request_frame.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "records/text_helpers.h"

namespace qs::ai {

// A namespace of its own: the module compiles its files together.
namespace frame_form {
namespace {

const Forms kAssistantNames = {"타빅아", "타빅님", "타빅씨", "타빅이", "타빅", "tavik"};
const Forms kGreetings = {"안녕하세요", "안녕", "hello", "hey", "hi"};
// Words that go on from what was said before: "아 그리고", "그럼", "근데",
// "일단", "아 맞다", "마지막으로".
const Forms kGoingOnWords = {"아 그리고", "아 참", "아 맞다", "그리고", "그러면", "그럼",       "그리구", "근데",
                             "그런데",    "일단",  "이제",    "맞다",   "참고로", "마지막으로", "끝으로"};

bool read_vocative(Cursor& c, const Forms& words) {
  const size_t from = c.at;
  for (std::string_view v : words) {
    if (!c.take(v)) continue;
    // "타빅아," "타빅:": a mark may close the call.
    while (!c.done() && std::string_view(",!~:").find(c.here()) != std::string_view::npos) ++c.at;
    if (c.space()) return true;
    c.at = from;
  }
  return false;
}

// Words that soften or hurry the request, each at most once: "좀",
// "제발", "빨리", "지금 바로". A time to come ("내일", "나중에") is a
// plan, not this request.
// "딱" makes the amount after it exact.
const Forms kSofteners = {"좀", "제발", "빨리", "지금", "바로", "얼른", "어서", "당장", "딱"};

// What follows 보내 or 쏴 in a request, longest first.
const std::vector<Ending>& helper_endings() {
  static const std::vector<Ending> endings = {{" 주실 수 있을까요", true},
                                              {" 주실 수 있나요", true},
                                              {" 주실 수 있어요", true},
                                              {" 줄 수 있을까요", true},
                                              {" 줄 수 있을까", true},
                                              {" 줄 수 있어요", true},
                                              {" 줄 수 있어", true},
                                              {" 줄 수 있나요", true},
                                              {" 주시겠어요", true},
                                              {" 주실래요", true},
                                              {" 줄래요", true},
                                              {" 줄래", true},
                                              {" 주십시오"},
                                              // Wishes: "보내 주면 좋겠어", "보내 줬으면 좋겠어요".
                                              {" 주면 좋겠습니다"},
                                              {" 주면 좋겠어요"},
                                              {" 주면 좋겠어"},
                                              {" 주면 좋겠다"},
                                              {" 줬으면 좋겠어요"},
                                              {" 줬으면 좋겠어"},
                                              {" 주면 고맙겠어"},
                                              {" 주세용"},
                                              {" 주세요"},
                                              // The casual spellings: "보내 쥬세요", "보내줘여".
                                              {" 쥬세요"},
                                              {" 쥬세용"},
                                              {" 쥬세여"},
                                              {" 주세여"},
                                              {" 주셈"},
                                              {" 쥬"},
                                              {" 주라"},
                                              {" 줘라"},
                                              {" 줘요"},
                                              {" 줘용"},
                                              {" 줘여"},
                                              {" 줘"},
                                              {" 조"},
                                              {" 놔 줘"},
                                              {" 놔"},
                                              {" 드려요"},
                                              {" 드려"}};
  return endings;
}

// The close: ".", "!", "~" (repeated or not); "?" only after a form that
// asks, and once; then the face that may end the message.
bool read_close(Cursor& c, bool asks) {
  c.space();
  if (c.here() == '?') {
    if (!asks) return false;
    ++c.at;
  } else {
    while (!c.done() && std::string_view(".!~").find(c.here()) != std::string_view::npos) ++c.at;
  }
  if (!c.done() && !face_ends(c.text, c.at)) return false;
  c.at = c.text.size();
  return true;
}

// Thanks or a word of courtesy after the request, apart from it by a space
// or a mark: "고마워", "감사합니다", "부탁할게", ", thanks", "お願い".
const Forms kClosingWords = {"고마워요",  "고마워",     "고맙습니다", "감사합니다",   "감사해요",   "감사해",
                             "감사",      "땡큐",       "수고하세요", "수고해요",     "수고해",     "부탁할게요",
                             "부탁할게",  "부탁합니다", "부탁해요",   "부탁해",       "부탁드려요", "부탁드립니다",
                             "thank you", "thanks",     "thx",        "お願いします", "お願い"};

const Forms kJoiningVerbEnds = {"리고", "하고", "주고", "두고", "놓고", "추고", "이고",
                                "빼고", "려고", "팔고", "받고", "꾸고", "나서", "면서"};

// What stands for a piece passed on (kPassedOnMark).
constexpr UChar32 kPassedOnScalar = 0xFFFC;

bool closing_mark(UChar32 c) { return c == '?' || c == '~' || u_hasBinaryProperty(c, UCHAR_S_TERM); }

bool line_break(UChar32 c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Hangul letters that make no syllable ("ㅋㅋ", "ㄴ").
bool lone_letter(UChar32 c) { return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F); }

UChar32 first_scalar(std::string_view word) {
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(word.data()), i, static_cast<int32_t>(word.size()), c);
  return c;
}

bool only_closing_marks(std::string_view word) {
  const auto* p = reinterpret_cast<const uint8_t*>(word.data());
  const auto n = static_cast<int32_t>(word.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0 || !closing_mark(c)) return false;
  }
  return true;
}

// The English leads: asking ones allow the closing "?".
struct Lead {
  std::string_view form;
  bool asks;
};
constexpr Lead kEnglishLeads[] = {{"could you", true},        {"would you", true},        {"i need you to", false},
                                  {"i'd like you to", false}, {"i’d like you to", false}, {"i'd like to", false},
                                  {"i’d like to", false},     {"i would like to", false}, {"i want you to", false},
                                  {"i want to", false},       {"i need to", false}};
const Forms kPleaseWords = {"please", "pls", "plz"};

bool take_please(Cursor& c) {
  for (std::string_view w : kPleaseWords)
    if (c.take_word(w)) return true;
  return false;
}

bool take_now(Cursor& c) {
  return c.take_word("right now") || c.take_word("right away") || c.take_word("now") || c.take_word("asap");
}

// A word after the request, a comma before it or not: ", please".
void read_tail(Cursor& c, bool (*take)(Cursor&)) {
  const size_t from = c.at;
  c.take(",");
  if (!(c.space() && take(c))) c.at = from;
}

}  // namespace
}  // namespace frame_form

void read_vocatives(Cursor& c) {
  using namespace frame_form;
  read_vocative(c, kGoingOnWords);
  for (int i = 0; i < 2; ++i)
    if (!read_vocative(c, kAssistantNames) && !read_vocative(c, kGreetings)) break;
}

bool going_on_word(std::string_view word) {
  using frame_form::kGoingOnWords;
  return !word.empty() && std::any_of(kGoingOnWords.begin(), kGoingOnWords.end(), [&](std::string_view w) {
    return w == word || (w.ends_with(word) && w[w.size() - word.size() - 1] == ' ');
  });
}

bool read_softener(Cursor& c, unsigned& used) {
  using frame_form::kSofteners;
  for (size_t i = 0; i < kSofteners.size(); ++i)
    if (!(used & (1u << i)) && c.take_word(kSofteners[i])) {
      used |= 1u << i;
      return true;
    }
  return false;
}

// The verbs' own request forms besides: "보내", "보내세요".
const std::vector<Ending>& verb_endings() {
  static const std::vector<Ending> endings = [] {
    std::vector<Ending> out = frame_form::helper_endings();
    for (std::string_view form : {"세요", "라", "삼", "자", ""}) out.push_back({std::string(form)});
    return out;
  }();
  return endings;
}

// What follows 송금 and its kin: "해", "해 줘", "해 줄래", "부탁해", "부탁드려요".
const std::vector<Ending>& noun_endings() {
  static const std::vector<Ending> endings = [] {
    std::vector<Ending> out;
    for (const Ending& e : frame_form::helper_endings()) out.push_back({" 해" + e.form, e.asks});
    for (std::string_view form :
         {" 부탁드립니다", " 부탁드려요", " 부탁합니다", " 부탁해요", " 부탁해", " 하세요", " 하자", " 해요", " 해"})
      out.push_back({std::string(form)});
    return out;
  }();
  return endings;
}

std::optional<Verb> read_ending(Cursor& c, const std::vector<Ending>& endings) {
  const size_t from = c.at;
  for (const Ending& e : endings) {
    if (c.take_word(e.form)) return Verb{e.asks};
    c.at = from;
  }
  return std::nullopt;
}

bool read_end(Cursor& c, bool asks) {
  using namespace frame_form;
  const size_t from = c.at;
  if (read_close(c, asks)) return true;
  c.at = from;
  c.space();
  if (c.here() == '?') {
    if (!asks) return false;
    ++c.at;
  } else {
    while (!c.done() && std::string_view(".!~,").find(c.here()) != std::string_view::npos) ++c.at;
  }
  c.space();
  if (c.at == from) return false;
  for (std::string_view word : kClosingWords) {
    const size_t at = c.at;
    if (c.take_word(word)) return read_close(c, false);
    c.at = at;
  }
  return false;
}

bool joins_clauses(std::string_view word) { return ends_with_any(word, frame_form::kJoiningVerbEnds); }

std::vector<std::string_view> request_clauses(std::string_view text) {
  std::vector<std::string_view> out;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  const auto digit_at = [&](int32_t at) {
    return at >= 0 && at < n && text[static_cast<size_t>(at)] >= '0' && text[static_cast<size_t>(at)] <= '9';
  };
  size_t from = 0;
  const auto close = [&](size_t to, size_t next) {
    const std::string_view clause = trim_unicode_ws(text.substr(from, to - from));
    if (!clause.empty()) out.push_back(clause);
    from = next;
  };
  for (int32_t i = 0; i < n;) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // A piece passed on stands apart from the clauses typed around it.
    if (frame_form::line_break(c) || c == frame_form::kPassedOnScalar) {
      close(static_cast<size_t>(at), static_cast<size_t>(i));
      continue;
    }
    // The marks stay with the clause they close; a point between digits
    // closes none ("2.5").
    if (frame_form::closing_mark(c) && !(c == '.' && digit_at(at - 1) && digit_at(i))) {
      while (i < n && frame_form::closing_mark(static_cast<unsigned char>(text[static_cast<size_t>(i)]))) ++i;
      close(static_cast<size_t>(i), static_cast<size_t>(i));
      continue;
    }
    if (u_isUWhiteSpace(c)) {
      const std::string_view before = text.substr(from, static_cast<size_t>(at) - from);
      const size_t space = before.find_last_of(' ');
      if (joins_clauses(space == std::string_view::npos ? before : before.substr(space + 1)))
        close(static_cast<size_t>(at), static_cast<size_t>(at));
    }
  }
  close(text.size(), text.size());
  return out;
}

bool clause_in_frame(std::string_view clause) {
  const std::vector<std::string_view> words = split_unicode_ws(clause);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    const UChar32 first = frame_form::first_scalar(word);
    if (first >= 0 && u_isalnum(first) && !frame_form::lone_letter(first)) continue;
    // The owner's aside after the first word: "노드 꺼 줘 (급해)".
    if (first == '(' && i > 0) continue;
    // The close, or a face, at the end of the clause.
    const auto at = static_cast<size_t>(word.data() - clause.data());
    if ((i + 1 == words.size() && frame_form::only_closing_marks(word)) || face_ends(clause, at)) continue;
    return false;
  }
  return true;
}

bool read_english_lead(Cursor& c) {
  using namespace frame_form;
  for (const Lead& lead : kEnglishLeads) {
    const size_t from = c.at;
    if (c.take_word(lead.form) && c.space()) return lead.asks;
    c.at = from;
  }
  return false;
}

void read_please(Cursor& c) {
  if (const size_t from = c.at; !(frame_form::take_please(c) && c.space())) c.at = from;
}

void read_english_tails(Cursor& c) {
  frame_form::read_tail(c, frame_form::take_now);
  frame_form::read_tail(c, frame_form::take_please);
}

}  // namespace qs::ai
