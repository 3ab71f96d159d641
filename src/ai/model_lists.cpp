/*
 * Asks the AI providers for their model lists, for two ends. The connection check builds one GET,
 * sends it and turns the HTTP status alone into a result. The refresh sends its own requests, one
 * provider after another, takes the ids out of each reply and hands them to the pickers of
 * ai/models.h, whose choices it merges into the stored JSON object. Both block on the network. A
 * provider that fails during the refresh keeps its earlier entries.
 */
#include "ai/model_lists.h"

#include <future>

#include "ai/ai_keys.h"
#include "ai/ai_services.h"
#include "ai/models.h"
#include "ai/provider_defaults.h"
#include "ai/provider_order.h"
#include "ai/provider_texts.h"
#include "ai/settings_files.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "home/paths.h"

namespace qs::ai {

namespace {

// The ids of a list reply: `models`, else `data`; each element's `id`, else
// its `name`.
std::vector<std::string> collect_model_ids(const Json& body) {
  // The second name is tried only when the first is absent, for the list and for the id alike: a
  // `models` that is no array gives an empty list even when `data` is there. An element {"name":
  // "models/gemini-3.8-flash"} yields that whole text; the pickers drop the prefix later.
  std::vector<std::string> out;
  if (!body.is_object()) return out;
  auto list = body.find("models");
  if (list == body.end()) list = body.find("data");
  if (list == body.end() || !list->is_array()) return out;
  for (const auto& m : *list) {
    if (!m.is_object()) continue;
    auto id = m.find("id");
    if (id == m.end()) id = m.find("name");
    if (id != m.end() && id->is_string()) out.push_back(id->get<std::string>());
  }
  return out;
}

}  // namespace

// `key` serves the built-in providers. "custom" takes its address and its key from its own config,
// which is why ai_check_connection passes an empty key for it.
Result<HttpRequest> build_model_list_probe(std::string_view provider, std::string_view key) {
  auto client = ai_http_client();
  if (!client) return std::move(client).take_error();
  const AiServiceSettings settings = ai_service_settings();
  HttpRequest request = std::move(*client);
  request.timeout = settings.check_timeout;
  if (provider == "anthropic") {
    request.url = settings.anthropic_base + "/v1/models";
    request.headers = {{"x-api-key", std::string(key)}, {"anthropic-version", std::string(kAnthropicVersion)}};
  } else if (provider == "google") {
    request.url = settings.gemini_base + "/v1beta/models";
    request.headers = {{"x-goog-api-key", std::string(key)}};
  } else if (provider_defaults(provider)) {
    request.url = openai_compatible_base(provider) + "/models";
    request.headers = {{"Authorization", "Bearer " + std::string(key)}};
  } else if (provider == "custom") {
    auto custom = custom_provider_config();
    if (!custom) return std::move(custom).take_error();
    request.url = custom->base_url + "/models";
    // With no key set, the header is left out rather than sent as a bare "Bearer ".
    if (!custom->key.empty()) request.headers = {{"Authorization", "Bearer " + custom->key}};
  } else {
    return fail(std::string(kUnknownProviderText));
  }
  return request;
}

std::optional<ConnectionError> ai_check_connection(std::string_view provider) {
  using K = ConnectionError::Kind;
  std::string key;
  if (provider != "custom") {
    auto stored = load_provider_key(provider);
    if (!stored) return ConnectionError{K::storage, std::nullopt};
    key = std::move(*stored);
    // Returning here keeps a key that belongs to another provider from being sent to this one.
    if (key_for_other_provider(provider, key)) return ConnectionError{K::format, std::nullopt};
  }
  auto probe = build_model_list_probe(provider, key);
  if (!probe) return ConnectionError{K::setup, std::nullopt};
  // The body is never read: the status says all.
  probe->on_head = [](const HttpResponse&, std::optional<std::uint64_t>) { return false; };
  const HttpResponse response = http_send(*probe);
  // Status 0 means that no HTTP answer came, so there is no code to map; it has to be ruled out
  // before the mapping below.
  if (response.status == 0) return ConnectionError{response.timed_out ? K::timeout : K::network, std::nullopt};
  if (response.status >= 200 && response.status <= 299) return std::nullopt;
  return connection_error_from_status(static_cast<uint16_t>(response.status));
}

Json ai_models_refresh() {
  const fs::path path = app_home_dir() / "models-auto.json";
  const FileRead file = read_file(path, kBookMost);
  // A missing file and a failed read both become an empty failure here, and file.missing() tells
  // them apart below. A missing file starts a fresh object that is saved; after a failed read or
  // bad JSON the providers are still asked and the result returned.
  auto start =
      file.match([](const std::string& bytes) { return json_parse(bytes); }, [] { return Result<Json>(fail("")); },
                 [](const std::string&) { return Result<Json>(fail("")); });
  const bool unreadable = !file.missing() && !start;
  Json value = start ? std::move(*start) : Json::object();
  const AiServiceSettings settings = ai_service_settings();
  // The same four names pick_chat_model knows. One added only here would be asked and its answer
  // dropped.
  for (std::string_view provider : {"google", "anthropic", "openai", "xai"}) {
    // JSON that parses but is no object, such as an array, cannot take members by name, so no
    // provider is asked.
    if (!value.is_object()) break;
    auto key = load_provider_key(provider);
    if (!key || key->empty()) continue;
    HttpRequest request;
    request.timeout = settings.refresh_timeout;
    request.ca_file = settings.ca_file;
    if (provider == "google") {
      // A long page is asked for because only the first is read; no further page is fetched.
      request.url = settings.gemini_base + "/v1beta/models?pageSize=200";
      request.headers = {{"x-goog-api-key", *key}};
    } else if (provider == "anthropic") {
      request.url = settings.anthropic_base + "/v1/models?limit=100";
      request.headers = {{"x-api-key", *key}, {"anthropic-version", std::string(kAnthropicVersion)}};
    } else {
      request.url = openai_compatible_base(provider) + "/models";
      request.headers = {{"Authorization", "Bearer " + *key}};
    }
    const HttpResponse response = http_send(request);
    if (!response.ok()) continue;
    auto body = json_parse(response.body);
    if (!body) continue;
    const std::vector<std::string> ids = collect_model_ids(*body);
    // A member is set only when a picker finds a model, so an empty or unfamiliar list does not
    // wipe the older choice. Google's members are "google" and "google_image".
    if (auto chat = pick_chat_model(provider, ids)) value[std::string(provider)] = *chat;
    if (auto image = pick_image_model(provider, ids)) value[std::string(provider) + "_image"] = *image;
  }
  Status saved = {};
  if (unreadable) {
    saved = unreadable_not_saved();  // a file that is there but not understood is never replaced
  } else if (auto lock = lock_ai_keys(); !lock) {
    saved = std::move(lock).take_error();
  } else {
    // `lock` lives to the end of the whole if chain, so it covers this write; the requests above
    // run without it.
    WriteOptions options;
    options.temp_name = "models-auto.json.tmp";
    saved = write_file_atomic(path, json_write_pretty(value), options);
  }
  if (!saved) log_line("ai", "모델 목록 저장 실패: " + saved.message());
  return value;
}

}  // namespace qs::ai
