#include "ai/provider_defaults.h"

namespace qs::ai {

std::optional<ProviderDefaults> provider_defaults(std::string_view id) {
  if (id == "openai") return ProviderDefaults{"https://api.openai.com/v1", "gpt-4o"};
  if (id == "groq") return ProviderDefaults{"https://api.groq.com/openai/v1", "openai/gpt-oss-120b"};
  if (id == "xai") return ProviderDefaults{"https://api.x.ai/v1", "grok-4"};
  if (id == "meta") return ProviderDefaults{"https://api.llama.com/v1", "muse-spark-1.3"};
  return std::nullopt;
}

}  // namespace qs::ai
