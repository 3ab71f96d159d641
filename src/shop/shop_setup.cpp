#include "shop/shop_setup.h"

#include <utility>

#include "base/files.h"
#include "base/record_describe.h"
#include "home/paths.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"
#include "shop/shop_chain.h"

namespace qs::shop {

BOOST_DESCRIBE_STRUCT(SetupStep, (), (key, title, why, go, state, note))
const RecordForm<SetupStep>& record_form(Tag<SetupStep>) {
  static const RecordForm<SetupStep> form = described_form<SetupStep>("SetupStep");
  return form;
}

BOOST_DESCRIBE_STRUCT(ShopSetupChecklist, (), (steps, next, asset, ready))
const RecordForm<ShopSetupChecklist>& record_form(Tag<ShopSetupChecklist>) {
  static const RecordForm<ShopSetupChecklist> form = described_form<ShopSetupChecklist>("ShopSetupChecklist");
  return form;
}

SetupStep setup_step(std::string key, std::string title, std::string why, std::string go, std::string state,
                     std::string note) {
  return SetupStep{std::move(key), std::move(title), std::move(why),
                   std::move(go),  std::move(state), std::move(note)};
}

std::vector<Json> load_doors() {
  using Doors = std::vector<Json>;
  return read_file(app_home_dir() / "doors.json", kSettingsMost)
      .match(
          [](std::string_view bytes) {
            auto document = json_parse(bytes);
            if (!document || !document->is_object()) return Doors();
            const Json* doors = json_member(*document, "doors");
            if (!doors || !doors->is_array()) return Doors();
            return Doors(doors->begin(), doors->end());
          },
          [] { return Doors(); }, [](std::string) { return Doors(); });
}

namespace {

constexpr const char* kCannotTellPrefix = "지금은 확인할 수 없습니다 — ";

}  // namespace

ShopSetupChecklist shop_setup() {
  ShopSetupChecklist out;

  std::string asset_state;
  std::string asset_note;
  bool lookup_failed = false;
  if (auto found = list_shop_assets(); !found) {
    lookup_failed = true;
    asset_state = "unknown";
    asset_note = kCannotTellPrefix + owner_failure_text(found.error());
  } else if (found->asset && !found->asset->empty()) {
    out.asset = *found->asset;
    asset_state = "done";
    asset_note = out.asset + " 을(를) 갖고 계십니다.";
  } else {
    asset_state = "todo";
    asset_note = "아직 없습니다. 아래 「공개 장부의 가게」에서 이름을 적고 등록하시면 됩니다.";
  }

  std::string shop_state;
  std::string shop_note;
  if (out.asset.empty()) {
    shop_state = lookup_failed ? "unknown" : "todo";
    shop_note = lookup_failed ? "먼저 팔 것을 확인해야 합니다." : "팔 것을 먼저 만드셔야 합니다.";
  } else if (auto data = node_rpc("getassetdata", Json::array({out.asset})); !data) {
    shop_state = "unknown";
    shop_note = kCannotTellPrefix + owner_failure_text(data.error());
  } else if (!member_text(*data, "ipfs_hash").empty()) {
    shop_state = "done";
    shop_note = "손님이 폰으로 볼 수 있습니다.";
  } else {
    shop_state = "todo";
    shop_note = "가게 이름·사진·파는 것을 아직 안 올리셨습니다.";
  }

  const std::size_t doors = load_doors().size();
  const std::string door_state = doors > 0 ? "done" : "todo";
  const std::string door_note = doors > 0 ? "문 " + std::to_string(doors) + "개가 등록돼 있습니다."
                                          : "회원이 스스로 들어오게 하시려면 문을 등록하세요.";

  out.steps.push_back(setup_step("asset", "가게 이름 만들기",
                                 "가게 이름을 공개 장부에 냅니다. 이게 있어야 손님이 찾아옵니다. 한 번만 하면 됩니다.",
                                 "shop", asset_state, asset_note));
  out.steps.push_back(setup_step("shop", "가게 열기", "손님이 폰으로 보고 살 수 있는 화면이 열립니다.", "shop",
                                 shop_state, shop_note));
  out.steps.push_back(setup_step("door", "입구에 문 달기 (선택)",
                                 "회원권을 가진 분이 스스로 들어오게 합니다. 헬스장·스터디카페에 씁니다.", "door",
                                 door_state, door_note));

  out.ready = true;
  for (const SetupStep& step : out.steps) {
    if (step.state == "todo" && step.key != "door") {
      out.next = step.key;
      out.ready = false;
      break;
    }
  }
  return out;
}

}  // namespace qs::shop
