#include "home/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/files.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "home/app_home.h"
#include "home/node_conf_text.h"

namespace qs {

namespace {

constexpr std::string_view kSavedChoiceFile = "dorod-datadir.txt";
constexpr std::string_view kWalletMadeFile = "wallet-made-here";

// Decodes UTF-8, putting U+FFFD in place of every byte that does not start
// a well-formed sequence.
std::string utf8_lossy(std::string_view s) {
  if (utf8_valid(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t len = 1;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) len = 3;
    else if (c >= 0xF0 && c <= 0xF4) len = 4;
    if (c < 0x80) {
      out += s[i++];
      continue;
    }
    if (len > 1 && i + len <= s.size() && utf8_valid(s.substr(i, len))) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

bool blank(std::string_view s) { return trim_unicode_ws(s).empty(); }

void add_candidate(std::vector<fs::path>& list, const fs::path& p) {
  if (!p.is_absolute()) return;
  for (const auto& have : list)
    if (have == p) return;  // component by component
  list.push_back(p);
}

fs::path qt_conf_path() { return home_dir() / ".config" / "Dorod" / "Dorod-Qt.conf"; }

}  // namespace

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  if (!utf8_valid(s)) return std::nullopt;
  return s;
}

std::string path_text(const fs::path& p) { return utf8_lossy(p.native()); }

fs::path home_dir() {
  if (auto h = env_text("HOME"); h && !blank(*h)) return fs::path(*h);
  // The account's own home folder stands in for the profile folder.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : tmp;
}

fs::path app_home_base() {
  if (auto v = env_text("XDG_DATA_HOME"); v && !v->empty()) return fs::path(*v);
  return home_dir() / ".local" / "share";
}

fs::path app_home_dir() {
  if (auto v = env_text("QUORN_DOROD_HOME"); v && !blank(*v)) return fs::path(*v);
  return app_home_choice().using_dir;
}

fs::path app_home_path(std::string_view name) { return app_home_dir() / fs::path(std::string(name)); }

std::string map_legacy_path(std::string_view text) { return map_legacy_path(app_home_choice(), text); }

std::string map_legacy_path(const AppHomeChoice& c, std::string_view text) {
  if (c.legacy == c.using_dir) return std::string(text);
  const std::string legacy = path_text(c.legacy);
  if (text.substr(0, legacy.size()) != legacy) return std::string(text);
  std::string_view rest = text.substr(legacy.size());
  if (!rest.empty() && rest[0] != '/' && rest[0] != '\\') return std::string(text);
  return path_text(c.using_dir) + std::string(rest);
}

fs::path default_node_datadir() { return home_dir() / ".dorod"; }

std::optional<fs::path> qt_conf_data_dir(std::string_view conf_text) {
  size_t pos = 0;
  while (pos <= conf_text.size()) {
    size_t end = conf_text.find('\n', pos);
    if (end == std::string_view::npos) end = conf_text.size();
    std::string_view line = conf_text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || trim_unicode_ws(line.substr(0, eq)) != "strDataDir") continue;
    std::string_view value = trim_unicode_ws(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    fs::path p{std::string(value)};
    if (p.is_absolute()) return p;
  }
  return std::nullopt;
}

std::vector<fs::path> dorod_datadir_candidates() {
  std::vector<fs::path> list;
  const fs::path home = home_dir();
  add_candidate(list, default_node_datadir());
  add_candidate(list, home / ".dorod");
  if (auto v = env_text("XDG_DATA_HOME"); v && !v->empty()) add_candidate(list, fs::path(*v) / "Dorod");
  add_candidate(list, home / ".config" / "DorodCore");
  // A settings file that is missing or cannot be read names no candidate.
  read_file(qt_conf_path(), kSettingsMost)
      .match(
          [&](std::string_view text) {
            if (auto p = qt_conf_data_dir(utf8_lossy(text))) add_candidate(list, *p);
          },
          [] {}, [](std::string) {});
  return list;
}

namespace {

// "wallet.dat" in `dir`, in "wallets" or in a named wallet's folder there.
bool wallet_file_in(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_regular_file(dir / "wallet.dat", ec)) return true;
  const fs::path wallets = dir / "wallets";
  if (fs::is_regular_file(wallets / "wallet.dat", ec)) return true;
  fs::directory_iterator it(wallets, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    if (fs::is_regular_file(it->path() / "wallet.dat", e2)) return true;
  }
  return false;
}

}  // namespace

bool has_wallet_dat(const fs::path& dir) {
  if (wallet_file_in(dir)) return true;
  // On a test network the node keeps its wallet in that network's folder.
  const fs::path net = node_network_dir(dir);
  return net != dir && wallet_file_in(net);
}

fs::path saved_datadir_file() { return app_home_dir() / kSavedChoiceFile; }

std::optional<fs::path> saved_datadir_in(std::string_view text) {
  if (!utf8_valid(text)) return std::nullopt;
  fs::path p{std::string(trim_unicode_ws(text))};
  std::error_code ec;
  if (p.is_absolute() && fs::is_directory(p, ec)) return p;
  return std::nullopt;
}

std::optional<fs::path> saved_dorod_datadir() {
  using Saved = std::optional<fs::path>;
  return read_file(saved_datadir_file(), kSettingsMost)
      .match([](std::string_view text) { return saved_datadir_in(text); }, [] { return Saved(); },
             [](std::string) { return Saved(); });
}

fs::path found_node_datadir() {
  for (const auto& c : dorod_datadir_candidates())
    if (has_wallet_dat(c)) return c;
  return default_node_datadir();
}

fs::path node_data_dir() {
  if (auto saved = saved_dorod_datadir()) return *saved;
  return found_node_datadir();
}

void remember_wallet_made_in(const fs::path& datadir) {
  const fs::path home = app_home_dir();
  (void)ensure_owner_only_dir(home);
  (void)write_file_atomic(home / kWalletMadeFile, path_text(datadir));
}

bool wallet_made_in(const fs::path& datadir) {
  return read_file(app_home_dir() / kWalletMadeFile, kSettingsMost)
      .match([&](std::string_view made) { return made == path_text(datadir); }, [] { return false; },
             [](std::string) { return false; });
}

std::uint64_t files_size_gb(const fs::path& dir) { return regular_files_bytes(dir) >> 30; }

bool has_block_files(const fs::path& blocks_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(blocks_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = path_text(it->path().filename());
    // "blk" and five digits, as the node numbers its block files.
    if (name.size() != 12 || !name.starts_with("blk") || !name.ends_with(".dat")) continue;
    if (!std::all_of(name.begin() + 3, name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::error_code kind;
    if (it->is_regular_file(kind)) return true;
  }
  return false;
}

Json app_folder_notice(const AppHomeChoice& c) {
  const std::string using_text = path_text(c.using_dir);
  const std::string old_text = path_text(c.legacy);
  std::string kind, message;
  if (c.outcome == AppDirOutcome::Legacy) {
    std::string why;
    switch (c.reason) {
      case LegacyReason::NewIsNotAFolder:
        why.assign(kAppHomeName);
        why += " 자리에 폴더가 아닌 것이 있어서";
        break;
      case LegacyReason::NewHasNoData:
        why = "새 폴더(";
        why.append(kAppHomeName);
        why += ")에 다른 파일이 이미 있어서";
        break;
      case LegacyReason::ProgramRunning: why = "노드나 IPFS 파일창고가 아직 돌고 있어서"; break;
      case LegacyReason::RenameFailed:
      case LegacyReason::None: why = "다른 프로그램이 폴더를 쓰고 있어서"; break;
    }
    kind = "using-old-folder";
    message = "자료 폴더 이름을 ";
    message.append(kAppHomeName);
    message += "로 바꾸려 했지만 " + why + " 이번에는 옛 폴더(" + using_text +
               ")를 그대로 써요. 자료는 그대로 안전하고, 프로그램을 다시 켜면 한 번 더 시도해요.";
  } else if (c.outcome == AppDirOutcome::BothHaveData) {
    kind = "both-have-data";
    message = "옛 폴더(" + old_text + ")에도 가게 자료가 있어요. 지금은 새 폴더(" + using_text +
              ")만 쓰고, 옛 폴더는 지우지도 합치지도 않고 그대로 두었어요. 어느 쪽 자료를 쓸지는 직접 정해 주세요.";
  }
  if (kind.empty()) return nullptr;
  Json notice = Json::object();
  notice["kind"] = kind;
  notice["message"] = message;
  notice["using"] = using_text;
  notice["old_folder"] = old_text;
  return notice;
}

BOOST_DESCRIBE_STRUCT(DatadirStatus, (),
                      (path, has_wallet, source, note, chain_gb, has_chain, app_folder_notice, candidates))
const RecordForm<DatadirStatus>& record_form(Tag<DatadirStatus>) {
  static const RecordForm<DatadirStatus> form = described_form<DatadirStatus>("DatadirStatus");
  return form;
}

DatadirStatus node_datadir_status() {
  const fs::path path = node_data_dir();
  const bool saved = saved_dorod_datadir().has_value();
  const bool wallet = has_wallet_dat(path);
  const fs::path net = node_network_dir(path);
  const std::uint64_t chain_gb = files_size_gb(net / "blocks") + files_size_gb(net / "chainstate");

  Json notice = nullptr;
  auto override_home = env_text("QUORN_DOROD_HOME");
  if (!override_home || blank(*override_home)) notice = app_folder_notice(app_home_choice());

  std::vector<std::string> candidates;
  for (const auto& c : dorod_datadir_candidates()) candidates.push_back(path_text(c));

  return DatadirStatus{path_text(path), wallet, saved ? "saved" : (wallet ? "found" : "default"),
                       std::string(!wallet                ? kNoWalletYetNote
                                   : wallet_made_in(path) ? kWalletMadeHereNote
                                                          : kWalletFoundNote),
                       chain_gb,
                       // A chain of any size: its indexes are fixed once it has a block.
                       has_block_files(net / "blocks"), std::move(notice), std::move(candidates)};
}

Result<DatadirStatus> set_node_datadir(std::string_view path) {
  const std::string trimmed(trim_unicode_ws(path));
  const fs::path p{trimmed};
  if (!p.is_absolute()) return fail("폴더 주소가 올바르지 않습니다.");
  std::error_code ec;
  if (!fs::is_directory(p, ec)) return fail("그런 폴더가 없습니다.");
  if (!has_wallet_dat(p)) return fail("이 폴더에 wallet.dat 이 없습니다. 레이븐 코어의 데이터 폴더를 골라 주세요.");
  const fs::path home = app_home_dir();
  (void)ensure_owner_only_dir(home);  // a failure shows in the write below
  Status w = write_file_atomic(home / kSavedChoiceFile, trimmed);
  if (!w) return fail("폴더를 기억하지 못했습니다: " + w.message());
  return node_datadir_status();
}

}  // namespace qs
