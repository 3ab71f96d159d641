#include <string>
#include <vector>

#include "backup/backup_records.h"
#include "backup/backup_survey.h"
#include "base/json.h"
#include "base/record.h"
#include "node/computer_survey.h"
#include "node/node_stop.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"
#include "recovery/node_identity.h"
#include "runtime/runtime.h"
#include "shop_owner/owner_routes.h"
#include "shop_server/gates.h"
#include "shop_server/json_replies.h"

namespace qs::shop_owner {

namespace {

// What reaching the Ravencoin network changes for the shop.
struct MachineNetwork {
  std::int64_t peers = 0;
  bool online = false;
  bool zero_conf_ok = false;
  std::string headline;
  std::vector<std::string> still_works;
  std::vector<std::string> stopped;
  std::string advice;
  std::int64_t held_hours = 336;
};

struct MachineReply {
  Json node_name;
  node::ServiceProbe services;
  MachineNetwork network;
  node::DiskUsage disk;
  backup::SurveyAnswer backup;
};

MachineNetwork machine_network(std::int64_t peers) {
  MachineNetwork n;
  n.peers = peers;
  n.online = n.zero_conf_ok = peers > 0;
  n.headline = n.online ? std::to_string(peers) + "곳과 연결됨" : "인터넷이 끊겼습니다";
  n.still_works = {"손님 폰 주문 (가게 와이파이만 있으면 됩니다)", "회원권 확인·출입 QR", "수업 신청과 대기자",
                   "메뉴·사진 보여주기"};
  if (!n.online) {
    n.stopped = {"받은 돈 확인 — 새 블록이 오지 않습니다", "보내기 — 받아 두었다가 인터넷이 돌아오면 나갑니다"};
    n.advice = "인터넷이 돌아올 때까지 큰 금액은 현금으로 받으세요. 소액도 확인이 안 된 상태입니다.";
  }
  return n;
}

const RecordForm<MachineNetwork>& record_form(Tag<MachineNetwork>) {
  using N = MachineNetwork;
  static const RecordForm<N> form{"MachineNetwork",
                                  {{"peers", &N::peers},
                                   {"online", &N::online},
                                   {"zero_conf_ok", &N::zero_conf_ok},
                                   {"headline", &N::headline},
                                   {"still_works", &N::still_works},
                                   {"stopped", &N::stopped},
                                   {"advice", &N::advice},
                                   {"held_hours", &N::held_hours}}};
  return form;
}

const RecordForm<MachineReply>& record_form(Tag<MachineReply>) {
  using R = MachineReply;
  static const RecordForm<R> form{"MachineReply",
                                  {{"node_name", &R::node_name},
                                   {"services", &R::services},
                                   {"network", &R::network},
                                   {"disk", &R::disk},
                                   {"backup", &R::backup}}};
  return form;
}

}  // namespace

ServerResponse admin_machine_route(const shop_server::ServerState& state, ServerRequest& request) {
  if (auto deny = shop_server::owner_request_allowed(state, request)) return shop_server::deny_reply(*deny);
  MachineReply reply = rt_run_blocking([] {
    MachineReply r;
    r.services = node::services_status();
    const Result<Json> count = node_rpc("getconnectioncount", Json::array());
    // A count the node gave as a whole number, else none at all.
    const std::int64_t peers = count.ok() ? json_i64(&*count).value_or(0) : 0;
    r.network = machine_network(peers);
    r.disk = node::disk_usage();
    const Json identity = recovery::load_or_create_node_json();
    const Json* name = json_member(identity, "name");
    r.node_name = name ? *name : Json("");
    r.backup = backup::backup_status();
    return r;
  });
  return shop_server::record_reply(200, reply);
}

}  // namespace qs::shop_owner
