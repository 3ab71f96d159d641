#pragma once
// What the program learns about the computer before it sets up the node:
// model, processors, memory, battery, free disk, the disk the chain and the
// IPFS repository take; the set-up suggestions made from it; applying the
// accepted set-up and the disk check.
//
// Linux sources: /sys/class/dmi/id/product_name for the model, /proc/meminfo
// for memory, /sys/class/power_supply for a battery, statvfs for free space,
// the scheduler's CPU set (else sysconf) for processors.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::node {

namespace fs = std::filesystem;

// --- readers of the system's texts (pure) ---

// An unsigned decimal with one optional leading "+"; nothing otherwise.
std::optional<std::uint64_t> read_unsigned_decimal(std::string_view text);
// The kB figure of a /proc/meminfo line "<key>: <n> kB".
std::optional<std::uint64_t> meminfo_kib(std::string_view meminfo, std::string_view key);
// A /sys/class/power_supply entry that is the computer's own battery (not
// that of a mouse or other device).
bool power_supply_is_battery(std::string_view type_text, std::string_view scope_text);
// Whether any line of "dorod.conf" sets a non-zero prune size.
bool conf_text_pruned(std::string_view conf_text);

// --- probes ---

std::optional<std::uint64_t> total_memory_bytes();
// Whole GiB of physical memory.
std::optional<std::uint64_t> total_memory_gb();
// Memory available to programs, in KiB and in whole MiB.
std::optional<std::uint64_t> free_memory_kib();
std::optional<std::uint64_t> free_memory_mb();
// Processors this program may run on; 0 when it cannot be told.
std::uint64_t usable_processors();

// --- the survey ---

struct MachineFacts {
  std::string model;
  std::uint64_t cores = 0;  // 0: not known
  std::optional<std::uint64_t> memory_bytes;
  bool battery = false;
  std::optional<std::uint64_t> free_disk_bytes;
};
MachineFacts probe_machine();

// The graphics-card record shown with the survey (fixed values: nothing is
// examined).
struct GpuInfo {
  std::string chipset;
  bool can_mine = false;
  std::string why;
  bool apple_silicon = false;
};
const RecordForm<GpuInfo>& record_form(Tag<GpuInfo>);
GpuInfo detected_gpu_info();

struct MachineSurvey {
  std::string model;
  std::uint64_t cores = 0;
  std::uint64_t memory_gb = 0;
  std::uint64_t free_disk_gb = 0;
  bool laptop = false;
  GpuInfo gpu;
};
const RecordForm<MachineSurvey>& record_form(Tag<MachineSurvey>);

MachineSurvey machine_survey_from(const MachineFacts& facts);
MachineSurvey machine_survey();

// Whole GiB the chain and the IPFS repository take.
struct DiskUsage {
  std::uint64_t chain_gb = 0;
  std::uint64_t ipfs_gb = 0;
  std::uint64_t total_gb = 0;
  bool pruned = false;
  std::uint64_t reclaimable_gb = 0;
};
const RecordForm<DiskUsage>& record_form(Tag<DiskUsage>);

DiskUsage disk_usage_at(const fs::path& node_dir, const fs::path& ipfs_repo);
DiskUsage disk_usage();
// Bytes of every regular file below the folder; links are not followed.
std::uint64_t tree_size_bytes(const fs::path& dir);

// The set-up suggestion of the command `suggest_setup`: what was seen of
// the computer (null where unknown), the suggested set-up, the reasons and
// what the owner must still do.
struct SeenMachine {
  std::optional<std::uint64_t> cores;
  std::optional<double> memory_gb;
  std::optional<double> free_gb;
};
const RecordForm<SeenMachine>& record_form(Tag<SeenMachine>);

struct SuggestedSetup {
  bool full_chain = true;
  bool mining = false;
  std::optional<std::uint64_t> miner_threads;
  std::optional<double> ipfs_gb;
};
const RecordForm<SuggestedSetup>& record_form(Tag<SuggestedSetup>);

struct SetupSuggestion {
  SeenMachine seen;
  SuggestedSetup suggest;
  std::vector<std::string> why;
  std::vector<std::string> must_do;
};
const RecordForm<SetupSuggestion>& record_form(Tag<SetupSuggestion>);

SetupSuggestion suggest_setup_from(std::uint64_t processors, std::optional<std::uint64_t> memory_bytes,
                                   std::optional<std::uint64_t> free_bytes);
SetupSuggestion suggest_setup();

// The node set-up advice: the survey it was made from (as given), the
// owner's answer, the settings to write and what they cost.
struct SetupConf {
  std::int64_t server = 1;
  std::int64_t dbcache = 0;
  std::int64_t maxconnections = 0;
  std::int64_t maxmempool = 0;
  std::optional<std::int64_t> prune;
};
const RecordForm<SetupConf>& record_form(Tag<SetupConf>);

struct SetupAdvice {
  Json machine;
  bool shop_only = false;
  SetupConf conf;
  std::string ipfs_profile;
  std::vector<std::string> reasons;
  std::uint64_t disk_use_gb = 0;
  std::uint64_t disk_free_after = 0;
  bool offer_mining = false;
  std::string mining_note;
  bool irreversible = false;
};
const RecordForm<SetupAdvice>& record_form(Tag<SetupAdvice>);

// From a survey (members it lacks take fallbacks) and the owner's answer.
SetupAdvice setup_advice_from(const Json& survey, bool shop_only);
SetupAdvice setup_advice(bool shop_only);
inline SetupAdvice recommend_setup() { return setup_advice(false); }
inline SetupAdvice recommend_setup_for(bool shop_only) { return setup_advice(shop_only); }

// {known, short} when the free space is not known; {known, short, free_gb,
// need_gb} and, when short, `message`.
struct DiskCheck {
  bool known = false;
  bool short_of_space = false;
  std::optional<std::uint64_t> free_gb;
  std::optional<std::uint64_t> need_gb;
  std::optional<std::string> message;
};
const RecordForm<DiskCheck>& record_form(Tag<DiskCheck>);

DiskCheck disk_check_from(std::optional<std::uint64_t> free_bytes);
DiskCheck disk_space_check();
// The same, run on the pool for blocking work; never fails.
DiskCheck start_disk_check();

// The IPFS step of apply_setup: the IPFS module installs its profile
// application here (without one, the profile counts as not applied).
void set_ipfs_profile_step(std::function<Result<Json>(std::string_view)> step);

struct SetupApplied {
  bool conf_written = true;
  bool ipfs_applied = false;
  bool needs_node_restart = true;
  std::string note;
};
const RecordForm<SetupApplied>& record_form(Tag<SetupApplied>);

// Lays the accepted settings over the current ones and writes them; then
// switches the IPFS profile. `apply_profile` is the IPFS step (the daemon
// call unless a test gives another).
Result<SetupApplied> apply_setup(const Json& conf, std::string_view ipfs_profile);
Result<SetupApplied> apply_setup_with(const Json& conf, std::string_view ipfs_profile,
                                      const std::function<Result<Json>(std::string_view)>& apply_profile);

}  // namespace qs::node
