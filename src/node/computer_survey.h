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

#include "base/json.h"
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
// Free bytes for the user on the file system that holds the path (the
// nearest existing folder when the path is not there yet).
std::optional<std::uint64_t> drive_free_bytes(const fs::path& path);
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
Json detected_gpu_info();

// {model, cores, memory_gb, free_disk_gb, laptop, gpu}.
Json machine_survey_from(const MachineFacts& facts);
Json machine_survey();

// {chain_gb, ipfs_gb, total_gb, pruned, reclaimable_gb}.
Json disk_usage_at(const fs::path& node_dir, const fs::path& ipfs_repo);
Json disk_usage();
// Bytes of every regular file below the folder; links are not followed.
std::uint64_t tree_size_bytes(const fs::path& dir);

// The set-up suggestion of the command `suggest_setup`.
Json suggest_setup_from(std::uint64_t processors, std::optional<std::uint64_t> memory_bytes,
                        std::optional<std::uint64_t> free_bytes);
Json suggest_setup();

// The node set-up advice from a survey and the owner's answer.
Json setup_advice_from(const Json& survey, bool shop_only);
Json setup_advice(bool shop_only);
inline Json recommend_setup() { return setup_advice(false); }
inline Json recommend_setup_for(bool shop_only) { return setup_advice(shop_only); }

// {known, short, free_gb, need_gb, message} for free bytes (or nothing).
Json disk_check_from(std::optional<std::uint64_t> free_bytes);
Json disk_space_check();
// The same, run on the pool for blocking work; never fails.
Json start_disk_check();

// The IPFS step of apply_setup: the IPFS module installs its profile
// application here (without one, the profile counts as not applied).
void set_ipfs_profile_step(std::function<Result<Json>(std::string_view)> step);

// Lays the accepted settings over the current ones and writes them; then
// switches the IPFS profile. `apply_profile` is the IPFS step (the daemon
// call unless a test gives another).
Result<Json> apply_setup(const Json& conf, std::string_view ipfs_profile);
Result<Json> apply_setup_with(const Json& conf, std::string_view ipfs_profile,
                              const std::function<Result<Json>(std::string_view)>& apply_profile);

}  // namespace qs::node
