/*
 * Supplies the fixed role descriptions shown on screens and the forms that map their fields to
 * record names. The catalogue is built afresh on each call, so callers own what they get.
 */
#include "pairing/role_catalogue.h"

namespace qs::pairing {

const RecordForm<RoleEntry>& record_form(Tag<RoleEntry>) {
  // Built on first use and kept, so the returned reference stays valid. A new RoleEntry field
  // needs a line here too.
  static const RecordForm<RoleEntry> form{"RoleEntry",
                                          {{"id", &RoleEntry::id},
                                           {"name", &RoleEntry::name},
                                           {"can", &RoleEntry::can},
                                           {"cannot", &RoleEntry::cannot},
                                           {"where", &RoleEntry::where},
                                           {"danger", &RoleEntry::danger}}};
  return form;
}

const RecordForm<NoRole>& record_form(Tag<NoRole>) {
  static const RecordForm<NoRole> form{"NoRole", {}};
  return form;
}

std::vector<RoleEntry> build_role_catalogue() {
  // Values follow the field order of RoleEntry. The allowed and refused lists have the same type,
  // so swapping them would still compile.
  return {
      {"owner",
       "사장",
       {"주문·메뉴·회원 전부", "지갑과 송금", "자산 발행·판매", "설정"},
       {},
       "사장님 폰. 이 QR만 다른 사람에게 보이지 마세요.",
       true},
      {"staff",
       "직원",
       // The staff's refund route: a confirmed sale of the last 14 days, to
       // the address that paid it, within the day's and each refund's limit.
       {"들어온 주문 처리", "메뉴 품절 표시", "회원 출입 확인", "회원 찾기·보기", "회원으로 등록", "회원 메모·분류",
        "한도 안의 환불 (최근 14일의 확인된 결제를 보낸 주소로만)"},
       {"지갑·잔액", "송금", "한도를 넘는 환불", "자산 발행", "설정 변경", "회원권 발급"},
       "직원 폰이나 주방 태블릿.",
       false},
      {"scanner",
       "검표",
       {"티켓·회원권 확인", "입장 처리", "회원으로 등록"},
       {"주문 보기", "회원 명단", "그 밖의 모든 것"},
       "문 앞 태블릿. 하루 종일 켜 두는 화면입니다.",
       false},
      {"customer",
       "손님",
       {"메뉴 보기", "주문·결제", "질문"},
       {"다른 사람 주문", "가게 정보 수정"},
       "카운터에 붙이는 QR. 아무나 찍어도 됩니다.",
       false},
  };
}

std::variant<NoRole, RoleEntry> find_role_limits(std::string_view role) {
  // The loop keeps the temporary catalogue alive, and moving an entry out of it harms no one.
  // Matching is exact: "Owner" finds NoRole.
  for (auto& entry : build_role_catalogue())
    if (entry.id == role) return std::move(entry);
  return NoRole{};
}

}  // namespace qs::pairing
