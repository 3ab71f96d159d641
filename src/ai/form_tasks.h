#pragma once
// Form tasks: the owner describes in plain words what a form should hold and
// one provider answers with the JSON that fills it (a shop registration, a
// menu, an asset, certificate phrases, or a turn of the set-up chat). The
// person always checks the result; a task saves, issues or sends nothing.
// Blocking: run it on the blocking pool.
#include <cstdint>
#include <string>
#include <string_view>

#include "ai/passed_on.h"
#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::ai {

inline constexpr std::string_view kUnknownTaskText = "알 수 없는 작업입니다.";
inline constexpr std::string_view kRosterPhotoNeedsImageText = "명단 사진은 사진 읽기로 넣어 주세요.";
inline constexpr std::string_view kFormInputEmptyText = "무엇을 만들지 적어 주세요.";
inline constexpr std::string_view kUnreadableAnswerText = "AI가 알아볼 수 없는 형식으로 답했습니다:\n\n";
inline constexpr std::uint32_t kFormTaskTokens = 1500;

// The system prompt of a task ("shop", "menu", "chat", "issue", "asset",
// "cert_phrases", "cert_roster_photo"); the chat's with the catalogue's
// action lines in place of its placeholder. Other names: kUnknownTaskText.
Result<std::string_view> ai_task_prompt(std::string_view task);
extern const std::string_view kRosterPhotoTaskPrompt;

// The text trimmed, without a leading fence ("```", then "json" when it
// follows) and the closing one; unchanged when the fence never closes.
std::string_view strip_code_fence(std::string_view text);

// Takes out the praising texts an answer must not carry: the top-level
// description_ko, description, description_en and reply; phrases keeps at
// most three trimmed plain texts; in each object of items, description and
// description_ko. Values that are no objects pass unchanged.
void drop_praise_texts(Json& value);

// One task with one provider: the answer as a JSON value of any shape, or a
// Korean failure, the key hidden in both.
Result<Json> ai_json_task(std::string_view provider, std::string_view task, std::string_view input);

// One turn of the set-up chat: the "chat" task with the owner's message,
// state and conversation, its actions held to the message
// (`drop_unasked_chat_actions`).
Result<Json> owner_chat_turn(std::string_view provider, const OwnerMessage& message, const Json& state,
                             const Json& history);

// The set-up chat's input: the background, the state (indented), the
// conversation (compact) and the owner's trimmed message under headings.
std::string owner_chat_input(std::string_view message, const Json& state, const Json& history);

}  // namespace qs::ai
