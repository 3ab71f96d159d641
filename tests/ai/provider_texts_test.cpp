#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ai/prompts.h"
#include "ai/provider_texts.h"

namespace qs::ai {
namespace {

TEST(ProviderTexts, ProviderNamesAreExactLowerCase) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"anthropic", true}, {"openai", true},     {"google", true}, {"groq", true},  {"xai", true},
      {"meta", true},      {"custom", true},     {"OpenAI", false}, {"openai ", false}, {"", false},
      {"gemini", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(is_provider_name(text), ok) << text;
  EXPECT_FALSE(is_provider_name(std::string("xai\0", 4)));
}

TEST(ProviderTexts, MarketingWordsAnywhereInTheText) {
  for (const char* word : {"정성을", "정성껏", "최고의", "특별한", "자랑하", "선사하", "풍미", "가득한", "프리미엄",
                           "진정한", "완벽한", "감동", "명품", "일품", "엄선한", "깊은 맛"})
    EXPECT_TRUE(has_marketing_word(std::string("오늘은 ") + word + "입니다")) << word;
  EXPECT_TRUE(has_marketing_word("감동적인"));  // a plain substring, no word boundary
  EXPECT_FALSE(has_marketing_word("깊은맛"));    // the listed word holds a space
  EXPECT_FALSE(has_marketing_word("따뜻한 커피 한 잔"));
  EXPECT_FALSE(has_marketing_word(""));
}

TEST(ProviderTexts, PromptBlocksKeepTheirSizeAndForm) {
  EXPECT_EQ(kAiBackground.size(), 3'293u);
  EXPECT_EQ(kCustomerAnswerRules.size(), 688u);
  EXPECT_EQ(kCustomerStance.size(), 587u);
  EXPECT_EQ(kOwnerStance.size(), 679u);

  ASSERT_TRUE(kAiBackground.starts_with("\n") && kAiBackground.ends_with("\n"));
  std::istringstream lines{std::string(kAiBackground.substr(1))};
  std::vector<std::string> headings;
  bool heading_next = true;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u + 2) << line;  // "—" is three bytes in one column
    if (line.empty()) {
      heading_next = true;
    } else if (heading_next) {
      headings.push_back(line);
      heading_next = false;
    } else {
      EXPECT_TRUE(line.starts_with("- ") || line.starts_with("  ")) << line;
    }
  }
  EXPECT_EQ(headings, (std::vector<std::string>{"RAVENCOIN (RVN)", "QUORN (short name: QUOX)",
                                                "Quillstone Desktop (this program)",
                                                "PAYING OUT TO ASSET HOLDERS (\"배당\")", "WHY A SHOP WOULD TAKE RVN"}));
  for (std::string_view stance : {kCustomerStance, kOwnerStance})
    EXPECT_TRUE(stance.starts_with("\nYOUR STANCE (") && stance.ends_with("\n"));
}

}  // namespace
}  // namespace qs::ai
