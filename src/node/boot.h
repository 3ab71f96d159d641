#pragma once
// The boot step: at every start, once an application mode is in effect, it
// gives the node its default settings, prepares the IPFS repository on
// first use, starts the services and keeps a report for the interface.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "node/node_start.h"

namespace qs::node {

// Notes about the node settings put in place (server, indexes, and UPnP
// when `upnp_default`: every mode but the wallet mode).
std::vector<std::string> node_conf_defaults(bool upnp_default);
// The IPFS repository folder ($IPFS_PATH, else ~/.ipfs) and whether it
// holds "config".
std::string ipfs_repo_dir();
bool ipfs_repo_ready();
// "ipfs init --profile=lowpower".
Status ipfs_init();
// A note about the outside connection, when there is something to tell.
std::optional<std::string> open_outside_connection();
// Whether the miner program "kawpowminer" is here (and where).
struct MiningReadiness {
  bool ready = false;
  std::string why;
  std::optional<std::string> path;
};
const RecordForm<MiningReadiness>& record_form(Tag<MiningReadiness>);
MiningReadiness mining_readiness();

// What the boot did: notes about settings and preparations, the start
// report (with an IPFS preparation that failed among the skipped) and the
// miner's readiness.
struct BootReport {
  std::vector<std::string> notes;
  std::vector<StartedService> started;
  std::vector<SkippedService> skipped;
  MiningReadiness mining;
};
const RecordForm<BootReport>& record_form(Tag<BootReport>);

// The boot has not finished yet.
struct BootPending {
  bool pending = true;
};
const RecordForm<BootPending>& record_form(Tag<BootPending>);

using BootAnswer = std::variant<BootPending, BootReport>;

// Steps owned by other modules, installed by them before the boot runs:
// the tunnel's status ({installed, running, ...}) and its launcher for a
// port (answers {url} or a failure text). A missing step is passed over.
struct BootHooks {
  std::function<Json()> tunnel_status;
  std::function<Result<Json>(int port)> launch_tunnel;
};
void set_boot_hooks(BootHooks hooks);

// Runs the whole boot sequence on the calling thread and stores the report.
void boot_step();
// Ends a boot that still waits for a mode, or has not started the services
// yet (program exit).
void boot_cancel();

void boot_report_store(BootReport report);
// The stored report, or pending.
BootAnswer boot_report();
// Forgets the stored report and a cancel (tests).
void boot_reset_for_tests();

}  // namespace qs::node
