#pragma once
// One question to one AI provider, one answer back: the Anthropic Messages
// interface, Gemini's generateContent and OpenAI-compatible chat
// completions. No retry and no fallback: callers walk the provider order.
// Every text that leaves a call has the key hidden. Blocking: run it on the
// blocking pool.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"
#include "net/http_client.h"

namespace qs::ai {

inline constexpr std::uint32_t kReplyTokenLimit = 600;
inline constexpr std::string_view kKeyEmptyText = "API 키가 저장되어 있지 않습니다.";

// The reply text, or a Korean failure.
Result<std::string> ai_chat_once(std::string_view provider, std::string_view system, std::string_view user,
                                 bool limit_reply);

// The user turn as parts (a picture beside the text) in each interface's
// form, in place of the user text: Anthropic's content blocks, Gemini's
// parts, the OpenAI-compatible content array.
struct UserParts {
  const Json& anthropic;
  const Json& gemini;
  const Json& openai;
};

// What a call asks of the provider besides the prompts.
struct ChatShape {
  std::uint32_t anthropic_max_tokens = kReplyTokenLimit;
  // Gemini's maxOutputTokens and the OpenAI-compatible max_tokens.
  std::optional<std::uint32_t> reply_limit;
  // A JSON reply asked for: Gemini's responseMimeType (then nothing else in
  // its generationConfig), the OpenAI-compatible response_format.
  bool json_reply = false;
  const UserParts* parts = nullptr;
  // In place of the interface's usual limit.
  std::optional<std::chrono::milliseconds> timeout;
  // The Anthropic and Gemini reply text as sent, for a caller that hides the
  // key itself once the text is read (the OpenAI-compatible call hides it
  // anyway); failures are hidden either way.
  bool raw_reply = false;
};
// The key a call of `provider` starts with: "" for "custom" (its own comes
// with its configuration), else the stored one, possibly empty.
Result<std::string> provider_call_key(std::string_view provider);
struct ChatReply {
  std::string text;  // key hidden, unless the call asked for the raw reply
  std::string key;   // the key the texts are hidden against
};
// One request with `key` (which goes out even when empty).
Result<ChatReply> ai_chat_with_key(std::string_view provider, std::string key, std::string_view system,
                                   std::string_view user, const ChatShape& shape);

struct OpenAiChat {
  std::string base_url;
  std::string model;
  std::string key;  // may be empty: no authorization is sent
  std::string system;
  std::string user;
  std::optional<std::uint32_t> max_tokens;
  bool json_mode = false;
  // The user turn's content in place of `user` when set (text and image parts).
  const Json* user_content = nullptr;
};
Result<std::string> openai_compatible_chat(const OpenAiChat& chat, HttpRequest client);

// The text of a reply ("anthropic", "google" or OpenAI-compatible), or the
// failure text, with `key` hidden in either (in the text only when
// `hide_in_text`).
Result<std::string> read_chat_reply(const HttpResponse& response, std::string_view interface, std::string_view key,
                                    bool hide_in_text = true);

}  // namespace qs::ai
