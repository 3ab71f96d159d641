#pragma once
// The supervised services' shared state: where their programs are, the
// list of child processes this program started, the marker files of long
// node work, and the waits of the supervision (shortened in tests).
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "platform/process.h"

namespace qs::node {

namespace fs = std::filesystem;

// --- program discovery ---

// Where the search looks, in this order: the install folders (each base
// with each folder name, as base/folder/daemon/name, base/folder/name,
// base/folder/bin/name), PATH, then the folders beside the executable (a
// program found there is copied into the "run" folder of the data home).
struct ProgramPlaces {
  std::vector<fs::path> bases;  // /usr/local, /usr, /opt, ~/.local
  bool use_path = true;
  std::optional<fs::path> exe_dir;  // the folder of /proc/self/exe
  fs::path run_dir;                 // <data home>/run
};
ProgramPlaces default_program_places();
inline constexpr std::string_view kInstallFolderNames[] = {"Dorod",          "DorodCore", "Dorod Core",
                                                           "Ravencoin",      "Ravencoin Core", "DorodCoin"};
inline constexpr std::string_view kBesideExeFolders[] = {
    "vendor", ".", "bin", "../Resources/vendor", "../Resources", "../Resources/bin", "../lib"};

std::optional<std::string> find_node_program_in(std::string_view name, const ProgramPlaces& places);
std::optional<std::string> find_node_program(std::string_view name);
// The install-folder places of the latest unsuccessful search for `name`.
std::vector<std::string> looked_places(std::string_view name);
// The home and node data folders and the node program found (or null).
struct DefaultPaths {
  std::string home;
  std::string data_dir;
  std::optional<std::string> ravend;
};
const RecordForm<DefaultPaths>& record_form(Tag<DefaultPaths>);
DefaultPaths default_paths();

// --- started children ---

struct StartedChild {
  std::string name;  // "node" or "ipfs"
  Child process;
};
void register_child(std::string name, Child process);
std::vector<std::string> started_child_names();
// An entry named "node" whose process has not ended.
bool node_child_running();
// Whether a process holds the lock of a node on the data folder `datadir`
// (its network's ".lock"): a node runs there, answering or not, ours or
// not; one that stopped a moment ago holds it until its process ends.
bool node_folder_held(const std::filesystem::path& datadir);
// Takes every entry out of the list (for the stop).
std::vector<StartedChild> take_started_children();
// Takes the entries of one name out, keeping the others in their order.
std::vector<StartedChild> take_started_children(std::string_view name);

// --- marker files in the data home ---

inline constexpr std::string_view kMarkerReindexArmed = "reindex-armed";
inline constexpr std::string_view kMarkerReindexedAsset = "reindexed-assetindex";
inline constexpr std::string_view kMarkerReindexedAddress = "reindexed-addressindex";
inline constexpr std::string_view kMarkerWordsReindex = "words-reindex";
inline constexpr std::string_view kMarkerChainstateHeal = "chainstate-heal";
inline constexpr std::string_view kMarkerAgentHeld = "reindex-agent-held";

// Any entry of that name, file or folder.
bool marker_exists(std::string_view name);
// Stores the one byte "1"; the system's error text on failure.
Status marker_write(std::string_view name);
void marker_remove(std::string_view name);

// --- waits, hooks and shared flags ---

// Every wait of the supervision goes through here so tests can shorten it.
struct SupervisionTimings {
  std::chrono::milliseconds early_exit_check{1500};
  std::chrono::milliseconds lock_check{2500};
  // How long a start waits for a node that stopped a moment ago (after the
  // wallet's encryption) to let go of the data folder's lock.
  std::chrono::milliseconds lock_release_limit{30000};
  std::chrono::milliseconds stop_poll_limit{20000};
  std::chrono::milliseconds stop_poll_step{250};
  std::chrono::milliseconds shutdown_pause{2500};
  std::chrono::milliseconds ipfs_grace{5000};
  std::chrono::milliseconds open_shop_pause{1500};
  std::chrono::milliseconds heal_pause{3000};
  std::chrono::milliseconds reindex_stop_step{1000};
  int reindex_stop_tries = 60;
  std::chrono::milliseconds reindex_answer_step{2000};
  int reindex_answer_tries = 90;
  std::chrono::milliseconds mode_poll{1000};
};
SupervisionTimings supervision_timings();
void set_supervision_timings(const SupervisionTimings& t);

// The clock of the stop poll: now() and sleep(); tests give a fake one.
struct SupervisionClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};
SupervisionClock supervision_clock();
void set_supervision_clock(SupervisionClock clock);  // empty members: the real clock
void supervision_sleep(std::chrono::milliseconds d);

// The IPFS daemon's API root, "http://127.0.0.1:5001" (tests point it at
// their stand-in).
std::string ipfs_api_root();
void set_ipfs_api_root_for_tests(std::string root);

// While a seed-words restore holds the node: the note for the owner.
std::optional<std::string> words_restore_progress_note();
// A restore command runs in this process, or the restore record is open.
bool words_restore_active();

// A reindex run is under way (never stored).
std::atomic<bool>& reindex_running();

// Called whenever the reasons to keep the computer awake change; the
// keep-awake module installs it.
void set_keep_awake_refresh(std::function<void()> fn);
void keep_awake_refresh();

// The node's launch agent (macOS only): absent on this system, so the hold
// of a reindex run never happens; the run still asks, for its symmetry.
bool node_agent_unload();
void node_agent_load();

// A byte text as UTF-8, invalid sequences replaced by U+FFFD.
std::string utf8_replace_invalid(std::string_view bytes);

}  // namespace qs::node
