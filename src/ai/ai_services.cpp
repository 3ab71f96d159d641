/*
 * Holds one process-wide settings value behind a mutex and hands out copies, so a caller works on
 * a consistent snapshot without keeping the lock. The environment loader edits such a copy and
 * stores it back whole. The address and request helpers take a fresh snapshot per call, so a
 * change reaches the next call but not a request already built.
 */
#include "ai/ai_services.h"

#include <mutex>

#include "ai/provider_defaults.h"
#include "app_config/description.h"
#include "base/never_destroyed.h"
#include "home/paths.h"

namespace qs::ai {

namespace {

std::mutex g_lock;
AiServiceSettings& settings_slot() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<AiServiceSettings> s;
  return *s;
}

}  // namespace

AiServiceSettings ai_service_settings() {
  std::lock_guard guard(g_lock);
  return settings_slot();
}

void set_ai_service_settings(AiServiceSettings settings) {
  std::lock_guard guard(g_lock);
  settings_slot() = std::move(settings);
}

void load_ai_service_settings_from_env() {
  // Starts from the current settings, so a variable that is not set leaves its field as it was.
  AiServiceSettings s = ai_service_settings();
  if (auto v = env_text("QS_AI_ANTHROPIC_BASE")) s.anthropic_base = *v;
  if (auto v = env_text("QS_AI_GEMINI_BASE")) s.gemini_base = *v;
  for (auto [id, name] : {std::pair{"openai", "QS_AI_OPENAI_BASE"}, {"groq", "QS_AI_GROQ_BASE"},
                          {"xai", "QS_AI_XAI_BASE"}, {"meta", "QS_AI_META_BASE"}})
    if (auto v = env_text(name)) s.openai_bases[id] = *v;
  if (auto v = env_text("QS_AI_CA_FILE")) s.ca_file = *v;
  set_ai_service_settings(std::move(s));
}

std::string openai_compatible_base(std::string_view provider) {
  const auto defaults = provider_defaults(provider);
  // A provider without defaults gives "" even when openai_bases holds an entry for it.
  if (!defaults) return "";
  const AiServiceSettings s = ai_service_settings();
  if (auto it = s.openai_bases.find(provider); it != s.openai_bases.end()) return it->second;
  return std::string(defaults->base_url);
}

Result<HttpRequest> ai_http_client() {
  const AiServiceSettings s = ai_service_settings();
  HttpRequest request;
  request.connect_timeout = s.connect_timeout;
  request.timeout = s.request_timeout;
  request.follow_redirects = false;
  request.ca_file = s.ca_file;
  // 16,777,216 bytes, that is 16 MiB.
  request.max_body = 16 * 1024 * 1024;
  request.idempotent = false;
  return request;
}

std::string product_site() {
  std::string site = ai_service_settings().product_site;
  return site.empty() ? std::string(app_config::maker_origin()) : site;
}

}  // namespace qs::ai
