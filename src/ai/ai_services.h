#pragma once
// Where the outside AI services are reached and how long a request may take:
// settings held for the process, like the chain's outside services. The
// defaults are the services' public HTTPS addresses; a whole-program run can
// point them elsewhere from the environment at start (README).
#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/http_client.h"

namespace qs::ai {

inline constexpr std::string_view kDefaultAnthropicBase = "https://api.anthropic.com";
inline constexpr std::string_view kDefaultGeminiBase = "https://generativelanguage.googleapis.com";
// The Messages interface version every request names.
inline constexpr std::string_view kAnthropicVersion = "2023-06-01";

struct AiServiceSettings {
  std::string anthropic_base = std::string(kDefaultAnthropicBase);
  std::string gemini_base = std::string(kDefaultGeminiBase);
  // The program's public web site named in promotion drafts; empty: the
  // maker's origin.
  std::string product_site;
  // Base addresses of the built-in OpenAI-compatible providers that differ
  // from their defaults (provider_defaults).
  std::map<std::string, std::string, std::less<>> openai_bases;
  // Trusted roots instead of the system's; verification stays on.
  std::string ca_file;
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds request_timeout{120'000};
  std::chrono::milliseconds messages_timeout{90'000};  // Anthropic and Gemini calls
  std::chrono::milliseconds check_timeout{20'000};     // the connection check
  std::chrono::milliseconds refresh_timeout{15'000};   // the model list refresh
};

AiServiceSettings ai_service_settings();
// The site promotion drafts name: the setting, else the maker's origin.
std::string product_site();
void set_ai_service_settings(AiServiceSettings settings);
// QS_AI_ANTHROPIC_BASE, QS_AI_GEMINI_BASE, QS_AI_<OPENAI|GROQ|XAI|META>_BASE
// and QS_AI_CA_FILE, each when set.
void load_ai_service_settings_from_env();

// The base address of a built-in OpenAI-compatible provider; "" for others.
std::string openai_compatible_base(std::string_view provider);

// A request of the AI client: no redirect followed, TLS verified, the
// connect and overall limits above. Fails with the client text when it
// cannot be made.
Result<HttpRequest> ai_http_client();

}  // namespace qs::ai
