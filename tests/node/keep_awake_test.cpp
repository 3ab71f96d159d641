/*
 * Checks when the node keeps the computer awake and what it reports about it. The mode in
 * mode.json and the reindex_running flag say whether that is wanted, keep_awake_update acts on
 * them, and awake_report is read back as JSON. An ordinary command serves as the holder: sleep
 * stays alive, false exits at once. The flag, the holder command and its thread outlive a single
 * test, so the fixture resets them.
 */
#include "node/keep_awake.h"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/answer_json.h"
#include "support/node_home_fixture.h"
#include "node/node_process.h"
#include "platform/process.h"
#include "support/waiting.h"

namespace qs::node {
namespace {

using namespace std::chrono_literals;

using test::eventually;

class KeepAwake : public test::NodeHomeTest {
 protected:
  void SetUp() override {
    NodeHomeTest::SetUp();
    reindex_running() = false;
  }
  // The order matters. Both reasons are cleared before the update so that the thread is told to
  // end, and the holder command and the home folder are changed only after it has ended.
  void TearDown() override {
    reindex_running() = false;
    std::ofstream(home() / "mode.json") << "{}";
    keep_awake_update();
    EXPECT_TRUE(eventually([] { return !keep_awake_thread_alive_for_tests(); }));
    set_keep_awake_holder_for_test({}, 20s);
    NodeHomeTest::TearDown();
  }
  void mode(const char* m) { std::ofstream(home() / "mode.json") << "{\"mode\":\"" << m << "\"}"; }
  bool holding() { return test::answer_json(awake_report())["holding"].get<bool>(); }
};

TEST_F(KeepAwake, NotWantedReportsNothing) {
  set_keep_awake_holder_for_test({find_in_path("sleep")->native(), "30"}, 50ms);
  // The mode must match "shop" exactly: other case or a trailing space does not count, and no
  // thread is started.
  for (const char* m : {"", "Shop", "shop ", "wallet"}) {
    mode(m);
    keep_awake_update();
    EXPECT_FALSE(keep_awake_thread_alive_for_tests()) << m;
    Json r = test::answer_json(awake_report());
    EXPECT_EQ(r["holding"], false);
    EXPECT_EQ(r["why"], "");
    EXPECT_EQ(r["note"], "");
  }
}

TEST_F(KeepAwake, HoldsWhileWantedAndLetsGo) {
  set_keep_awake_holder_for_test({find_in_path("sleep")->native(), "30"}, 50ms);
  mode("shop");
  reindex_running() = true;
  keep_awake_update();
  ASSERT_TRUE(eventually([&] { return holding(); }));
  Json r = test::answer_json(awake_report());
  EXPECT_EQ(r["mode"], "shop");
  EXPECT_EQ(r["why"], "reindex");
  EXPECT_EQ(r["note"], "다시 훑는 동안 이 컴퓨터가 잠들지 않게 하고 있습니다. 잠들면 처음부터 다시 훑습니다.");
  keep_awake_update();  // already holding: nothing new starts
  EXPECT_TRUE(holding());

  // Shop mode alone is still a reason, so holding goes on and only the reported reason and note
  // change.
  reindex_running() = false;
  keep_awake_update();
  EXPECT_EQ(test::answer_json(awake_report())["note"], "이 컴퓨터가 잠들지 않게 하고 있습니다 — 밤새 들어온 입금을 받으려면 필요합니다.");
  EXPECT_EQ(test::answer_json(awake_report())["why"], "shop");

  mode("wallet");
  keep_awake_update();
  EXPECT_FALSE(holding());  // at once
  // The report changes at once, but the thread needs time to end, hence the wait.
  EXPECT_TRUE(eventually([] { return !keep_awake_thread_alive_for_tests(); }));

  // Wanted again: a fresh holder.
  mode("shop");
  keep_awake_update();
  EXPECT_TRUE(eventually([&] { return holding(); }));
}

TEST_F(KeepAwake, WantedAgainBeforeTheHolderNoticedItSaysHoldingAgain) {
  set_keep_awake_holder_for_test({find_in_path("sleep")->native(), "30"}, 50ms);
  // In wallet mode the reindex flag is the only reason, so toggling it turns the wish off and on.
  mode("wallet");
  reindex_running() = true;
  keep_awake_update();
  ASSERT_TRUE(eventually([&] { return holding(); }));
  // A brief "not wanted" that the holder may not see before it is wanted
  // again: whichever way it goes, the report ends up telling the truth.
  reindex_running() = false;
  keep_awake_update();
  EXPECT_FALSE(holding());
  reindex_running() = true;
  keep_awake_update();
  // Both are checked in one condition, so a report of holding without a live thread does not pass.
  EXPECT_TRUE(eventually([&] { return holding() && keep_awake_thread_alive_for_tests(); }));
}

TEST_F(KeepAwake, RefusedInhibitorIsReportedTruthfully) {
  set_keep_awake_holder_for_test({find_in_path("false")->native()}, 50ms);
  mode("shop");
  keep_awake_update();
  // The report is read only after the thread has ended, when the failure is settled. The reason
  // stays "shop" because the wish remains even though holding failed.
  EXPECT_TRUE(eventually([] { return !keep_awake_thread_alive_for_tests(); }));
  Json r = test::answer_json(awake_report());
  EXPECT_EQ(r["holding"], false);
  EXPECT_EQ(r["why"], "shop");
  EXPECT_EQ(r["note"], "이 컴퓨터를 깨워 둘 수 없습니다. 잠들면 하던 일이 멈춥니다.");
}

}  // namespace
}  // namespace qs::node
