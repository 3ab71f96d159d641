/*
 * Holds the fixed texts and numbers that explain the managed settings to the owner, and builds
 * three ready-made sets of values. conf_options copies a constant table into records that own
 * their strings, while conf_templates fills its value objects through settings. Nothing here reads
 * or writes the configuration file, and each call builds a fresh list.
 */
#include "node/node_options.h"

#include "base/record_describe.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace qs::node {

namespace {

// A row of the constant table. Its views point at string literals, which live as long as the
// program, so rows need no storage of their own.
struct Option {
  std::string_view key, label, unit, type;
  // A number in the row's unit; for a switch, 1 means on.
  std::int64_t recommended;
  // Independent of danger: prune is dangerous without this flag, and addressindex leaves it false
  // while its cost text speaks of a reindex on a node that has already synced.
  bool needs_reindex;
  bool danger;
  std::string_view what, cost, warn;
};

// Row order is the order conf_options returns. Values are positional, and the two flags are
// needs_reindex, then danger, so swapping them would still compile. A key should also stand in
// kManagedConfKeys, because the writer writes only those.
constexpr Option kOptions[] = {
    {"prune", "블록 정리", "MB", "number", 5000, false, true,
     "오래된 블록 파일을 지워 디스크를 줄입니다. 잔액과 자산은 그대로입니다.", "45 GB → 약 5 GB",
     "한 번 켜면 되돌릴 수 없습니다. 끄려면 공개 장부를 처음부터 다시 받아야 합니다(몇 시간). 그리고 이 상태에서는 "
     "12단어로 지갑을 되살려도 옛 거래를 찾지 못합니다 — 지금 지갑은 그대로 쓰지만, 나중에 백업으로 복구할 때는 전부 "
     "보관 상태로 맞춰야 합니다. 또 이 컴퓨터로는 ElectrumX 같은 공개 인프라를 영영 돌릴 수 없게 됩니다(전부 보관 + "
     "txindex가 필요한데, 둘은 같이 못 씁니다)."},
    {"dbcache", "메모리 사용", "MB", "number", 2048, false, false,
     "노드가 쓰는 메모리. 🔴 장부를 처음부터 훑는 동안에는 이 값이 속도를 가장 크게 가릅니다 — 적으면 디스크를 계속 "
     "두드리고, 넉넉하면 메모리에 담아 두고 한 번에 씁니다.",
     "따라잡는 동안 2000~8000 · 다 따라잡으면 450 으로 되돌리세요(계산대 메모리를 노드가 물고 있으면 주문 화면이 "
     "느려집니다)",
     ""},
    {"maxconnections", "연결 수", "개", "number", 16, false, false,
     "다른 노드와 몇 개까지 연결할지. 줄이면 인터넷과 CPU를 덜 씁니다.", "기본 125 · 저사양 16",
     "너무 낮추면(8 미만) 새 블록을 늦게 받습니다."},
    {"maxmempool", "대기 거래 보관", "MB", "number", 100, false, false,
     "아직 블록에 안 들어간 거래를 얼마나 들고 있을지.", "기본 300 · 저사양 100", ""},
    {"assetindex", "자산 전체 색인", "", "switch", 1, true, true,
     "주소별로 어떤 자산을 갖고 있는지 조회할 수 있게 됩니다. 출입 확인이 공개 장부에서 직접 됩니다.",
     "디스크가 조금 늘고, 켤 때 재색인에 몇 시간 걸립니다",
     "켜고 다시 시작하면 노드가 처음부터 다시 훑습니다 — 34GB 라 몇 시간 걸리고, 그동안 손님 주문 확인이 멈춥니다. "
     "밤에 켜세요."},
    {"addressindex", "이 노드로 지갑도 열기", "", "switch", 1, false, true,
     "손님이 이 가게에서 우리 서버 없이 잔액을 봅니다. 켜면 이 서버 자체가 지갑 서버가 됩니다.",
     "색인 디스크가 늘고, **이미 다 받아 놓은 노드**에서 켜면 재색인에 몇 시간 걸립니다",
     "처음 설치하는 컴퓨터라면 대가가 없습니다 — 동기화하면서 같이 쌓입니다. 이미 다 받아 놓았다면 영업이 끝난 뒤에 "
     "켜세요."},
    {"upnp", "바깥 접속 자동으로 열기", "", "switch", 1, false, false,
     "공유기가 이 기능(UPnP)을 지원하면 노드가 TCP 8767 포트를 스스로 열어, 다른 노드가 이 컴퓨터에 접속할 수 있게 "
     "합니다. 노드 현황 사이트에 이 노드가 잡히려면 필요합니다.",
     "인터넷 사용량이 조금 늘 수 있습니다",
     "잔액·송금에는 필요 없습니다. 지갑 열쇠와 송금 권한은 열리지 않습니다. 공유기가 UPnP 를 막았거나 통신사 공유 IP "
     "이면 열리지 않습니다. 켠 뒤 노드를 다시 시작해야 적용되고, 현황 사이트에는 하루쯤 뒤에 잡힙니다."},
    {"server", "이 앱과 연결", "", "switch", 1, false, true, "이 프로그램이 노드와 말할 수 있게 합니다.", "",
     "끄면 이 앱이 아무것도 못 합니다. 켜 두세요."},
};

// A key left out is absent, not 0. That matters later: conf_render drops an absent managed setting
// from the file, while conf_values_with keeps the value already there.
ConfValues settings(std::initializer_list<std::pair<const char*, std::int64_t>> pairs) {
  ConfValues v;
  for (const auto& [k, n] : pairs) v.set(k, n);
  return v;
}

}  // namespace

// Only needs_reindex is left out when absent. An empty unit, cost or warn is still written as an
// empty string.
const RecordForm<ConfOption>& record_form(Tag<ConfOption>) {
  using O = ConfOption;
  static const RecordForm<O> form{"ConfOption",
                                  {{"key", &O::key},
                                   {"label", &O::label},
                                   {"unit", &O::unit},
                                   {"type", &O::type},
                                   {"recommended", &O::recommended},
                                   {"off", &O::off},
                                   {"what", &O::what},
                                   {"cost", &O::cost},
                                   {"needs_reindex", &O::needs_reindex, omit_absent},
                                   {"warn", &O::warn},
                                   {"danger", &O::danger}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(ConfTemplate, (), (id, name, why, values, note))
const RecordForm<ConfTemplate>& record_form(Tag<ConfTemplate>) {
  using T = ConfTemplate;
  static const RecordForm<T> form = described_form<T>("ConfTemplate");
  return form;
}

// The initialiser follows ConfOption's field order, not the row's: off comes after recommended,
// and needs_reindex sits between cost and warn. off is 0 for each setting, and needs_reindex is
// either true or absent, never false.
std::vector<ConfOption> conf_options() {
  std::vector<ConfOption> out;
  for (const Option& o : kOptions)
    out.push_back(ConfOption{std::string(o.key), std::string(o.label), std::string(o.unit), std::string(o.type),
                             o.recommended, 0, std::string(o.what), std::string(o.cost),
                             o.needs_reindex ? std::optional<bool>(true) : std::nullopt, std::string(o.warn),
                             o.danger});
  return out;
}

// These numbers are separate from the catalogue's recommended ones, so changing one does not
// change the other: dbcache is recommended at 2048 but is 300, 450 and 600 here. The 300 of
// lowspec lies under the node default, so dbcache_restore leaves it alone, while the 600 of shop
// would go back to 450.
std::vector<ConfTemplate> conf_templates() {
  std::vector<ConfTemplate> out;
  out.push_back(ConfTemplate{
      "lowspec", "오래된 컴퓨터", "사무실에 굴러다니던 PC, 노트북. 디스크와 메모리를 아낍니다.",
      settings({{"prune", 5000}, {"dbcache", 300}, {"maxconnections", 16}, {"maxmempool", 100}, {"server", 1}}),
      "디스크 45 GB → 5 GB. 되돌리려면 공개 장부를 다시 받아야 합니다."});
  // No prune key, which is what keeps all blocks. Writing exactly these values also removes a
  // managed prune line that the file already had.
  out.push_back(ConfTemplate{"normal", "보통", "요즘 컴퓨터. 디스크가 넉넉하면 이쪽이 빠릅니다.",
                               settings({{"dbcache", 450}, {"maxconnections", 40}, {"server", 1}}),
                               "블록을 전부 보관합니다(약 45 GB)."});
  // The only template that turns on the two index switches; like normal, it sets no prune.
  out.push_back(ConfTemplate{
      "shop", "가게용", "출입 확인을 공개 장부에서 직접 하고 싶을 때. 재색인이 필요합니다.",
      settings({{"dbcache", 600}, {"maxconnections", 40}, {"assetindex", 1}, {"addressindex", 1}, {"server", 1}}),
      "처음 설치하는 컴퓨터면 그냥 켜집니다 — 동기화하면서 색인이 같이 쌓입니다(소스로 확인: 새 DB 는 설정값을 그대로 "
      "씁니다). 이미 다 받아 놓은 컴퓨터라면 한 번 몇 시간 다시 훑으니 밤에 켜세요."});
  return out;
}

}  // namespace qs::node
