/*
 * Holds the table of business kinds and turns it into records. shop_kind_presets fills a local
 * table of literals and passes each row through kind_record, which copies the text into owned
 * strings and turns zeros into absent values. trade_get searches a fresh copy of that list, and
 * its fallback relies on the order of the table.
 */
#include "shop/shop_kinds.h"

#include "base/record_describe.h"

#include <cstdint>
#include <vector>
#include <string>

namespace qs::shop {

namespace {

// Filled by position, so minutes can only be given after a stock value: {"커트", 20000, 0, 30} means
// no stock and 30 minutes. Since 0 stands for none, a sample cannot say that nothing is left.
struct Sample {
  const char* name;
  std::uint64_t price;
  std::uint64_t stock = 0;    // 0: none
  std::uint64_t minutes = 0;  // 0: none
};

struct Kind {
  const char* id;
  const char* name;
  const char* item_word;
  // The rows below give these three flags in this order, as bare true and false; swapping two of
  // them here would still compile and change every kind.
  bool table, stock, booking;
  const char* why;
  std::vector<Sample> sample;
};

ShopKind kind_record(const Kind& k) {
  // item_one is derived from item_word: "메뉴" gives "메뉴 하나".
  ShopKind o{.id = k.id,
             .name = k.name,
             .item_word = k.item_word,
             .item_one = std::string(k.item_word) + " 하나",
             .uses_table = k.table,
             .uses_stock = k.stock,
             .uses_booking = k.booking,
             .why = k.why,
             .sample = {}};
  for (const Sample& s : k.sample) {
    KindSample item{.name = s.name, .price = s.price, .stock = std::nullopt, .minutes = std::nullopt};
    // The optional is set only for a nonzero value, and the record form leaves out absent ones, so
    // 아메리카노 is written with name and price alone.
    if (s.stock) item.stock = s.stock;
    if (s.minutes) item.minutes = s.minutes;
    o.sample.push_back(std::move(item));
  }
  return o;
}

}  // namespace

const RecordForm<KindSample>& record_form(Tag<KindSample>) {
  using S = KindSample;
  static const RecordForm<S> form{"KindSample",
                                  {{"name", &S::name},
                                   {"price", &S::price},
                                   {"stock", &S::stock, omit_absent},
                                   {"minutes", &S::minutes, omit_absent}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(ShopKind, (), (id, name, item_word, item_one, uses_table, uses_stock, uses_booking, why, sample))
const RecordForm<ShopKind>& record_form(Tag<ShopKind>) {
  using K = ShopKind;
  static const RecordForm<K> form = described_form<K>("ShopKind");
  return form;
}

std::vector<ShopKind> shop_kind_presets() {
  // A flag describes the kind, not each sample: the cafe uses stock, yet only 치즈케이크 carries a
  // count. The "etc" row must stay last, because trade_get falls back to the last row; a new kind
  // goes above it.
  const Kind kinds[] = {
      {"cafe", "카페 · 커피", "메뉴", true, true, false, "테이블 QR 로 자리에서 주문받습니다.",
       {{"아메리카노", 4000}, {"카페라떼", 4500}, {"오늘의 드립", 6000}, {"치즈케이크", 6500, 8}}},
      {"restaurant", "식당 · 술집", "메뉴", true, true, false,
       "테이블마다 QR 을 붙이면 번호를 부르지 않아도 됩니다.",
       {{"김치찌개", 9000}, {"제육볶음", 11000}, {"공기밥", 1000}, {"오늘의 반찬", 3000, 20}}},
      {"mart", "마트 · 편의점", "상품", false, true, false,
       "남은 수량이 중요합니다. 다 팔리면 손님 화면에서 바로 「품절」이 됩니다.",
       {{"생수 2L", 1200, 40}, {"우유 1L", 2900, 12}, {"라면 5입", 4500, 25}}},
      {"gym", "체육관 · 필라테스", "이용권", false, false, true,
       "회원권과 출입 확인이 이미 들어 있습니다. 문 앞에 둔 스캐너 폰(「가게 → 휴대폰 주문 서버」의 스캐너용 주소로 연결)에서 씁니다.",
       {{"1개월 자유이용", 120000}, {"3개월 자유이용", 330000}, {"10회 수업", 250000}}},
      {"salon", "미용실 · 네일 · 마사지", "시술", false, false, true,
       "시술마다 걸리는 시간이 다릅니다. 손님이 시간을 골라 예약합니다.",
       {{"커트", 20000, 0, 30}, {"펌", 90000, 0, 120}, {"염색", 80000, 0, 90}}},
      {"clinic", "병원 · 한의원", "진료 항목", false, false, true,
       "접수와 수납만 합니다. 진료 기록은 다루지 않습니다 — 의료법이 따로 있습니다.",
       {{"초진", 15000, 0, 20}, {"재진", 10000, 0, 10}}},
      {"etc", "그 밖에", "품목", false, true, false, "무엇을 파시든 품목과 값만 있으면 됩니다.", {}},
  };
  std::vector<ShopKind> out;
  for (const Kind& k : kinds) out.push_back(kind_record(k));
  return out;
}

ShopKind trade_get(std::string_view id) {
  std::vector<ShopKind> kinds = shop_kind_presets();
  // Moving out of the vector is fine because it is this call's own copy. The comparison is exact,
  // so "Cafe" does not find "cafe" and gets the fallback. back() needs a list that is not empty,
  // which the fixed table ensures.
  for (ShopKind& k : kinds)
    if (k.id == id) return std::move(k);
  return std::move(kinds.back());
}

}  // namespace qs::shop
