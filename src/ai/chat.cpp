#include "ai/chat.h"

#include "ai/ai_keys.h"
#include "ai/ai_services.h"
#include "ai/custom_provider.h"
#include "ai/models.h"
#include "ai/provider_defaults.h"
#include "ai/provider_order.h"
#include "ai/redaction.h"
#include "base/json.h"

namespace qs::ai {

namespace {

Error redacted(std::string text, std::string_view key) { return fail(redact_api_key(text, key)); }

std::string text_at(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

// The reply text of each interface; "" where the expected member is missing.
std::string pick_text(const Json& reply, std::string_view interface) {
  if (interface == "anthropic") {
    auto it = reply.find("content");
    if (it == reply.end() || !it->is_array() || it->empty() || !(*it)[0].is_object()) return "";
    auto text = (*it)[0].find("text");
    return text == (*it)[0].end() ? "" : text_at(*text);
  }
  if (interface == "google") {
    auto c = reply.find("candidates");
    if (c == reply.end() || !c->is_array() || c->empty() || !(*c)[0].is_object()) return "";
    auto content = (*c)[0].find("content");
    if (content == (*c)[0].end() || !content->is_object()) return "";
    auto parts = content->find("parts");
    if (parts == content->end() || !parts->is_array() || parts->empty() || !(*parts)[0].is_object()) return "";
    auto text = (*parts)[0].find("text");
    return text == (*parts)[0].end() ? "" : text_at(*text);
  }
  auto choices = reply.find("choices");
  if (choices == reply.end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object()) return "";
  auto message = (*choices)[0].find("message");
  if (message == (*choices)[0].end() || !message->is_object()) return "";
  auto content = message->find("content");
  return content == message->end() ? "" : text_at(*content);
}

Result<std::string> post(HttpRequest request, std::string url, const Json& body, std::string_view interface,
                         std::string_view key, bool hide_in_text = true) {
  request.method = "POST";
  request.url = std::move(url);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = json_write(body);
  return read_chat_reply(http_send(request), interface, key, hide_in_text);
}

}  // namespace

Result<std::string> read_chat_reply(const HttpResponse& response, std::string_view interface, std::string_view key,
                                    bool hide_in_text) {
  if (!response.ok() && response.status == 0) return redacted("연결하지 못했습니다: " + response.error, key);
  if (!response.ok()) return redacted("응답을 읽지 못했습니다: " + response.error, key);
  auto parsed = json_parse(response.body);
  const bool has_error = parsed && parsed->is_object() && parsed->contains("error");
  // A refusal by status whose body does not say why is still a failure.
  if ((response.status < 200 || response.status > 299) && !has_error)
    return redacted("제공자 오류: HTTP " + std::to_string(response.status), key);
  if (!parsed) return redacted("응답을 읽지 못했습니다: " + parsed.message(), key);
  if (has_error) {
    const Json& error = (*parsed)["error"];
    std::string message = "알 수 없음";
    if (error.is_object())
      if (auto m = error.find("message"); m != error.end() && m->is_string()) message = m->get<std::string>();
    return redacted("제공자 오류: " + message, key);
  }
  if (!parsed->is_object()) return std::string();
  std::string text = pick_text(*parsed, interface);
  return hide_in_text ? redact_api_key(text, key) : text;
}

Result<std::string> openai_compatible_chat(const OpenAiChat& chat, HttpRequest client) {
  auto base = check_ai_base_url(chat.base_url, chat.model, chat.key);
  if (!base) return std::move(base).take_error();
  Json body = Json::object();
  body["model"] = chat.model;
  body["messages"] = Json::array({Json{{"role", "system"}, {"content", chat.system}},
                                  Json{{"role", "user"}, {"content", chat.user_content ? *chat.user_content
                                                                                      : Json(chat.user)}}});
  if (chat.max_tokens) body["max_tokens"] = *chat.max_tokens;
  if (chat.json_mode) body["response_format"] = Json{{"type", "json_object"}};
  client.timeout = std::min(client.timeout, ai_service_settings().request_timeout);
  if (!chat.key.empty()) client.headers.emplace_back("Authorization", "Bearer " + chat.key);
  return post(std::move(client), *base + "/chat/completions", body, "openai", chat.key);
}

Result<std::string> provider_call_key(std::string_view provider) {
  if (provider == "custom") return std::string();
  return load_provider_key(provider);
}

Result<ChatReply> ai_chat_with_key(std::string_view provider, std::string key, std::string_view system,
                                   std::string_view user, const ChatShape& shape) {
  auto client = ai_http_client();
  if (!client) return std::move(client).take_error();
  const AiServiceSettings settings = ai_service_settings();
  Result<std::string> reply = std::string();
  if (provider == "anthropic") {
    const std::string model = provider_model("anthropic");
    Json body = Json::object();
    body["model"] = model;
    body["max_tokens"] = shape.anthropic_max_tokens;
    body["system"] = std::string(system);
    body["messages"] = Json::array(
        {Json{{"role", "user"}, {"content", shape.parts ? shape.parts->anthropic : Json(std::string(user))}}});
    client->timeout = shape.timeout.value_or(settings.messages_timeout);
    client->headers = {{"x-api-key", key}, {"anthropic-version", std::string(kAnthropicVersion)}};
    reply = post(std::move(*client), settings.anthropic_base + "/v1/messages", body, "anthropic", key,
                 !shape.raw_reply);
  } else if (provider_defaults(provider)) {
    reply = openai_compatible_chat({openai_compatible_base(provider), provider_model(provider), key,
                                    std::string(system), std::string(user), shape.reply_limit, shape.json_reply,
                                    shape.parts ? &shape.parts->openai : nullptr},
                                   std::move(*client));
  } else if (provider == "google") {
    const std::string model = provider_model("google");
    Json body = Json::object();
    body["systemInstruction"] = Json{{"parts", Json::array({Json{{"text", std::string(system)}}})}};
    body["contents"] = Json::array(
        {Json{{"role", "user"},
              {"parts", shape.parts ? shape.parts->gemini : Json::array({Json{{"text", std::string(user)}}})}}});
    if (shape.json_reply)
      body["generationConfig"] = Json{{"responseMimeType", "application/json"}};
    else if (shape.reply_limit)
      body["generationConfig"] = Json{{"maxOutputTokens", *shape.reply_limit}};
    client->timeout = shape.timeout.value_or(settings.messages_timeout);
    client->headers = {{"x-goog-api-key", key}};
    reply = post(std::move(*client), settings.gemini_base + "/v1beta/models/" + model + ":generateContent", body,
                 "google", key, !shape.raw_reply);
  } else if (provider == "custom") {
    auto custom = custom_provider_config();
    if (!custom) return std::move(custom).take_error();
    key = custom->key;
    reply = openai_compatible_chat({custom->base_url, custom->model, custom->key, std::string(system),
                                    std::string(user), shape.reply_limit, shape.json_reply,
                                    shape.parts ? &shape.parts->openai : nullptr},
                                   std::move(*client));
  } else {
    return fail(std::string(kUnknownProviderText));
  }
  if (!reply) return std::move(reply).take_error();
  std::string text = shape.raw_reply ? std::move(*reply) : redact_api_key(*reply, key);
  return ChatReply{std::move(text), std::move(key)};
}

Result<std::string> ai_chat_once(std::string_view provider, std::string_view system, std::string_view user,
                                 bool limit_reply) {
  auto key = provider_call_key(provider);
  if (!key) return std::move(key).take_error();
  if (provider != "custom" && key->empty()) return fail(std::string(kKeyEmptyText));
  ChatShape shape;
  if (limit_reply) shape.reply_limit = kReplyTokenLimit;
  auto reply = ai_chat_with_key(provider, std::move(*key), system, user, shape);
  if (!reply) return std::move(reply).take_error();
  return std::move(reply->text);
}

}  // namespace qs::ai
