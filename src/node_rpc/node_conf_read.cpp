#include "node_rpc/node_conf_read.h"

#include "base/files.h"
#include "base/text.h"
#include "home/paths.h"
#include "node_rpc/file_cache.h"

namespace qs {

std::optional<std::string> node_conf_value(std::string_view key) {
  return node_call_conf_value(node_call_dir(), key);
}

fs::path node_call_dir() {
  static CachedFile choice;
  auto saved = choice.with(saved_datadir_file(), [](std::optional<std::string_view> text) {
    return text ? saved_datadir_in(*text) : std::nullopt;
  });
  return saved ? *saved : found_node_datadir();
}

namespace {

// dorod.conf holds the RPC password: the cached text is wiped on release.
CachedFile& call_conf_file() {
  static CachedFile conf;
  return conf;
}

}  // namespace

std::optional<std::string> node_call_conf_value(const fs::path& dir, std::string_view key) {
  return call_conf_file().with(dir / "dorod.conf", [key](std::optional<std::string_view> text) -> std::optional<std::string> {
    if (!text || !utf8_valid(*text)) return std::nullopt;
    return conf_value_in(*text, key);
  });
}

fs::path node_call_network_dir(const fs::path& dir) {
  const std::string sub = call_conf_file().with(dir / "dorod.conf", [](std::optional<std::string_view> text) {
    return text && utf8_valid(*text) ? network_subfolder(*text) : std::string();
  });
  return sub.empty() ? dir : dir / sub;
}

}  // namespace qs
