#include "ai/provider_texts.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace qs::ai {

namespace {

constexpr std::array<std::string_view, 16> kMarketingWords = {
    "정성을", "정성껏", "최고의", "특별한", "자랑하", "선사하", "풍미",   "가득한",
    "프리미엄", "진정한", "완벽한", "감동",   "명품",   "일품",   "엄선한", "깊은 맛",
};

}  // namespace

bool is_provider_name(std::string_view text) {
  return std::find(std::begin(kProviderNames), std::end(kProviderNames), text) != std::end(kProviderNames);
}

bool key_for_other_provider(std::string_view provider_id, std::string_view key) {
  if (provider_id == "custom") return false;
  std::string_view marked;
  if (key.size() >= 7 && key.starts_with("sk-ant-")) marked = "anthropic";
  else if (key.size() >= 4 && key.starts_with("AIza")) marked = "google";
  else if (key.size() >= 4 && key.starts_with("xai-")) marked = "xai";
  else if (key.size() >= 4 && key.starts_with("gsk_")) marked = "groq";
  else if (key.size() >= 3 && key.starts_with("sk-")) marked = "openai";
  return !marked.empty() && marked != provider_id;
}

bool has_marketing_word(std::string_view text) {
  return std::any_of(kMarketingWords.begin(), kMarketingWords.end(),
                     [&](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

}  // namespace qs::ai
