#pragma once
// Whether the owner's own message asks, in so many words, for what a model
// proposes. The assistant's loop and the set-up chat both hold every
// proposal to this before it can fill a screen: the model's word, the
// conversation it was shown and the data it read count for nothing here,
// only what the owner typed this time. The word rules: what takes a
// request back, asks a question, or passes on another's words.
#include <string>
#include <string_view>
#include <vector>

namespace qs::ai {

// The message as every rule here reads it: compatibility forms folded
// (NFKC: fullwidth letters and marks as their plain forms), characters
// that show as nothing taken out (format characters such as U+200B, the
// Hangul fillers, ...), white space trimmed. Case is kept.
std::string owner_words(std::string_view message);

// The lower-case text holds one of the words: a Korean one anywhere, an
// English one (it starts with an ASCII character) as a whole word, so
// "add" is not found in "address".
bool holds_request_word(std::string_view lower, const std::vector<std::string_view>& words);

// The message takes back what it would ask ("하지 마", "말고", "하면 안
// 돼", "취소", "don't", "no need", "can you", ...), matched in its
// lower-case form.
bool message_refuses_proposals(std::string_view message);

// The words that stop every proposal of the assistant's tools and of the
// set-up chat's send, wherever they stand in the lower-case message ("지
// 마", "말고", "보내지", "면 안 돼", "can you", "how to", ...): a request
// that holds one is not made in so many words.
bool holds_refusal_word(std::string_view message);

// What the owner reads when a proposal did not stand.
inline constexpr std::string_view kOnlyAskedPreparedText =
    "이번에 직접 요청한 준비만 할 수 있어요. 주소와 금액은 직접 적어 주세요.";

// One of its sentences asks, whatever else it holds: it has a question
// mark (any character Unicode names one), ends in a question form ("할까",
// "되나요", "건가"), or the message asks why, what or how.
bool message_asks_question(std::string_view message);

// The message passes on someone else's words: quotation punctuation of any
// kind (Unicode's opening, closing and quotation classes, an apostrophe
// inside a word aside; parentheses are the owner's own asides), a
// customer's message pasted to ask about it ("손님 메시지", "쪽지",
// "라고 했", "하던데", "a customer wrote", ...), or on any line a label or
// a speaker's name before a colon ("OCR 결과:", "손님 DM:", "Fwd:",
// "민지:") that names no field of the owner's own forms ("가격:", "가게
// 이름:", "메뉴명:"); the colon of a time, an address or a face is none.
bool message_quotes_someone(std::string_view message);

// The message with the text a label of a free-text field introduces ("상품
// 설명: …", "가게 소개: …", to the end of its line) as one kPassedOnMark:
// a description is what the field holds, and asks for nothing.
std::string with_field_texts_apart(std::string_view message);

// The one rule every proposal of a change goes through first: the message
// is the owner's own request, neither a question, nor taken back, nor
// someone else's words passed on.
bool message_is_owners_request(std::string_view message);

}  // namespace qs::ai
