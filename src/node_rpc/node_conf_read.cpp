#include "node_rpc/node_conf_read.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include "base/files.h"
#include "base/text.h"
#include "home/paths.h"
#include "node_rpc/file_cache.h"
#include "node_rpc/node_rpc.h"

namespace qs {

namespace {

// The three files the call path looks at. dorod.conf holds the RPC
// password and .cookie is one: cached texts are wiped on release.
struct CallFiles {
  CachedFile choice, conf, cookie;
};
CallFiles& call_files() {
  static CallFiles files;
  return files;
}

NodeCallConf conf_of(std::optional<std::string_view> text) {
  NodeCallConf c;
  if (!text || !utf8_valid(*text)) return c;
  c.rpcport = conf_value_in(*text, "rpcport");
  c.rpcuser = conf_value_in(*text, "rpcuser");
  c.rpcpassword = conf_value_in(*text, "rpcpassword");
  c.network_dir = network_subfolder(*text);
  return c;
}

std::optional<fs::path> saved_choice_of(std::optional<std::string_view> text) {
  return text ? saved_datadir_in(*text) : std::nullopt;
}

// The endpoint with the stamps of the three files it was made from.
struct EndpointMemo {
  fs::path choice_path;
  CachedFile::Stamp choice;
  fs::path dir;  // the chosen folder
  fs::path conf_path;
  std::optional<CachedFile::Stamp> conf;
  fs::path cookie_path;
  std::optional<CachedFile::Stamp> cookie;
  std::shared_ptr<const NodeCallEndpoint> endpoint;
};

std::mutex g_memo_mu;
std::shared_ptr<const EndpointMemo> g_memo;

std::shared_ptr<const EndpointMemo> current_memo() {
  std::lock_guard lock(g_memo_mu);
  return g_memo;
}

void keep_memo(std::shared_ptr<const EndpointMemo> memo) {
  std::lock_guard lock(g_memo_mu);
  g_memo = std::move(memo);
}

// saved_datadir_file(), made again only when $QUORN_DOROD_HOME changes: the
// data home is that variable, or else a choice fixed at start-up.
const fs::path& choice_file_path() {
  thread_local bool made = false;
  thread_local std::optional<std::string> seen;
  thread_local fs::path file;
  const char* home = std::getenv("QUORN_DOROD_HOME");
  if (!made || seen.has_value() != (home != nullptr) || (home && *seen != home)) {
    seen = home ? std::optional<std::string>(home) : std::nullopt;
    file = saved_datadir_file();
    made = true;
  }
  return file;
}

bool is_folder(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads what changed (each file by its own cache) and keeps the result when
// every reading is trusted and the folder was chosen rather than searched.
std::shared_ptr<const NodeCallEndpoint> rebuild_endpoint(const fs::path& choice_path,
                                                         const CachedFile::Look& choice_look) {
  bool trusted = true;
  const auto saved = call_files().choice.with_look(
      choice_path, choice_look, [&trusted](std::optional<std::string_view> text, bool sure) {
        trusted = trusted && sure;
        return saved_choice_of(text);
      });
  const fs::path dir = saved ? *saved : found_node_datadir();

  auto memo = std::make_shared<EndpointMemo>();
  memo->conf_path = dir / "dorod.conf";
  const auto conf_look = CachedFile::look_at(memo->conf_path);
  NodeCallConf conf = call_files().conf.with_look(memo->conf_path, conf_look,
                                                  [&trusted](std::optional<std::string_view> text, bool sure) {
                                                    trusted = trusted && sure;
                                                    return conf_of(text);
                                                  });
  auto endpoint = std::make_shared<NodeCallEndpoint>();
  endpoint->port = node_rpc_port_of(conf.rpcport ? std::optional<std::string_view>(*conf.rpcport) : std::nullopt);
  endpoint->url = "http://127.0.0.1:" + std::to_string(endpoint->port);
  memo->cookie_path = (conf.network_dir.empty() ? dir : dir / conf.network_dir) / ".cookie";

  const auto cookie_look = CachedFile::look_at(memo->cookie_path);
  call_files().cookie.with_look(memo->cookie_path, cookie_look, [&](std::optional<std::string_view> text, bool sure) {
    trusted = trusted && sure;
    const std::string_view t = text ? trim_unicode_ws(*text) : std::string_view();
    if (!t.empty()) endpoint->auth.emplace(t.begin(), t.end());
  });
  if (!endpoint->auth && conf.rpcuser && conf.rpcpassword) {
    endpoint->auth.emplace();
    endpoint->auth->append(*conf.rpcuser).append(":").append(*conf.rpcpassword);
  }
  if (conf.rpcpassword) secure_wipe(*conf.rpcpassword);
  if (!endpoint->auth)
    endpoint->auth_missing = "Could not read " + path_text(memo->cookie_path) +
                             ", and dorod.conf has no rpcuser/rpcpassword. The node is probably not running, or "
                             "was started without server=1.";

  if (trusted && saved && choice_look.stamp) {
    memo->choice_path = choice_path;
    memo->choice = *choice_look.stamp;
    memo->dir = dir;
    memo->conf = conf_look.stamp;
    memo->cookie = cookie_look.stamp;
    memo->endpoint = endpoint;
    keep_memo(std::move(memo));
  } else {
    keep_memo(nullptr);
  }
  return endpoint;
}

}  // namespace

std::optional<std::string> node_conf_value(std::string_view key) {
  return call_files().conf.with(node_call_dir() / "dorod.conf", [key](std::optional<std::string_view> text) {
    return text && utf8_valid(*text) ? conf_value_in(*text, key) : std::nullopt;
  });
}

fs::path node_call_dir() {
  auto saved = call_files().choice.with(saved_datadir_file(), saved_choice_of);
  return saved ? *saved : found_node_datadir();
}

NodeCallConf node_call_conf(const fs::path& dir) {
  NodeCallConf out = call_files().conf.with(dir / "dorod.conf", conf_of);
  out.network_dir = out.network_dir.empty() ? dir : dir / out.network_dir;
  return out;
}

std::shared_ptr<const NodeCallEndpoint> node_call_endpoint() {
  const fs::path& choice_path = choice_file_path();
  const auto choice_look = CachedFile::look_at(choice_path);
  const auto memo = current_memo();
  if (memo && choice_look.stamp == memo->choice && memo->choice_path.native() == choice_path.native()) {
    const auto conf = CachedFile::look_at(memo->conf_path).stamp;
    const auto cookie = CachedFile::look_at(memo->cookie_path).stamp;
    // A file found inside the chosen folder shows the folder is still
    // there; with neither, it is looked at itself.
    if (conf == memo->conf && cookie == memo->cookie && (conf || cookie || is_folder(memo->dir)))
      return memo->endpoint;
  }
  return rebuild_endpoint(choice_path, choice_look);
}

}  // namespace qs
