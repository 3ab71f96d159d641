#pragma once
// The frame of one request sentence, whatever it asks for: the words that
// may open it (calling the assistant, going on from before), soften or
// hurry it, the request forms of its verb, and how it may close (a mark, a
// face, thanks). A reader of a request reads its own parts between these
// and nothing else, so any text around the request leaves it unread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/typed_text.h"

namespace qs::ai {

// Calling the assistant or greeting it first ("타빅아~", "hey Tavik,",
// "안녕하세요", at most two); a word going on from before may stand first
// ("그럼 타빅아").
void read_vocatives(Cursor& c);
// The lower-case word goes on from what was said before ("근데", "그리고",
// "아 맞다"'s "맞다"): it may open any request.
bool going_on_word(std::string_view word);

// One word that softens or hurries the request ("좀", "제발", "지금"),
// each at most once: `used` marks those read.
bool read_softener(Cursor& c, unsigned& used);

// A request form after a verb's stem; `asks` where it is a question
// ("… 줄래", "… 주실 수 있나요"), after which "?" may close it.
struct Ending {
  std::string form;  // a space in it stands for spaces or none
  bool asks = false;
};
// After a verb's stem ("보내 줘", "보내세요"), and after a noun of the
// request ("송금해 줘", "송금 부탁해"), longest first.
const std::vector<Ending>& verb_endings();
const std::vector<Ending>& noun_endings();
struct Verb {
  bool asks = false;
};
std::optional<Verb> read_ending(Cursor& c, const std::vector<Ending>& endings);

// The close ("." "!" "~", "?" once and only after a form that asks, a
// face) or thanks after it ("고마워", ", thanks"), and then the end.
bool read_end(Cursor& c, bool asks);

// A verb joined to the next clause ("올리고", "해 주고", "바꾸고 나서",
// "내리면서"): what follows is another request. 고 after another stem
// ("재고", "아니고") joins nothing.
bool joins_clauses(std::string_view word);

// The clauses of a text: its sentences, split at their closing marks and
// line breaks, and in them what a joining verb ends, each trimmed; a piece
// passed on (kPassedOnMark) stands apart from them all.
std::vector<std::string_view> request_clauses(std::string_view text);

// The clause stands in a request's frame: every word of it a word (it opens
// with a letter or a digit; marks only glued to it), none a mark standing
// alone or opening one ("→", "-", ">", "ㄴ", "(민지)" first), but an aside
// in parentheses after its first word, the close and a face at its end.
bool clause_in_frame(std::string_view clause);

// The English lead before the verb ("could you", "I need to"): whether it
// asks; then "please" or its short forms. Each may be missing.
bool read_english_lead(Cursor& c);
void read_please(Cursor& c);
// After the request: [[,] now | asap] [[,] please].
void read_english_tails(Cursor& c);

}  // namespace qs::ai
