/*
 * Checks which English, Korean and Chinese questions count as asking who holds the most.
 */
#include "assistant/agent_loop.h"

#include <gtest/gtest.h>

namespace qs::assistant {
namespace {

TEST(RichListQuestion, Table) {
  struct Case {
    const char* question;
    bool expected;
  };
  // The wording decides, not the meaning: a question about a paid shareholder counts, while a
  // doubled space in "rich  list" misses. Letter case makes no difference.
  const Case cases[] = {
      {"", false},
      {"Who are the biggest WHALES on Ravencoin?", true},
      {"is every shareholder paid?", true},
      {"show me the rich  list", false},
      {"Rich-List please", true},
      {"RICHLIST", true},
      {"top holders of RVN", true},
      {"내 잔액 몇 위야?", true},
      {"내 잔액 알려줘", false},
      {"고래 지갑 누구야", true},
      {"잔액 순위 보여줘", true},
      {"RVN的持有者是谁", true},
      {"富豪榜", true},
      {"what is the block height?", false},
  };
  for (const auto& c : cases) EXPECT_EQ(question_asks_rich_list(c.question), c.expected) << c.question;
}

}  // namespace
}  // namespace qs::assistant
