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

QuestionReply failed(ErrorKind kind, std::string text) {
  QuestionReply out;
  out.failed = ai_failure_kind(kind);
  out.error = std::move(text);
  return out;
}
QuestionReply failed(Error e) { return failed(e.kind, std::move(e.message)); }

QuestionReply refused(ErrorKind kind, std::string_view text) {
  QuestionReply out;
  out.failed = kind;
  out.error = std::string(text);
  return out;
}

enum class Counting { per_question, per_attempt };

// Tries the providers in turn, counting one use before the first attempt
// or before each.
QuestionReply ask_in_turn(const AiUseSlot& slot, const std::vector<std::string>& providers, Counting counting,
                          const std::function<Result<std::string>(const std::string&)>& attempt) {
  if (providers.empty()) return failed(ErrorKind::Upstream, std::string(kNoProviderKeyText));
  const auto charge = [&] { return ai_usage_charge(slot); };
  if (counting == Counting::per_question)
    if (auto counted = charge(); !counted) return failed(std::move(counted).take_error());
  ProviderWalk walk =
      walk_providers(providers, counting == Counting::per_attempt ? std::function<Status()>(charge) : nullptr, attempt);
  if (!walk.answer) return failed(walk.failure_kind, std::move(walk.failure));
  QuestionReply out;
  out.answer = std::move(*walk.answer);
  out.left = ai_daily_remaining(slot);
  return out;
}

}  // namespace

ProviderWalk walk_providers(const std::vector<std::string>& providers, const std::function<Status()>& before,
                            const std::function<Result<std::string>(const std::string&)>& attempt) {
  ProviderWalk walk;
  std::string last_reason;
  for (const auto& provider : providers) {
    if (before)
      if (auto allowed = before(); !allowed) {
        walk.failure_kind = allowed.error_kind();
        walk.failure = std::move(allowed).take_error().message;
        return walk;
      }
    walk.tried.push_back(provider);
    auto reply = attempt(provider);
    if (reply) {
      walk.answer = std::move(*reply);
      walk.provider = provider;
      return walk;
    }
    last_reason = reply.message();
  }
  walk.failure = std::to_string(walk.tried.size()) + "곳 모두 실패했습니다. 마지막 이유: " + last_reason;
  return walk;
}

Result<std::string> ai_answer_task(std::string_view provider, std::string_view question, const Json& shop) {
  const std::string_view trimmed = trim_unicode_ws(question);
  if (trimmed.empty()) return fail(std::string(kQuestionEmptyText));
  if (provider != "custom") {
    auto key = load_provider_key(provider);
    if (!key) return std::move(key).take_error();
    if (key->empty()) return fail(std::string(kKeyEmptyText));
  }
  return ai_chat_once(provider, customer_system_text(), customer_user_text(shop, trimmed), false);
}

ErrorKind ai_failure_kind(ErrorKind kind) {
  return kind == ErrorKind::Busy || kind == ErrorKind::Unavailable ? kind : ErrorKind::Upstream;
}

QuestionReply customer_ask(AiUsageCounters& usage, std::string_view provider, const Json& shop,
                           std::string_view question, std::string_view client) {
  if (provider.empty()) return refused(ErrorKind::Unavailable, kAutoAnswerOffText);
  if (utf8_length(question) > kQuestionMaxChars) return refused(ErrorKind::BadInput, kQuestionTooLongText);
  auto slot = ai_usage_begin(usage, AiRole::customer, client);
  if (!slot) return failed(std::move(slot).take_error());
  return ask_in_turn(*slot, provider_order(provider, true), Counting::per_question,
                     [&](const std::string& id) { return ai_answer_task(id, question, shop); });
}

QuestionReply owner_ask(AiUsageCounters& usage, std::string_view provider, const Json& shop,
                        std::string_view question) {
  if (provider.empty()) return refused(ErrorKind::Unavailable, kOwnerAskOffText);
  if (utf8_length(question) > kQuestionMaxChars) return refused(ErrorKind::BadInput, kQuestionTooLongText);
  auto slot = ai_usage_begin(usage, AiRole::owner);
  if (!slot) return failed(std::move(slot).take_error());
  const Json data = Json{{"shop", shop}};
  if (trim_unicode_ws(question).empty()) return failed(ErrorKind::Upstream, std::string(kQuestionEmptyText));
  const std::vector<std::string> providers = provider_order(provider, false);
  const std::string system = owner_system_prompt(&data);
  return ask_in_turn(*slot, providers, Counting::per_attempt,
                     [&](const std::string& id) { return ai_chat_once(id, system, question, false); });
}

}  // namespace qs::ai
