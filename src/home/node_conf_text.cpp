#include "home/node_conf_text.h"

#include "base/files.h"
#include "base/text.h"
#include "home/paths.h"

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

namespace {

// The node reads a switch as on when its value is a number other than 0.
bool conf_switch_on(std::string_view text, std::string_view key) {
  auto v = conf_value_in(text, key);
  if (!v) return false;
  std::string_view s = *v;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  std::size_t digits = 0;
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
  return s.substr(0, digits).find_first_not_of('0') != std::string_view::npos;
}

}  // namespace

std::string network_subfolder(std::string_view conf_text) {
  if (conf_switch_on(conf_text, "regtest")) return "regtest";
  if (conf_switch_on(conf_text, "testnet")) return "testnet7";
  return {};
}

fs::path node_network_dir(const fs::path& datadir) {
  const std::string sub = network_subfolder(conf_reader_text(datadir / "dorod.conf"));
  return sub.empty() ? datadir : datadir / sub;
}

}  // namespace qs
