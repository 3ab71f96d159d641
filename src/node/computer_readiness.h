#pragma once
// Preparing the computer for the node in one step (`pc_prepare`): the
// antivirus and firewall preparation, a larger node memory cache on request
// and the start at sign-in.
//
// Linux: there are no Defender exclusions, so that step reports honestly
// that nothing is needed. The firewall step opens the node's and the IPFS
// daemon's ports through a fixed helper (pkexec with ufw, else with
// firewall-cmd), each argument separate and no script written anywhere; with
// no such helper it reports the manual step and how to do it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "base/result.h"

namespace qs::node {

namespace fs = std::filesystem;

// One step of the preparation; a failed antivirus step also says how to do
// it by hand.
struct PrepStep {
  std::string what;
  bool ok = false;
  std::string say;
  std::optional<std::string> howto;
};
const RecordForm<PrepStep>& record_form(Tag<PrepStep>);

PrepStep prep_step(std::string_view what, bool ok, std::string_view say);

struct PcPrepared {
  std::vector<PrepStep> step;
  std::uint64_t failed = 0;
  std::string manual;
  std::string folder;
};
const RecordForm<PcPrepared>& record_form(Tag<PcPrepared>);

// The firewall helper's command lines, in order; empty when none exists.
struct FirewallPlan {
  fs::path pkexec;
  std::vector<std::vector<std::string>> runs;  // each: program and its arguments
};
std::optional<FirewallPlan> firewall_plan();

// The antivirus and firewall steps for the node data folder and the data
// home (as texts). Blocks while the owner answers the administrator prompt.
std::vector<PrepStep> prep_av_firewall(std::string_view node_dir, std::string_view app_dir);
// The firewall step for a plan (or none); `run` runs one command line and
// answers its exit code and error output.
struct HelperRun {
  std::optional<int> code;  // nothing: could not be started
  std::string error;
};
PrepStep firewall_step(const std::optional<FirewallPlan>& plan,
                   const std::function<HelperRun(const fs::path&, const std::vector<std::string>&)>& run);

// The command `pc_prepare`.
PcPrepared pc_prepare(bool boost);

}  // namespace qs::node
