/*
 * Runs the lost-phone command in an empty data home and checks that its advice is fixed: the same
 * answer each time, and no file written.
 */
#include "recovery/lost_phone_plan.h"

#include <gtest/gtest.h>

#include "identity_fixture.h"

namespace qs::recovery::identity_test {
namespace {

namespace fs = std::filesystem;

using LostPhoneHome = IdentityHome;

TEST_F(LostPhoneHome, FixedPlanThroughTheCommand) {
  // No shop profile, no paired phone, no node.
  auto first = run("phone_lost_plan");
  ASSERT_FALSE(first.is_error()) << first.error;
  // Comparing the written JSON pins the order of members and steps as well as the wording, so
  // moving a step fails here too.
  EXPECT_EQ(json_write(first.value),
            R"({"calm":"지갑은 안전합니다. 폰에는 열쇠가 들어 있지 않습니다.",)"
            R"("risk":"잃어버린 폰으로 가게 화면을 열 수 있습니다 — 주문 보기, 상태 바꾸기, 문 열기까지.",)"
            R"("steps":[{"do":"출입 문을 잠시 수동으로 돌립니다","why":"가장 급한 것은 문입니다"},)"
            R"({"do":"[모든 폰 로그아웃]을 누릅니다","why":"잃어버린 폰의 주소가 즉시 무효가 됩니다"},)"
            R"({"do":"새 QR을 뽑아 직원 폰에 다시 붙입니다","why":"직원 폰도 같이 끊기므로 다시 연결해야 합니다"}],)"
            R"("not_needed":["지갑 암호를 바꿀 필요는 없습니다 — 폰은 암호를 모릅니다.","자산을 옮길 필요도 없습니다."]})");
  EXPECT_EQ(json_write(run("phone_lost_plan").value), json_write(first.value));
  // It changes nothing.
  EXPECT_TRUE(fs::is_empty(data_.path()));
}

}  // namespace
}  // namespace qs::recovery::identity_test
