#include "ai/provider_defaults.h"

namespace qs::ai {
namespace {

TEST(ProviderDefaults, ProviderTableIsExact) {
  EXPECT_EQ(provider_defaults("groq")->model, "openai/gpt-oss-120b");
  EXPECT_TRUE(provider_defaults("groq")->base_url.ends_with("/openai/v1"));
  for (const char* id : {"openai", "xai", "meta"}) EXPECT_TRUE(provider_defaults(id)->base_url.ends_with("/v1")) << id;
  for (const char* id : {"OpenAI", "openai ", "anthropic", "google", "custom"}) EXPECT_FALSE(provider_defaults(id)) << id;
}

}  // namespace
}  // namespace qs::ai
