/*
 * Gives the owner's phone a report on the shop computer and lets it open the shop. The report is
 * gathered in one blocking job from the services, the node, the disk, the stored identity and the
 * backups, then sent as a single record. Both routes check owner access before doing anything.
 */
#include <string>
#include <vector>

#include "backup/backup_records.h"
#include "backup/backup_survey.h"
#include "base/json.h"
#include "base/record.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "chain/network_state.h"
#include "node/computer_survey.h"
#include "node/node_stop.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"
#include "recovery/node_identity.h"
#include "runtime/runtime.h"
#include "shop_owner/owner_routes.h"
#include "shop_server/device_roles.h"
#include "shop_server/gates.h"
#include "shop_server/json_replies.h"

namespace qs::shop_owner {

namespace {

// The node's name stays Json because it is passed on as the identity holds it, whatever its kind.
struct MachineReply {
  Json node_name;
  node::ServiceProbe services;
  chain::NetworkState network;
  node::DiskUsage disk;
  backup::SurveyAnswer backup;
};

BOOST_DESCRIBE_STRUCT(MachineReply, (), (node_name, services, network, disk, backup))
const RecordForm<MachineReply>& record_form(Tag<MachineReply>) {
  using R = MachineReply;
  static const RecordForm<R> form = described_form<R>("MachineReply");
  return form;
}

}  // namespace

ServerResponse admin_machine_route(const shop_server::ServerState& state, ServerRequest& request) {
  if (auto deny = shop_server::owner_request_allowed(state, request)) return shop_server::deny_reply(*deny);
  // The whole survey runs as one job through rt_run_blocking, since it asks the node and looks at
  // the disk.
  MachineReply reply = rt_run_blocking([] {
    MachineReply r;
    r.services = node::services_status();
    const Result<Json> count = node_rpc("getconnectioncount", Json::array());
    // A count the node gave as a whole number, else none at all.
    const std::int64_t peers = count.ok() ? json_i64(&*count).value_or(0) : 0;
    // A failed call or a count that is no whole number arrives here as 0 peers, so a stopped node
    // does not fail the report.
    r.network = chain::network_state_for(peers);
    r.disk = node::disk_usage();
    const Json identity = recovery::load_or_create_node_json();
    const Json* name = json_member(identity, "name");
    // An identity without a name gives an empty string, not null.
    r.node_name = name ? *name : Json("");
    r.backup = backup::backup_status();
    return r;
  });
  return shop_server::record_reply(HttpStatus::ok, reply);
}

ServerResponse machine_start_route(const shop_server::ServerState& state, ServerRequest& request) {
  if (auto deny = shop_server::owner_request_allowed(state, request)) return shop_server::deny_reply(*deny);
  return shop_server::json_value_render(record_json(node::open_shop()));
}

}  // namespace qs::shop_owner
