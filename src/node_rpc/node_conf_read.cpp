#include "node_rpc/node_conf_read.h"

#include "base/files.h"
#include "base/text.h"
#include "home/paths.h"
#include "node_rpc/file_cache.h"

namespace qs {

namespace {

// dorod.conf holds the RPC password: the cached text is wiped on release.
CachedFile& call_conf_file() {
  static CachedFile conf;
  return conf;
}

}  // namespace

std::optional<std::string> node_conf_value(std::string_view key) {
  return call_conf_file().with(node_call_dir() / "dorod.conf", [key](std::optional<std::string_view> text) {
    return text && utf8_valid(*text) ? conf_value_in(*text, key) : std::nullopt;
  });
}

fs::path node_call_dir() {
  static CachedFile choice;
  auto saved = choice.with(saved_datadir_file(), [](std::optional<std::string_view> text) {
    return text ? saved_datadir_in(*text) : std::nullopt;
  });
  return saved ? *saved : found_node_datadir();
}

NodeCallConf node_call_conf(const fs::path& dir) {
  NodeCallConf out = call_conf_file().with(dir / "dorod.conf", [](std::optional<std::string_view> text) {
    NodeCallConf c;
    if (!text || !utf8_valid(*text)) return c;
    c.rpcport = conf_value_in(*text, "rpcport");
    c.rpcuser = conf_value_in(*text, "rpcuser");
    c.rpcpassword = conf_value_in(*text, "rpcpassword");
    c.network_dir = network_subfolder(*text);
    return c;
  });
  out.network_dir = out.network_dir.empty() ? dir : dir / out.network_dir;
  return out;
}

}  // namespace qs
