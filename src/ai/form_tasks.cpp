#include "ai/form_tasks.h"

#include "ai/capabilities.h"
#include "ai/chat.h"
#include "ai/prompts.h"
#include "ai/provider_texts.h"
#include "ai/redaction.h"
#include "ai/send_requests.h"
#include "base/json.h"
#include "base/text.h"

namespace qs::ai {

namespace {

bool praising_text(const Json& value) {
  return value.is_string() && has_marketing_word(value.get_ref<const std::string&>());
}

void drop_praising_members(Json& object, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names)
    if (auto it = object.find(name); it != object.end() && praising_text(*it)) object.erase(it);
}

constexpr size_t kPhrasesKept = 3;

const std::string* text_at(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// The owner's own receiving address as the chat's state gives it.
std::string_view own_receive_address(const Json& state) {
  const Json* at = &state;
  for (std::string_view name : {"owner", "wallet"}) {
    if (!at->is_object()) return {};
    auto it = at->find(name);
    if (it == at->end()) return {};
    at = &*it;
  }
  const std::string* address = text_at(*at, "my_receive_address");
  return address && whole_rvn_address(*address) ? std::string_view(*address) : std::string_view();
}

bool send_was_asked(const Json& action, std::string_view message, std::string_view own) {
  const std::string* to = text_at(action, "to");
  auto amount_at = action.find("amount");
  if (!to || amount_at == action.end() || !amount_at->is_number()) return false;
  const auto amount = amount_from_json(*amount_at, AmountRounding::Exact);
  if (!amount) return false;
  std::string_view unit = "RVN";
  if (auto asset = action.find("asset"); asset != action.end()) {
    if (!asset->is_string()) return false;
    if (!asset->get_ref<const std::string&>().empty()) unit = asset->get_ref<const std::string&>();
  }
  if (message_asks_send(message, {*to, *amount, unit})) return true;
  return !own.empty() && *to == own && message_asks_send(message, {{}, *amount, unit});
}

}  // namespace

std::string_view strip_code_fence(std::string_view text) {
  const std::string_view trimmed = trim_unicode_ws(text);
  if (!trimmed.starts_with("```")) return trimmed;
  std::string_view rest = trimmed.substr(3);
  if (rest.starts_with("json")) rest.remove_prefix(4);
  const size_t close = rest.find("```");
  if (close == std::string_view::npos) return trimmed;
  return trim_unicode_ws(rest.substr(0, close));
}

void drop_praise_texts(Json& value) {
  if (!value.is_object()) return;
  drop_praising_members(value, {"description_ko", "description", "description_en", "reply"});
  if (auto phrases = value.find("phrases"); phrases != value.end() && phrases->is_array()) {
    Json kept = Json::array();
    for (const Json& phrase : *phrases) {
      if (kept.size() == kPhrasesKept) break;
      if (!phrase.is_string()) continue;
      const std::string_view text = trim_unicode_ws(phrase.get_ref<const std::string&>());
      if (text.empty() || has_marketing_word(text)) continue;
      kept.push_back(std::string(text));
    }
    *phrases = std::move(kept);
  }
  if (auto items = value.find("items"); items != value.end() && items->is_array())
    for (Json& item : *items)
      if (item.is_object()) drop_praising_members(item, {"description", "description_ko"});
}

Result<Json> ai_json_task(std::string_view provider, std::string_view task, std::string_view input) {
  if (task == "cert_roster_photo") return fail(std::string(kRosterPhotoNeedsImageText));
  if (trim_unicode_ws(input).empty()) return fail(std::string(kFormInputEmptyText));
  // An empty stored key still goes out: the provider's refusal says why.
  auto key = provider_call_key(provider);
  if (!key) return std::move(key).take_error();
  auto system = ai_task_prompt(task);
  if (!system) return std::move(system).take_error();
  ChatShape shape;
  shape.anthropic_max_tokens = kFormTaskTokens;
  shape.json_reply = true;
  shape.raw_reply = true;  // the key is hidden in texts only: a member name keeps it
  auto reply = ai_chat_with_key(provider, std::move(*key), *system, input, shape);
  if (!reply) return std::move(reply).take_error();
  auto parsed = json_parse(strip_code_fence(reply->text));
  if (!parsed) return fail(redact_api_key(std::string(kUnreadableAnswerText) + reply->text, reply->key));
  drop_praise_texts(*parsed);
  redact_json_strings(*parsed, reply->key);
  return std::move(*parsed);
}

void drop_unasked_chat_actions(Json& answer, std::string_view message, const Json& state) {
  if (!answer.is_object()) return;
  auto actions = answer.find("actions");
  if (actions == answer.end()) return;
  Json kept = Json::array();
  if (actions->is_array()) {
    const std::string_view own = own_receive_address(state);
    for (Json& action : *actions) {
      const std::string* type = text_at(action, "type");
      if (!type || !is_chat_action_type(*type)) continue;
      if (*type == "send_prepare" && !send_was_asked(action, message, own)) continue;
      kept.push_back(std::move(action));
    }
  }
  *actions = std::move(kept);
}

Result<Json> owner_chat_turn(std::string_view provider, std::string_view message, const Json& state,
                             const Json& history) {
  auto answer = ai_json_task(provider, "chat", owner_chat_input(message, state, history));
  if (answer) drop_unasked_chat_actions(*answer, message, state);
  return answer;
}

std::string owner_chat_input(std::string_view message, const Json& state, const Json& history) {
  std::string out = "BACKGROUND KNOWLEDGE (for answering questions; never invent beyond it):\n";
  out += kAiBackground;
  out += "\n";
  out += kOwnerStance;
  out += "\n\nCURRENT STATE:\n";
  out += json_write_pretty(state);
  out += "\n\nRECENT CONVERSATION:\n";
  out += json_write(history);
  out += "\n\nOWNER SAYS:\n";
  out += trim_unicode_ws(message);
  return out;
}

}  // namespace qs::ai
