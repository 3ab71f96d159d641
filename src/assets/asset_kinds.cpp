/*
 * Keeps the fixed list of issuable kinds as string literals and hands out owning copies of it,
 * along with the record forms that name their keys. One static table holds the rows; asset_kinds
 * walks it in order, turns whole-RVN burns into sats and works out the owner token a template
 * needs. A caller gets its own vector and can change it without touching the table. Nothing here
 * asks the node or checks a name, so prices and prefixes have to be kept in step with
 * validate_asset_name by hand.
 */
#include "assets/asset_kinds.h"

#include <optional>
#include <string_view>
#include <vector>

#include "base/record_describe.h"

namespace qs::assets {

namespace {

// Views, not strings: they point at literals in kinds_catalogue, which live for the whole run. A
// row filled from a temporary string would be left dangling.
struct KindExample {
  std::string_view for_case, name, why;
};
// name_prefix must end in exactly one separator, "/" for sub names or "#" for unique ones, because
// asset_kinds cuts off its last character to get the parent's name.
struct KindPreset {
  std::string_view kind, name_prefix;
  int qty, units;
  bool reissuable, cover_required;
};
// Rows are filled by position, so a member added in the middle or moved has to be matched in every
// row. Two swapped texts would still compile.
struct KindRow {
  std::string_view id, name;
  // validate_asset_name gives the same prices for root, sub, unique, qualifier and restricted
  // names, so a change belongs in both places. A template costs what its preset's kind costs: song
  // issues a sub name, so 100; game_item issues a unique one, so 5.
  std::int64_t burn;  // whole RVN
  std::string_view form, one_line;
  std::vector<std::string_view> when;
  std::vector<KindExample> examples;
  std::string_view not_for;
  std::optional<KindPreset> preset;  // templates only
};

// Built on the first call and kept until the program ends; the language lets only one thread run
// that first build. The row order here is the order asset_kinds returns.
const std::vector<KindRow>& kinds_catalogue() {
  static const std::vector<KindRow> rows = {
      {"song",
       "노래",
       100,
       "QUORN/SONG/제목",
       "한 곡을 한정판으로 냅니다. 산 사람이 팬이 됩니다.",
       {"곡을 한정 수량으로 팔 때", "산 사람에게 나중에 소식을 보내고 싶을 때"},
       {{"낱곡", "QUORN/SONG/VELMORANTE", "벨모란 100장. 산 사람 지갑이 소식 채널을 자동 구독합니다"},
        {"제목", "제목은 로마자 19자까지", "한글은 자산 이름에 못 씁니다. 전체 30자가 한계입니다"}},
       "아직 안 만든 곡. 표지를 안 붙이면 영원히 못 붙입니다.",
       KindPreset{"sub", "QUORN/SONG/", 100, 0, false, true}},
      {"game_item",
       "게임 아이템",
       5,
       "QUORN/GAME#이름",
       "미르단에서 쓰는 물건 한 점. 세상에 하나뿐입니다.",
       {"게임 안에서 쓸 물건을 팔 때", "번호가 값어치를 만드는 물건일 때"},
       {{"장식", "QUORN/GAME#LAMP001", "별빛 탁상 장식 1번. 산 사람 방에 놓입니다"},
        {"번호", "#LAMP002 · #LAMP003", "같은 물건도 번호가 다르면 다른 물건입니다"}},
       "여럿이 똑같이 갖는 물건. 그건 살 이유가 없습니다 — 수량 있는 하위 자산으로 내세요.",
       KindPreset{"unique", "QUORN/GAME#", 1, 0, false, true}},
      {"book",
       "책",
       100,
       "QUORN/BOOK/제목",
       "한 권을 한정판으로. 산 사람이 독자가 됩니다.",
       {"책을 한정 수량으로 팔 때"},
       {{"책", "QUORN/BOOK/PILATES1", "표지와 본문을 붙여 냅니다"},
        {"제목", "제목은 로마자 18자까지", "한글은 자산 이름에 못 씁니다. 전체 30자가 한계입니다"}},
       "아직 안 쓴 책. 표지를 안 붙이면 영원히 못 붙입니다.",
       KindPreset{"sub", "QUORN/BOOK/", 100, 0, false, true}},
      {"ticket",
       "티켓",
       100,
       "QUORN/TICKET/날짜",
       "공연·행사 입장권. 좌석 수만큼 냅니다.",
       {"행사 입장권을 미리 팔 때"},
       {{"공연", "QUORN/TICKET/20261024", "그날 입장권. 수량이 곧 좌석 수입니다"},
        {"확인", "입구에서 지갑을 봅니다", "가진 사람만 들어옵니다"}},
       "좌석 번호가 다 달라야 하는 공연. 그건 고유 자산 여러 개입니다.",
       KindPreset{"sub", "QUORN/TICKET/", 100, 0, false, true}},
      {"root",
       "루트 자산",
       500,
       "QUORN",
       "새 이름 하나. 이 아래로 모든 것이 갈라집니다.",
       {"가게·브랜드 이름을 공개 장부에 잡을 때", "앞으로 하위·고유를 만들 계획이 있을 때"},
       {{"체육관", "QUORNGYM", "회원권·수업권이 전부 이 아래로 들어갑니다"},
        {"카페", "GANGNAMCAFE", "쿠폰·굿즈를 하위로 붙입니다"},
        {"음악", "QUORN", "앨범마다 하위 자산을 냅니다"}},
       "한 번 쓰고 말 것. 500 RVN은 이름값이지 물건값이 아닙니다.",
       std::nullopt},
      {"sub",
       "하위 자산",
       100,
       "QUORN/MUSIC",
       "내 루트 아래 갈래. 루트를 가진 사람만 만듭니다.",
       {"상품군·지점·앨범처럼 묶어야 할 때", "이름을 계속 늘려갈 때"},
       {{"체육관", "QUORNGYM/PT", "개인수업권을 회원권과 따로 셉니다"},
        {"카페", "GANGNAMCAFE/COFFEE10", "커피 10잔 쿠폰"},
        {"음악", "QUORN/ALBUM1", "앨범 한 장"}},
       "하나뿐인 물건. 그건 고유 자산이 5 RVN으로 훨씬 쌉니다.",
       std::nullopt},
      {"unique",
       "고유 자산",
       5,
       "QUORN#001",
       "세상에 한 장뿐. 수량이 언제나 1입니다.",
       {"사람마다·물건마다 다른 것", "번호를 붙여야 하는 것"},
       {{"체육관", "QUORNGYM/M#A7K2", "회원 한 명의 회원번호. 17원"},
        {"공연", "QUORN/SHOW#B12", "좌석 하나짜리 티켓"},
        {"작가", "ART/PIECE#0007", "그림 한 점"}},
       "10회권처럼 수량이 필요한 것. 고유는 1로 고정입니다.",
       std::nullopt},
      {"reissue",
       "더 찍기 (재발행)",
       100,
       "이미 있는 자산",
       "다 팔렸을 때 다음 배치를 만듭니다.",
       {"재고가 떨어졌을 때", "발행할 때 '재발행 가능'을 켜 두었을 때"},
       {{"음악", "QUORN/ALBUM1", "50장 팔리면 50장 더"}, {"카페", "CAFE/COUPON", "쿠폰 소진 시 보충"}},
       "재발행 불가로 발행한 자산. 그건 영원히 더 못 찍습니다.",
       std::nullopt},
      {"bulk",
       "고유 여러 개",
       5,
       "ROOT#a, ROOT#b …",
       "고유 자산을 한 트랜잭션에 여러 개.",
       {"회원번호·좌석·일련번호를 한꺼번에 만들 때"},
       {{"체육관", "회원번호 50개", "하나씩 만들면 수수료가 50번 듭니다"}, {"공연", "좌석 A1~A30", "한 번에"}},
       "60개 초과. 한 트랜잭션이 너무 커지면 통째로 거부됩니다.",
       std::nullopt},
      {"qualifier",
       "자격 증명",
       1000,
       "#KYC",
       "주소에 붙이는 도장. 이것만으로는 아무 일도 안 합니다.",
       {"제한 자산을 만들 계획이 있을 때만", "'신원 확인된 사람'을 공개 장부에 표시해야 할 때"},
       {{"규제 지분", "#KYC", "신분 확인을 마친 주소에만 붙입니다"},
        {"지역 한정", "#KR", "국내 거주자만 살 수 있는 것을 만들 때"}},
       "회원 관리. 회원권은 고유 자산 5 RVN이면 되고, 자격 증명은 1,000 RVN입니다.",
       std::nullopt},
      {"restricted",
       "제한 자산",
       1500,
       "$SHARES",
       "자격 있는 주소만 가질 수 있습니다. 공개 장부가 막습니다.",
       {"법적으로 보유자를 가려야 할 때 (지분·증권형)", "아무나 되팔면 안 되는 것"},
       {{"회사 지분", "$QUORNSHARE", "#KYC 있는 주소만 보유. 앱이 아니라 합의 규칙이 강제합니다"},
        {"회원 전용", "$MEMBERONLY", "회원 자격이 없으면 받을 수조차 없습니다"}},
       "일반 상품·쿠폰. 1,500 RVN이고, 자격 증명(1,000)도 따로 있어야 하며, 손님이 자격을 못 받으면 아예 못 삽니다.",
       std::nullopt},
  };
  return rows;
}

}  // namespace

// Spelled out by hand because the key "case" is a C++ keyword and cannot be the member's name;
// for_case stands in for it.
const RecordForm<KindExampleRow>& record_form(Tag<KindExampleRow>) {
  static const RecordForm<KindExampleRow> form{
      "KindExampleRow",
      {{"case", &KindExampleRow::for_case}, {"name", &KindExampleRow::name}, {"why", &KindExampleRow::why}}};
  return form;
}

// Boost.Describe knows only the members listed here, so a new member of KindPresetRow must be
// added to the list as well. The macro has to stand in the struct's own namespace, hence outside
// the unnamed one.
BOOST_DESCRIBE_STRUCT(KindPresetRow, (), (kind, name_prefix, qty, units, reissuable, cover_required))
const RecordForm<KindPresetRow>& record_form(Tag<KindPresetRow>) {
  static const RecordForm<KindPresetRow> form = described_form<KindPresetRow>("KindPresetRow");
  return form;
}

// Keys are given as text, so renaming a member leaves them unchanged. The two omit_absent entries
// are the ones asset_kinds leaves empty for a row without a preset.
const RecordForm<AssetKind>& record_form(Tag<AssetKind>) {
  static const RecordForm<AssetKind> form{"AssetKind",
                                          {{"id", &AssetKind::id},
                                           {"name", &AssetKind::name},
                                           {"burn", &AssetKind::burn},
                                           {"form", &AssetKind::form},
                                           {"one_line", &AssetKind::one_line},
                                           {"when", &AssetKind::when},
                                           {"examples", &AssetKind::examples},
                                           {"not_for", &AssetKind::not_for},
                                           {"needs_owner", &AssetKind::needs_owner, omit_absent},
                                           {"preset", &AssetKind::preset, omit_absent}}};
  return form;
}

std::vector<AssetKind> asset_kinds() {
  std::vector<AssetKind> out;
  for (const KindRow& row : kinds_catalogue()) {
    // Fills the first five members of AssetKind by position; the rest are set below. The burn
    // needs 64 bits: 100 RVN is already 10,000,000,000 sats.
    AssetKind k{std::string(row.id), std::string(row.name), Amount::from_sats(row.burn * Amount::kPerRvn),
                std::string(row.form), std::string(row.one_line)};
    // emplace_back, since a string is built from a string_view only explicitly and push_back would
    // not compile.
    for (auto t : row.when) k.when.emplace_back(t);
    for (const KindExample& e : row.examples)
      k.examples.push_back({std::string(e.for_case), std::string(e.name), std::string(e.why)});
    k.not_for = std::string(row.not_for);
    // needs_owner and preset are set together or not at all, so a reader can take either one as
    // the sign of a template.
    if (row.preset) {
      // The prefix loses its separator and gains "!": "QUORN/SONG/" gives "QUORN/SONG!", and
      // "QUORN/GAME#" gives "QUORN/GAME!".
      const KindPreset& p = *row.preset;
      // The owner token of the parent the template's names are issued under.
      k.needs_owner = std::string(p.name_prefix.substr(0, p.name_prefix.size() - 1)) + "!";
      k.preset = KindPresetRow{std::string(p.kind), std::string(p.name_prefix), p.qty, p.units, p.reissuable,
                               p.cover_required};
    }
    out.push_back(std::move(k));
  }
  return out;
}

}  // namespace qs::assets
