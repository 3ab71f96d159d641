/*
 * Lowers the question's case once, then looks for fixed Korean, English, Chinese and Japanese
 * phrases anywhere inside it.
 */
#include "chain/rich_list.h"

#include <array>
#include <string>

#include "base/text.h"

namespace qs::chain {

bool is_rich_list_question(std::string_view question) {
  // Phrases must be in lower case to match. Keep the size equal to their count: a spare slot would
  // be an empty text, which is found in every question.
  static constexpr std::array<std::string_view, 18> kPhrases = {
      "부자",       "보유량 순위", "보유자",   "큰 보유",   "상위 지갑", "고래",      "rich list", "richlist", "rich-list",
      "top holders", "holder",     "whale",    "주소 순위", "잔액 순위", "잔액 몇 위", "富豪",      "持有者",   "保有者"};
  const std::string lower = to_lower_unicode(question);
  for (auto phrase : kPhrases)
    if (lower.find(phrase) != std::string::npos) return true;
  return false;
}

}  // namespace qs::chain
