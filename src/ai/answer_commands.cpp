/*
 * Puts questions to AI providers and shapes the outcome for the interface. The one-provider call
 * goes straight to ai_answer_task. The any-provider and owner calls take a list from
 * provider_order and give walk_providers a callback that asks one provider, then turn the walk
 * into a record or its failure text. The debate asks the first two of its list in parallel and
 * keeps a failure inside its own side.
 */
#include "ai/answer_commands.h"

#include <future>

#include "ai/chat.h"
#include "ai/prompts.h"
#include "ai/provider_order.h"
#include "ai/questions.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "runtime/spawn_value.h"

namespace qs::ai {

const std::string_view kDebateRules =
    "You advise a shop owner, in Korean. Answer the question directly in 4~6 sentences.\n"
    "Give your actual recommendation, not a list of considerations. Say the strongest reason someone might "
    "disagree with you, in one sentence at the end.\n";

Result<std::string> ai_answer(std::string_view provider, std::string_view question, const Json& shop) {
  return ai_answer_task(provider, question, shop);
}

BOOST_DESCRIBE_STRUCT(AnyAnswer, (), (text, provider, tried))
const RecordForm<AnyAnswer>& record_form(Tag<AnyAnswer>) {
  // Built on the first call and shared by later ones; the language makes this initialization safe
  // between threads.
  static const RecordForm<AnyAnswer> form = described_form<AnyAnswer>("AnyAnswer");
  return form;
}

Result<AnyAnswer> ai_answer_any(std::string_view provider, std::string_view question, const Json& shop) {
  // true asks for the customer order; the owner's question and the debate pass false for the owner
  // order.
  const std::vector<std::string> providers = provider_order(provider, true);
  if (providers.empty()) return fail(std::string(kNoProviderKeyText));
  ProviderWalk walk =
      walk_providers(providers, {}, [&](const std::string& id) { return ai_answer_task(id, question, shop); });
  if (!walk.answer) return fail(std::move(walk.failure));
  return AnyAnswer{std::move(*walk.answer), std::move(walk.provider), std::move(walk.tried)};
}

BOOST_DESCRIBE_STRUCT(OwnerAnswer, (), (provider, text))
const RecordForm<OwnerAnswer>& record_form(Tag<OwnerAnswer>) {
  static const RecordForm<OwnerAnswer> form = described_form<OwnerAnswer>("OwnerAnswer");
  return form;
}

Result<OwnerAnswer> ai_ask_owner(std::string_view provider, std::string_view question, const Json* owner) {
  if (trim_unicode_ws(question).empty()) return fail(std::string(kQuestionEmptyText));
  const std::vector<std::string> providers = provider_order(provider, false);
  if (providers.empty()) return fail(std::string(kNoProviderKeyText));
  // Built once before the walk, so a provider tried later gets the same prompt as the first.
  const std::string system = owner_system_prompt(owner);
  ProviderWalk walk =
      walk_providers(providers, {}, [&](const std::string& id) { return ai_chat_once(id, system, question, false); });
  if (!walk.answer) return fail(std::move(walk.failure));
  return OwnerAnswer{std::move(walk.provider), std::move(*walk.answer)};
}

BOOST_DESCRIBE_STRUCT(DebateReply, (), (provider, text))
const RecordForm<DebateReply>& record_form(Tag<DebateReply>) {
  static const RecordForm<DebateReply> form = described_form<DebateReply>("DebateReply");
  return form;
}
BOOST_DESCRIBE_STRUCT(DebateFailure, (), (provider, error))
const RecordForm<DebateFailure>& record_form(Tag<DebateFailure>) {
  static const RecordForm<DebateFailure> form = described_form<DebateFailure>("DebateFailure");
  return form;
}
BOOST_DESCRIBE_STRUCT(DebateAnswer, (), (a, b))
const RecordForm<DebateAnswer>& record_form(Tag<DebateAnswer>) {
  static const RecordForm<DebateAnswer> form = described_form<DebateAnswer>("DebateAnswer");
  return form;
}

// A failed side carries no provider name, so only its place tells which one failed: if
// providers[1] fails, b holds "" and the error text while a is unaffected.
DebateSide debate_answer_json(std::string_view provider, const Result<std::string>& outcome) {
  if (outcome) return DebateReply{std::string(provider), *outcome};
  return DebateFailure{"", outcome.message()};
}

Result<DebateAnswer> ai_debate(std::string_view question) {
  if (trim_unicode_ws(question).empty()) return fail(std::string(kQuestionEmptyText));
  const std::vector<std::string> providers = provider_order("", false);
  // With one key the list has size 1 and the debate is refused before a request goes out.
  if (providers.size() < 2) return fail(std::string(kDebateNeedsTwoText));
  const std::string system = std::string(kDebateRules) + std::string(kAiBackground) + "\n" + std::string(kOwnerStance);
  const std::string user(question);
  // Both sides at once; neither waits for nor stops the other.
  auto side = [&](const std::string& provider) {
    // The task owns copies of the name and both prompts, so it does not lean on this function's
    // frame. The outcome becomes a DebateSide inside the task, so a provider's failure comes back
    // as a value.
    return rt_spawn_value(
        [provider, system, user] { return debate_answer_json(provider, ai_chat_once(provider, system, user, false)); });
  };
  auto a = side(providers[0]);
  auto b = side(providers[1]);
  // Both tasks are under way by now, so the waits overlap: sides of 20 and 30 seconds take about
  // 30 together, not 50.
  return DebateAnswer{a.get(), b.get()};
}

}  // namespace qs::ai
