#pragma once
// The data home and the node's data folder.
//
// Nothing here is cached: the environment, the saved choice file and the
// candidate folders are read anew on every call. Only the start-up choice
// of the data home (app_home.h) is fixed for the process.
//
// Linux places: the local application-data folder is $XDG_DATA_HOME (else
// ~/.local/share); the node software's own folder is ~/.dorod; the folder
// its installer recorded is `strDataDir` in ~/.config/Dorod/Dorod-Qt.conf.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs {

namespace fs = std::filesystem;

struct AppHomeChoice;

// The value of an environment variable when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name);

// A path as UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const fs::path& p);

fs::path home_dir();
// The folder under which the data home lies by default.
fs::path app_home_base();
// The data home: $QUORN_DOROD_HOME when it holds more than white space,
// else the folder of the start-up choice. Never created here.
fs::path app_home_dir();
fs::path app_home_path(std::string_view name);
// Rewrites a stored path that points into the older data home so that it
// points into the data home in use.
std::string map_legacy_path(std::string_view text);
std::string map_legacy_path(const AppHomeChoice& choice, std::string_view text);

fs::path default_node_datadir();
std::vector<fs::path> dorod_datadir_candidates();
// A node wallet file in the folder ("wallet.dat", "wallets/wallet.dat" or
// "wallets/<name>/wallet.dat"), or the same in the folder of the network its
// "dorod.conf" picks (node_network_dir).
bool has_wallet_dat(const fs::path& dir);
std::optional<fs::path> saved_dorod_datadir();
// "dorod-datadir.txt" in the data home: the saved choice of the node folder.
fs::path saved_datadir_file();
// The folder a saved-choice text names, when it is an absolute path to an
// existing folder.
std::optional<fs::path> saved_datadir_in(std::string_view text);
// The node folder when no choice is saved: the first candidate holding a
// wallet, else the default.
fs::path found_node_datadir();
// The saved choice, else the folder found.
fs::path node_data_dir();
// "wallet-made-here" in the data home: the node folder where this program's
// node was started while the folder held no wallet, so that the wallet the
// node then made is told apart from one found there. A failed write only
// loses that wording.
void remember_wallet_made_in(const fs::path& datadir);
bool wallet_made_in(const fs::path& datadir);
// Whole GiB of the files lying directly in the folder (links not counted).
std::uint64_t files_size_gb(const fs::path& dir);
// Whether the folder holds a block file of the node ("blk00000.dat" and on).
bool has_block_files(const fs::path& blocks_dir);

// The notice about the data-home choice for the status: null, or
// {kind, message, using, old_folder}.
Json app_folder_notice(const AppHomeChoice& choice);
inline constexpr std::string_view kWalletFoundNote = "기존 레이븐 코어 지갑을 찾았습니다. 이 폴더를 그대로 씁니다.";
inline constexpr std::string_view kWalletMadeHereNote =
    "이 프로그램이 노드를 처음 켤 때 만든 지갑입니다. 이 폴더를 그대로 씁니다.";
inline constexpr std::string_view kNoWalletYetNote =
    "아직 지갑이 없습니다. 노드를 켜면 이 폴더에 새 지갑을 만듭니다. 레이븐 코어 지갑을 쓰셨다면 그 폴더를 골라 "
    "주세요.";
// The node's data folder as the settings screen shows it.
struct DatadirStatus {
  std::string path;
  bool has_wallet = false;
  std::string source;  // "saved", "found" or "default"
  std::string note;
  std::uint64_t chain_gb = 0;
  bool has_chain = false;  // the node folder holds a block file
  Json app_folder_notice;  // app_folder_notice's value
  std::vector<std::string> candidates;
};
const RecordForm<DatadirStatus>& record_form(Tag<DatadirStatus>);
DatadirStatus node_datadir_status();
Result<DatadirStatus> set_node_datadir(std::string_view path);

// The strDataDir value of a Dorod-Qt.conf text, when it is an absolute path.
std::optional<fs::path> qt_conf_data_dir(std::string_view conf_text);

}  // namespace qs
