#include "ai/questions.h"

#include <functional>
#include <optional>
#include <vector>

#include "ai/ai_keys.h"
#include "ai/chat.h"
#include "ai/prompts.h"
#include "ai/provider_order.h"
#include "base/json.h"
#include "base/text.h"

namespace qs::ai {

namespace {

QuestionReply failed(std::string text) {
  QuestionReply out;
  out.status = ai_failure_status(text);
  out.error = std::move(text);
  return out;
}

QuestionReply refused(int status, std::string_view text) {
  QuestionReply out;
  out.status = status;
  out.error = std::string(text);
  return out;
}

// Tries the providers in turn, counting one use before each attempt.
QuestionReply ask_in_turn(const AiUseSlot& slot, const std::vector<std::string>& providers,
                          const std::function<Result<std::string>(const std::string&)>& attempt) {
  if (providers.empty()) return failed(std::string(kNoProviderKeyText));
  size_t tried = 0;
  std::string last_reason;
  for (const auto& provider : providers) {
    if (auto charged = ai_usage_charge(slot); !charged) return failed(charged.error());
    ++tried;
    auto reply = attempt(provider);
    if (reply) {
      QuestionReply out;
      out.answer = std::move(*reply);
      out.left = ai_daily_remaining(slot);
      return out;
    }
    last_reason = reply.error();
  }
  return failed(std::to_string(tried) + "곳 모두 실패했습니다. 마지막 이유: " + last_reason);
}

}  // namespace

int ai_failure_status(std::string_view text) {
  if (text.starts_with("[AI_LIMIT]")) return 429;
  if (text.starts_with("[AI_STORAGE]")) return 503;
  return 502;
}

QuestionReply customer_ask(AiUsageCounters& usage, std::string_view provider, const Json& shop,
                           std::string_view question) {
  if (provider.empty()) return refused(503, kAutoAnswerOffText);
  if (utf8_length(question) > kQuestionMaxChars) return refused(400, kQuestionTooLongText);
  auto slot = ai_usage_begin(usage, AiRole::customer);
  if (!slot) return failed(slot.error());
  const std::string system = customer_system_text();
  return ask_in_turn(*slot, provider_order(provider, true), [&](const std::string& id) -> Result<std::string> {
    const std::string_view trimmed = trim_unicode_ws(question);
    if (trimmed.empty()) return fail(std::string(kQuestionEmptyText));
    if (id != "custom") {
      auto key = load_provider_key(id);
      if (!key) return std::move(key).take_error();
      if (key->empty()) return fail(std::string(kKeyEmptyText));
    }
    return ai_chat_once(id, system, customer_user_text(shop, trimmed), false);
  });
}

QuestionReply owner_ask(AiUsageCounters& usage, std::string_view provider, const Json& shop,
                        std::string_view question) {
  if (provider.empty()) return refused(503, kOwnerAskOffText);
  if (utf8_length(question) > kQuestionMaxChars) return refused(400, kQuestionTooLongText);
  auto slot = ai_usage_begin(usage, AiRole::owner);
  if (!slot) return failed(slot.error());
  const Json data = Json{{"shop", shop}};
  if (trim_unicode_ws(question).empty()) return failed(std::string(kQuestionEmptyText));
  const std::vector<std::string> providers = provider_order(provider, false);
  const std::string system = owner_system_prompt(&data);
  return ask_in_turn(*slot, providers, [&](const std::string& id) { return ai_chat_once(id, system, question, false); });
}

}  // namespace qs::ai
