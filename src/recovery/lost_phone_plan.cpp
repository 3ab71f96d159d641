#include "recovery/lost_phone_plan.h"

#include "base/record_describe.h"

namespace qs::recovery {

const RecordForm<LostPhoneStep>& record_form(Tag<LostPhoneStep>) {
  static const RecordForm<LostPhoneStep> form{"LostPhoneStep",
                                              {{"do", &LostPhoneStep::what}, {"why", &LostPhoneStep::why}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(LostPhonePlan, (), (calm, risk, steps, not_needed))
const RecordForm<LostPhonePlan>& record_form(Tag<LostPhonePlan>) {
  using P = LostPhonePlan;
  static const RecordForm<P> form = described_form<P>("LostPhonePlan");
  return form;
}

const LostPhonePlan& lost_phone_plan() {
  static const LostPhonePlan plan{
      "지갑은 안전합니다. 폰에는 열쇠가 들어 있지 않습니다.",
      "잃어버린 폰으로 가게 화면을 열 수 있습니다 — 주문 보기, 상태 바꾸기, 문 열기까지.",
      {
          {"출입 문을 잠시 수동으로 돌립니다", "가장 급한 것은 문입니다"},
          {"[모든 폰 로그아웃]을 누릅니다", "잃어버린 폰의 주소가 즉시 무효가 됩니다"},
          {"새 QR을 뽑아 직원 폰에 다시 붙입니다", "직원 폰도 같이 끊기므로 다시 연결해야 합니다"},
      },
      {
          "지갑 암호를 바꿀 필요는 없습니다 — 폰은 암호를 모릅니다.",
          "자산을 옮길 필요도 없습니다.",
      },
  };
  return plan;
}


}  // namespace qs::recovery
