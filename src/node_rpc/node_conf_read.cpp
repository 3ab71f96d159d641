#include "node_rpc/node_conf_read.h"

#include "base/files.h"
#include "base/text.h"
#include "home/paths.h"
#include "node_rpc/file_cache.h"

namespace qs {

fs::path node_conf_path() { return node_data_dir() / "dorod.conf"; }

std::vector<std::string_view> conf_lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return out;
}

std::string conf_reader_text(const fs::path& conf) {
  FileRead r = read_file(conf);
  if (!r.ok() || !utf8_valid(r.content)) return {};
  return std::move(r.content);
}

bool conf_comment_or_blank(std::string_view trimmed) { return trimmed.empty() || trimmed.front() == '#'; }

std::optional<std::string> conf_value_in(std::string_view text, std::string_view key) {
  for (std::string_view raw : conf_lines(text)) {
    std::string_view t = trim_unicode_ws(raw);
    if (conf_comment_or_blank(t)) continue;
    auto eq = t.find('=');
    if (eq == std::string_view::npos || trim_unicode_ws(t.substr(0, eq)) != key) continue;
    std::string_view v = trim_unicode_ws(t.substr(eq + 1));
    if (v.empty()) return std::nullopt;
    return std::string(v);
  }
  return std::nullopt;
}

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

std::optional<std::string> node_call_conf_value(const fs::path& dir, std::string_view key) {
  // dorod.conf holds the RPC password: the cached text is wiped on release.
  static CachedFile conf;
  return conf.with(dir / "dorod.conf", [key](std::optional<std::string_view> text) -> std::optional<std::string> {
    if (!text || !utf8_valid(*text)) return std::nullopt;
    return conf_value_in(*text, key);
  });
}

}  // namespace qs
