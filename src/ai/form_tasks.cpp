/*
 * Runs the AI tasks that must answer with JSON: tasks on a text input, the owner's chat, and the
 * reading of a roster photo. Both functions that call the provider check their input before
 * fetching the key, ask for a raw reply, strip a code fence, parse, and only then hide the key in
 * the texts. owner_chat_turn goes through ai_json_task with a composed input and afterwards takes
 * out the actions that the message does not ask for.
 */
#include "ai/form_tasks.h"

#include <utility>

#include "ai/ai_services.h"
#include "ai/chat.h"
#include "ai/chat_actions.h"
#include "ai/prompts.h"
#include "ai/provider_texts.h"
#include "ai/redaction.h"
#include "ai/roster_reading.h"
#include "base/image_data.h"
#include "base/json.h"
#include "base/text.h"
#include "base/text_filters.h"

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

}  // namespace

// Only a fence that opens the text and is closed again is removed; without a closing one the
// trimmed text comes back whole, opening marks included. The result is a view into `text`, which
// must outlive it.
std::string_view strip_code_fence(std::string_view text) {
  const std::string_view trimmed = trim_unicode_ws(text);
  if (!trimmed.starts_with("```")) return trimmed;
  std::string_view rest = trimmed.substr(3);
  if (rest.starts_with("json")) rest.remove_prefix(4);
  const size_t close = rest.find("```");
  if (close == std::string_view::npos) return trimmed;
  return trim_unicode_ws(rest.substr(0, close));
}

// A named member is erased only when it is a text with a marketing word; a value of another type
// stays.
void drop_praise_texts(Json& value) {
  if (!value.is_object()) return;
  drop_praising_members(value, {"description_ko", "description", "description_en", "reply"});
  if (auto phrases = value.find("phrases"); phrases != value.end() && phrases->is_array()) {
    Json kept = Json::array();
    for (const Json& phrase : *phrases) {
      // The limit counts kept phrases, so skipped ones use up no place: of an empty text, a, b, c
      // and d, the phrases a, b and c stay.
      if (kept.size() == kPhrasesKept) break;
      if (!phrase.is_string()) continue;
      const std::string_view text = trim_unicode_ws(phrase.get_ref<const std::string&>());
      if (text.empty() || has_marketing_word(text)) continue;
      // The text is copied because it views the array that the assignment after the loop replaces.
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
  // The key is moved away here, so the later steps take it from reply->key.
  auto reply = ai_chat_with_key(provider, std::move(*key), *system, input, shape);
  if (!reply) return std::move(reply).take_error();
  auto parsed = json_parse(strip_code_fence(reply->text));
  // The failure quotes the provider's own words, so the key is hidden in the joined text.
  if (!parsed) return fail(redact_api_key(std::string(kUnreadableAnswerText) + reply->text, reply->key));
  drop_praise_texts(*parsed);
  redact_json_strings(*parsed, reply->key);
  return std::move(*parsed);
}

Result<Json> owner_chat_turn(std::string_view provider, const OwnerMessage& message, const Json& state,
                             const Json& history) {
  auto answer = ai_json_task(provider, "chat", owner_chat_input(message.text, state, history));
  // Runs only on a parsed answer. The prompt took the message's text alone, but the filter gets
  // the whole OwnerMessage, because it must tell typed pieces from passed-on ones.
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

Result<RosterTable> ai_read_image_task(std::string_view provider, std::string_view task, std::string_view image) {
  if (task != "cert_roster_photo") return fail(std::string(kUnknownTaskText));
  // The picture is checked before the key is fetched, so an unusable one leads to no request.
  auto picture = image_data_url(image, kRosterPhotoBytes);
  if (!picture) return std::move(picture).take_error();
  const std::string data = base64_encode(picture->bytes);
  auto key = provider_call_key(provider);
  if (!key) return std::move(key).take_error();

  const Json anthropic = Json::array(
      {Json{{"type", "image"}, {"source", {{"type", "base64"}, {"media_type", picture->type}, {"data", data}}}},
       Json{{"type", "text"}, {"text", std::string(kRosterInstruction)}}});
  const Json gemini = Json::array({Json{{"inline_data", {{"mime_type", picture->type}, {"data", data}}}},
                                   Json{{"text", std::string(kRosterInstruction)}}});
  const Json openai = roster_openai_content("data:" + picture->type + ";base64," + data);
  const UserParts parts{anthropic, gemini, openai};
  ChatShape shape;
  shape.anthropic_max_tokens = kRosterTokens;
  shape.json_reply = true;
  // The shape holds a pointer, so `parts` must outlive the call below.
  shape.parts = &parts;
  shape.timeout = ai_service_settings().request_timeout;
  shape.raw_reply = true;
  auto reply = ai_chat_with_key(provider, std::move(*key), kRosterPhotoTaskPrompt, kRosterInstruction, shape);
  if (!reply) return std::move(reply).take_error();

  auto parsed = json_parse(strip_code_fence(reply->text));
  std::optional<RosterTable> table = parsed ? roster_table_from_json(*parsed) : std::nullopt;
  // Text that does not parse and JSON that is no roster table end in the same failure, built from
  // the raw reply and the key.
  if (!table) return fail(roster_failure_text(reply->text, reply->key));
  const auto hide = [&](std::string& text) { text = redact_api_key(text, reply->key); };
  // The reply came back raw, so the key is taken out of the row texts and `why` before the table
  // is returned.
  for (RosterRow& row : table->rows)
    for (std::string* text : {&row.recipient, &row.course, &row.grade, &row.date, &row.number, &row.note}) hide(*text);
  hide(table->why);
  return std::move(*table);
}

}  // namespace qs::ai
