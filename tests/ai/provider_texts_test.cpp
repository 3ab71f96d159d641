#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

TEST(ProviderTexts, KnownProviderNamesSkipOtherMembers) {
  const std::vector<Json> members = {"groq", 1, "Groq", nullptr, "custom", Json::array({"openai"}), "groq"};
  EXPECT_EQ(known_provider_names(members), (std::vector<std::string>{"groq", "custom", "groq"}));
  EXPECT_TRUE(known_provider_names({}).empty());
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

TEST(ProviderTexts, SuggestionsTrimmedFilteredAndCappedByTaken) {
  const std::vector<Json> members = {
      "  ",
      "\u3000 오늘의 커피 \t",
      "최고의 커피",
      4,
      "새 메뉴가 나왔어요",
      "마지막 문장",
  };
  EXPECT_EQ(plain_suggestion_texts(members, 2), (std::vector<Json>{"오늘의 커피", "새 메뉴가 나왔어요"}));
  EXPECT_EQ(plain_suggestion_texts(members, 3),
            (std::vector<Json>{"오늘의 커피", "새 메뉴가 나왔어요", "마지막 문장"}));
  EXPECT_TRUE(plain_suggestion_texts(members, 0).empty());
}

}  // namespace
}  // namespace qs::ai
