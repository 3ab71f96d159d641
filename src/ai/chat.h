#pragma once
// One question to one AI provider, one answer back: the Anthropic Messages
// interface, Gemini's generateContent and OpenAI-compatible chat
// completions. No retry and no fallback: callers walk the provider order.
// Every text that leaves a call has the key hidden. Blocking: run it on the
// blocking pool.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/http_client.h"

namespace qs::ai {

inline constexpr std::uint32_t kReplyTokenLimit = 600;
inline constexpr std::string_view kKeyEmptyText = "API 키가 저장되어 있지 않습니다.";

// The reply text, or a Korean failure.
Result<std::string> ai_chat_once(std::string_view provider, std::string_view system, std::string_view user,
                                 bool limit_reply);

struct OpenAiChat {
  std::string base_url;
  std::string model;
  std::string key;  // may be empty: no authorization is sent
  std::string system;
  std::string user;
  std::optional<std::uint32_t> max_tokens;
  bool json_mode = false;
};
Result<std::string> openai_compatible_chat(const OpenAiChat& chat, HttpRequest client);

// The text of a reply ("anthropic", "google" or OpenAI-compatible), or the
// failure text, with `key` hidden in either.
Result<std::string> read_chat_reply(const HttpResponse& response, std::string_view interface, std::string_view key);

}  // namespace qs::ai
