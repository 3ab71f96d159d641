#include "ai/answer_commands.h"

#include <future>

#include "ai/chat.h"
#include "ai/prompts.h"
#include "ai/provider_order.h"
#include "ai/questions.h"
#include "base/json.h"
#include "base/text.h"

namespace qs::ai {

const std::string_view kDebateRules =
    "You advise a shop owner, in Korean. Answer the question directly in 4~6 sentences.\n"
    "Give your actual recommendation, not a list of considerations. Say the strongest reason someone might "
    "disagree with you, in one sentence at the end.\n";

Result<std::string> ai_answer(std::string_view provider, std::string_view question, const Json& shop) {
  return ai_answer_task(provider, question, shop);
}

const RecordForm<AnyAnswer>& record_form(Tag<AnyAnswer>) {
  static const RecordForm<AnyAnswer> form{
      "AnyAnswer", {{"text", &AnyAnswer::text}, {"provider", &AnyAnswer::provider}, {"tried", &AnyAnswer::tried}}};
  return form;
}

Result<AnyAnswer> ai_answer_any(std::string_view provider, std::string_view question, const Json& shop) {
  const std::vector<std::string> providers = provider_order(provider, true);
  if (providers.empty()) return fail(std::string(kNoProviderKeyText));
  ProviderWalk walk =
      walk_providers(providers, {}, [&](const std::string& id) { return ai_answer_task(id, question, shop); });
  if (!walk.answer) return fail(std::move(walk.failure));
  return AnyAnswer{std::move(*walk.answer), std::move(walk.provider), std::move(walk.tried)};
}

const RecordForm<OwnerAnswer>& record_form(Tag<OwnerAnswer>) {
  static const RecordForm<OwnerAnswer> form{"OwnerAnswer",
                                            {{"provider", &OwnerAnswer::provider}, {"text", &OwnerAnswer::text}}};
  return form;
}

Result<OwnerAnswer> ai_ask_owner(std::string_view provider, std::string_view question, const Json* owner) {
  if (trim_unicode_ws(question).empty()) return fail(std::string(kQuestionEmptyText));
  const std::vector<std::string> providers = provider_order(provider, false);
  if (providers.empty()) return fail(std::string(kNoProviderKeyText));
  const std::string system = owner_system_prompt(owner);
  ProviderWalk walk =
      walk_providers(providers, {}, [&](const std::string& id) { return ai_chat_once(id, system, question, false); });
  if (!walk.answer) return fail(std::move(walk.failure));
  return OwnerAnswer{std::move(walk.provider), std::move(*walk.answer)};
}

const RecordForm<DebateReply>& record_form(Tag<DebateReply>) {
  static const RecordForm<DebateReply> form{"DebateReply",
                                            {{"provider", &DebateReply::provider}, {"text", &DebateReply::text}}};
  return form;
}
const RecordForm<DebateFailure>& record_form(Tag<DebateFailure>) {
  static const RecordForm<DebateFailure> form{
      "DebateFailure", {{"provider", &DebateFailure::provider}, {"error", &DebateFailure::error}}};
  return form;
}
const RecordForm<DebateAnswer>& record_form(Tag<DebateAnswer>) {
  static const RecordForm<DebateAnswer> form{"DebateAnswer", {{"a", &DebateAnswer::a}, {"b", &DebateAnswer::b}}};
  return form;
}

DebateSide debate_answer_json(std::string_view provider, const Result<std::string>& outcome) {
  if (outcome) return DebateReply{std::string(provider), *outcome};
  return DebateFailure{"", outcome.message()};
}

Result<DebateAnswer> ai_debate(std::string_view question) {
  if (trim_unicode_ws(question).empty()) return fail(std::string(kQuestionEmptyText));
  const std::vector<std::string> providers = provider_order("", false);
  if (providers.size() < 2) return fail(std::string(kDebateNeedsTwoText));
  const std::string system = std::string(kDebateRules) + std::string(kAiBackground) + "\n" + std::string(kOwnerStance);
  const std::string user(question);
  // Both sides at once; neither waits for nor stops the other.
  auto side = [&](const std::string& provider) {
    return std::async(std::launch::async, [provider, system, user] {
      return debate_answer_json(provider, ai_chat_once(provider, system, user, false));
    });
  };
  auto a = side(providers[0]);
  auto b = side(providers[1]);
  return DebateAnswer{a.get(), b.get()};
}

}  // namespace qs::ai
