#include "app/shared_services.h"

#include <sodium.h>

namespace qs {

std::optional<ProviderDefaults> provider_defaults(std::string_view id) {
  if (id == "openai") return ProviderDefaults{"https://api.openai.com/v1", "gpt-4o"};
  if (id == "groq") return ProviderDefaults{"https://api.groq.com/openai/v1", "openai/gpt-oss-120b"};
  if (id == "xai") return ProviderDefaults{"https://api.x.ai/v1", "grok-4"};
  if (id == "meta") return ProviderDefaults{"https://api.llama.com/v1", "muse-spark-1.3"};
  return std::nullopt;
}

namespace {

std::mutex g_pass_mu;
std::optional<std::string>& pass_slot() {
  static std::optional<std::string> slot;
  return slot;
}

void wipe(std::optional<std::string>& s) {
  if (s && !s->empty()) sodium_memzero(s->data(), s->size());
  s.reset();
}

}  // namespace

std::optional<std::string> auto_passphrase() {
  std::lock_guard lock(g_pass_mu);
  return pass_slot();
}

void auto_passphrase_set(std::string passphrase) {
  std::lock_guard lock(g_pass_mu);
  wipe(pass_slot());
  pass_slot() = std::move(passphrase);
}

void auto_passphrase_clear() {
  std::lock_guard lock(g_pass_mu);
  wipe(pass_slot());
}

}  // namespace qs
