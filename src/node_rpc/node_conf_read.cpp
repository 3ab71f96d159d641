#include "node_rpc/node_conf_read.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/never_destroyed.h"
#include "base/text.h"
#include "home/paths.h"
#include "node_rpc/file_cache.h"
#include "node_rpc/node_rpc.h"
#include "node_rpc/node_transport.h"
#include "node_rpc/path_watch.h"

namespace qs {

namespace {

// The three files the call path looks at. dorod.conf holds the RPC
// password and .cookie is one: cached texts are wiped on release.
struct CallFiles {
  CachedFile choice, conf, cookie;
};
CallFiles& call_files() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<CallFiles> files;
  return *files;
}

NodeCallConf conf_of(std::optional<std::string_view> text) {
  NodeCallConf c;
  if (!text || !utf8_valid(*text)) return c;
  c.rpcport = conf_value_in(*text, "rpcport");
  c.rpcuser = conf_value_in(*text, "rpcuser");
  c.rpcpassword = conf_value_in(*text, "rpcpassword");
  const NodeNetwork& network = conf_network(*text);
  c.network_dir = network.subfolder;
  c.default_port = network.rpc_port;
  return c;
}

std::optional<fs::path> saved_choice_of(std::optional<std::string_view> text) {
  return text ? saved_datadir_in(*text) : std::nullopt;
}

// The folder the search found (no folder chosen), with the stamp of every
// path it looked at, taken before it looked: while each keeps its stamp, a
// search would find the same folder.
struct FolderSearch {
  fs::path home;     // home_dir(), where the candidates lie
  std::string xdg;   // $XDG_DATA_HOME, one more candidate
  std::vector<std::pair<fs::path, std::optional<CachedFile::Stamp>>> looked_at;
  fs::path found;
};

// The endpoint with the stamps of the files it was made from.
struct EndpointMemo {
  fs::path choice_path;
  std::optional<CachedFile::Stamp> choice;  // nothing: no choice saved
  fs::path dir;                             // the chosen folder
  // Without a choice: the folder the saved text names, which is no folder
  // yet (once it is, the choice holds), and the search that found `dir`.
  std::optional<fs::path> named;
  std::shared_ptr<const FolderSearch> search;
  fs::path conf_path;
  std::optional<CachedFile::Stamp> conf;
  fs::path cookie_path;
  std::optional<CachedFile::Stamp> cookie;
  std::shared_ptr<const NodeCallEndpoint> endpoint;
  // Set after the stamps above were taken and found again: while it stays
  // quiet, none of the paths they came from has changed.
  std::shared_ptr<PathWatch> watch;
};

std::mutex g_memo_mu;
// Never destroyed: a node call on a runtime thread may still read it as the process ends.
std::shared_ptr<const EndpointMemo>& endpoint_memo() {
  static NeverDestroyed<std::shared_ptr<const EndpointMemo>> value;
  return *value;
}
// Moves on, under g_memo_mu, each time endpoint_memo() is set.
std::atomic<std::uint64_t> g_memo_version{1};

// Every node call asks from its own thread: while the memo stays the one a
// thread saw last, the thread takes it from its own weak reference and
// shares no lock with the others (a lock per call queued them all behind
// whichever holder the scheduler stopped). The weak reference keeps nothing
// alive: a memo let go closes its watch at once.
std::shared_ptr<const EndpointMemo> current_memo() {
  thread_local std::weak_ptr<const EndpointMemo> seen;
  thread_local std::uint64_t seen_version = 0;
  if (g_memo_version.load(std::memory_order_acquire) == seen_version) return seen.lock();
  std::lock_guard lock(g_memo_mu);
  seen = endpoint_memo();
  seen_version = g_memo_version.load(std::memory_order_relaxed);
  return endpoint_memo();
}

void keep_memo(std::shared_ptr<const EndpointMemo> memo) {
  std::lock_guard lock(g_memo_mu);
  endpoint_memo().swap(memo);
  g_memo_version.fetch_add(1, std::memory_order_release);
}  // the memo let go, if the last, is closed after the lock is given back

// Replaces `old` only: a memo another caller kept meanwhile stays.
void replace_memo(const std::shared_ptr<const EndpointMemo>& old, std::shared_ptr<const EndpointMemo> memo) {
  std::lock_guard lock(g_memo_mu);
  if (endpoint_memo() != old) return;
  endpoint_memo().swap(memo);
  g_memo_version.fetch_add(1, std::memory_order_release);
}

// getenv(name) for one name, looked for again only when the environment
// may have changed since the last look: setenv, putenv and unsetenv put
// another array in `environ`, or another entry where the name's stood (a
// new value is a new entry), or move down the entries after the one they
// take out; a name added goes at the end. Each call asks for the same few
// names, and getenv compared every entry of the environment each time.
// Kept per thread: the environment is read without a lock, as getenv does.
class EnvLook {
 public:
  explicit EnvLook(const char* name) : name_(name), length_(std::strlen(name)) {}
  const char* get() {
    char** const env = environ;
    if (!seen_ || env != env_ || !unchanged()) look(env);
    return value_;
  }

 private:
  // The entry found is still in its place; or, for a name that was not
  // there, the entries end where they ended, after the same last one.
  bool unchanged() const {
    if (env_ == nullptr) return true;
    if (value_) return env_[at_] == entry_;
    return env_[at_] == nullptr && (at_ == 0 || env_[at_ - 1] == entry_);
  }
  void look(char** env) {
    seen_ = true;
    env_ = env;
    value_ = nullptr;
    entry_ = nullptr;
    at_ = 0;
    if (env == nullptr) return;
    for (; env[at_] != nullptr; ++at_) {
      const char* e = env[at_];
      if (std::strncmp(e, name_, length_) == 0 && e[length_] == '=') {
        entry_ = e;
        value_ = e + length_ + 1;
        return;
      }
    }
    if (at_ > 0) entry_ = env[at_ - 1];
  }

  const char* name_;
  std::size_t length_;
  bool seen_ = false;
  char** env_ = nullptr;
  std::size_t at_ = 0;           // the entry's place; the count when not found
  const char* entry_ = nullptr;  // the entry; the last entry when not found
  const char* value_ = nullptr;
};

// saved_datadir_file(), made again only when $QUORN_DOROD_HOME changes: the
// data home is that variable, or else a choice fixed at start-up.
const fs::path& choice_file_path() {
  thread_local EnvLook home_var("QUORN_DOROD_HOME");
  thread_local bool made = false;
  thread_local const char* seen_at = nullptr;  // the value looked at last: the same entry, the same text
  thread_local std::optional<std::string> seen;
  thread_local fs::path file;
  const char* home = home_var.get();
  if (made && home == seen_at) return file;
  if (!made || seen.has_value() != (home != nullptr) || (home && *seen != home)) {
    seen = home ? std::optional<std::string>(home) : std::nullopt;
    file = saved_datadir_file();
    made = true;
  }
  seen_at = home;
  return file;
}

bool is_folder(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::atomic<std::uint64_t> g_folder_searches{0};
std::mutex g_search_mu;
// Never destroyed: a node call on a runtime thread may still read it as the process ends.
std::shared_ptr<const FolderSearch>& folder_search() {
  static NeverDestroyed<std::shared_ptr<const FolderSearch>> value;
  return *value;
}

std::string xdg_data_home() {
  const char* v = std::getenv("XDG_DATA_HOME");
  return v ? v : "";
}

bool search_holds(const FolderSearch& s) {
  if (xdg_data_home() != s.xdg || home_dir() != s.home) return false;
  return std::all_of(s.looked_at.begin(), s.looked_at.end(),
                     [](const auto& seen) { return CachedFile::stamp_of(seen.first) == seen.second; });
}

bool is_file(const std::optional<CachedFile::Stamp>& st) { return st && S_ISREG(st->mode); }

// found_node_datadir() (the first candidate holding a wallet), with the
// stamps of what decides it, looked at in the order has_wallet_dat looks:
// Dorod-Qt.conf (as paths.h names it, it adds a candidate), then in each
// candidate up to the first holding a wallet its wallet.dat, the folder
// itself (a missing one holds nothing until it appears), wallets/wallet.dat,
// the wallets folder (its stamp shows a name added or taken away) and
// wallets/<name>/wallet.dat; then its dorod.conf (it names the network) and
// the same in the network's folder. `settled` is false when a file read or a
// folder listed was written too recently for its stamp to tell a later
// change.
std::shared_ptr<const FolderSearch> search_folder(bool& settled) {
  auto s = std::make_shared<FolderSearch>();
  s->home = home_dir();
  s->xdg = xdg_data_home();
  // A path whose stat or listing failed for another reason than being
  // missing decides nothing for sure: the search is not kept.
  auto look = [&](const fs::path& p) {
    const auto l = CachedFile::look_at(p);
    s->looked_at.emplace_back(p, l.stamp);
    if (l.unknown) settled = false;
    return l;
  };
  auto wallet_in = [&](const fs::path& dir) {
    if (is_file(look(dir / "wallet.dat").stamp)) return true;
    if (!look(dir).stamp) return false;
    if (is_file(look(dir / "wallets" / "wallet.dat").stamp)) return true;
    const auto wallets = look(dir / "wallets");
    if (!wallets.stamp || !S_ISDIR(wallets.stamp->mode)) return false;
    settled = CachedFile::settled(wallets) && settled;
    std::error_code ec;
    for (fs::directory_iterator it(dir / "wallets", ec), end; !ec && it != end; it.increment(ec))
      if (is_file(look(it->path() / "wallet.dat").stamp)) return true;
    if (ec) settled = false;
    return false;
  };
  auto holds_wallet = [&](const fs::path& dir) {
    if (wallet_in(dir)) return true;
    settled = CachedFile::settled(look(dir / "dorod.conf")) && settled;
    const fs::path net = node_network_dir(dir);
    return net != dir && wallet_in(net);
  };
  const fs::path qt_conf = s->home / ".config" / "Dorod" / "Dorod-Qt.conf";
  const auto qt_look = look(qt_conf);
  settled = CachedFile::settled(qt_look) && settled;
  // The candidates below read it: one it could not read names no folder.
  if (is_file(qt_look.stamp) &&
      read_file(qt_conf, kSettingsMost)
          .match([](std::string) { return false; }, [] { return false; }, [](std::string) { return true; }))
    settled = false;
  for (const fs::path& dir : dorod_datadir_candidates())
    if (holds_wallet(dir)) break;
  s->found = found_node_datadir();
  g_folder_searches.fetch_add(1, std::memory_order_relaxed);
  return s;
}

// The folder found without a choice: the last search while it holds.
std::shared_ptr<const FolderSearch> found_folder(bool& settled) {
  {
    std::lock_guard lock(g_search_mu);
    if (folder_search() && search_holds(*folder_search())) return folder_search();
  }
  bool sure = true;
  auto s = search_folder(sure);
  std::lock_guard lock(g_search_mu);
  folder_search() = sure ? s : nullptr;
  settled = settled && sure;
  return s;
}

// The folder an unusable choice names, watched for becoming one.
std::optional<fs::path> named_folder_of(std::optional<std::string_view> text) {
  if (!text || !utf8_valid(*text)) return std::nullopt;
  fs::path p{std::string(trim_unicode_ws(*text))};
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// Whether home_dir() and $XDG_DATA_HOME are still those the search used;
// home_dir() is made again only when $HOME changes (or is not set).
bool same_search_place(const FolderSearch& s) {
  thread_local EnvLook home_var("HOME"), xdg_var("XDG_DATA_HOME");
  thread_local bool made = false;
  thread_local const char* home_seen = nullptr;
  thread_local fs::path home;
  const char* h = home_var.get();
  if (!made || h != home_seen || h == nullptr) {
    home = home_dir();
    home_seen = h;
    made = true;
  }
  const char* xdg = xdg_var.get();
  if (std::string_view(xdg ? xdg : "") != s.xdg) return false;
  return home.native() == s.home.native() || home == s.home;
}

// Whether the memo's stamps are still those of its files.
bool memo_holds(const EndpointMemo& memo, const fs::path& choice_path, const CachedFile::Look& choice_look) {
  if (choice_look.stamp != memo.choice || memo.choice_path.native() != choice_path.native()) return false;
  const auto conf = CachedFile::look_at(memo.conf_path).stamp;
  const auto cookie = CachedFile::look_at(memo.cookie_path).stamp;
  // A file found inside the chosen folder shows the folder is still
  // there; with neither, it is looked at itself.
  const bool same_folder = memo.search ? search_holds(*memo.search) && !(memo.named && is_folder(*memo.named))
                                       : conf || cookie || is_folder(memo.dir);
  return conf == memo.conf && cookie == memo.cookie && same_folder;
}

std::vector<PathWatch::Watched> watched_paths(const EndpointMemo& m) {
  std::vector<PathWatch::Watched> out{{m.choice_path}, {m.conf_path}, {m.cookie_path}, {m.dir}};
  if (m.named) out.push_back({*m.named});
  if (m.search)
    for (const auto& [path, stamp] : m.search->looked_at) out.push_back({path, stamp && S_ISDIR(stamp->mode)});
  return out;
}

// The memo with a watch set after its stamps were taken, once they are
// found again; nothing when they changed meanwhile. Without notices the
// memo is kept unwatched and its stamps are looked at on each call.
std::shared_ptr<const EndpointMemo> watched(std::shared_ptr<EndpointMemo> memo) {
  memo->watch = PathWatch::on(watched_paths(*memo));
  if (memo->watch && !memo_holds(*memo, memo->choice_path, CachedFile::look_at(memo->choice_path))) return nullptr;
  return memo;
}

// Reads what changed (each file by its own cache) and keeps the result when
// every reading is trusted.
std::shared_ptr<const NodeCallEndpoint> rebuild_endpoint(const fs::path& choice_path,
                                                         const CachedFile::Look& choice_look) {
  bool trusted = true;
  std::optional<fs::path> named;
  const auto saved = call_files().choice.with_look(
      choice_path, choice_look, [&](std::optional<std::string_view> text, bool sure) {
        trusted = trusted && sure;
        auto chosen = saved_choice_of(text);
        if (!chosen) named = named_folder_of(text);
        return chosen;
      });
  auto memo = std::make_shared<EndpointMemo>();
  if (!saved) memo->search = found_folder(trusted);
  const fs::path dir = saved ? *saved : memo->search->found;

  memo->conf_path = dir / "dorod.conf";
  const auto conf_look = CachedFile::look_at(memo->conf_path);
  NodeCallConf conf = call_files().conf.with_look(memo->conf_path, conf_look,
                                                  [&trusted](std::optional<std::string_view> text, bool sure) {
                                                    trusted = trusted && sure;
                                                    return conf_of(text);
                                                  });
  auto endpoint = std::make_shared<NodeCallEndpoint>();
  endpoint->port = node_rpc_port_of(conf.rpcport ? std::optional<std::string_view>(*conf.rpcport) : std::nullopt,
                                    conf.default_port);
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
  if (endpoint->auth) endpoint->post_head = node_post_head(endpoint->port, *endpoint->auth);
  if (!endpoint->auth)
    endpoint->auth_missing = "Could not read " + path_text(memo->cookie_path) +
                             ", and dorod.conf has no rpcuser/rpcpassword. The node is probably not running, or "
                             "was started without server=1.";

  if (trusted) {
    memo->choice_path = choice_path;
    memo->choice = choice_look.stamp;
    memo->dir = dir;
    memo->named = std::move(named);
    memo->conf = conf_look.stamp;
    memo->cookie = cookie_look.stamp;
    memo->endpoint = endpoint;
    keep_memo(watched(std::move(memo)));
  } else {
    keep_memo(nullptr);
  }
  return endpoint;
}

}  // namespace

std::uint64_t node_folder_searches_for_tests() { return g_folder_searches.load(std::memory_order_relaxed); }

fs::path node_call_dir_for_tests() {
  auto saved = call_files().choice.with(saved_datadir_file(), saved_choice_of);
  bool settled = true;
  return saved ? *saved : found_folder(settled)->found;
}

std::shared_ptr<const NodeCallEndpoint> node_call_endpoint() {
  const fs::path& choice_path = choice_file_path();
  auto memo = current_memo();
  // While the watch is quiet none of the files changed: no stat needed.
  if (memo && memo->watch && memo->choice_path.native() == choice_path.native() &&
      (!memo->search || same_search_place(*memo->search)) && memo->watch->quiet()) {
    // Held through the memo's count, taken once already: every caller
    // takes and gives back a count on every call, and each is a trip of
    // its cache line between the callers' processors.
    const NodeCallEndpoint* endpoint = memo->endpoint.get();
    return std::shared_ptr<const NodeCallEndpoint>(std::move(memo), endpoint);
  }
  const auto choice_look = CachedFile::look_at(choice_path);
  if (memo && memo_holds(*memo, choice_path, choice_look)) {
    // A notice that changed nothing the memo depends on: watch again.
    if (memo->watch)
      if (auto fresh = watched(std::make_shared<EndpointMemo>(*memo))) replace_memo(memo, std::move(fresh));
    return memo->endpoint;
  }
  return rebuild_endpoint(choice_path, choice_look);
}

}  // namespace qs
