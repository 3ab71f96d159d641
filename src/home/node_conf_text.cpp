/*
 * Reads dorod.conf by the node's own rules and derives the network and its data folder from it.
 * conf_lines splits the text, conf_node_lines finds section, key and value, and conf_line_setting
 * turns a line into a setting. The lookups built on these take the first line that sets a key, so
 * a later repeat has no effect.
 */
#include "home/node_conf_text.h"

#include <cstdlib>

#include "base/files.h"
#include "base/text.h"
#include "home/paths.h"

namespace qs {

fs::path node_conf_path() { return node_data_dir() / "dorod.conf"; }

// The views point into text, which must outlive them. A line feed at the very end adds no empty
// line, and a carriage return is dropped only in front of a line feed.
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
  // A file that is not valid UTF-8 counts as empty as a whole, and conf_network then answers
  // kMainNetwork.
  return read_file(conf, kSettingsMost)
      .match([](std::string text) { return utf8_valid(text) ? std::move(text) : std::string(); },
             [] { return std::string(); }, [](std::string) { return std::string(); });
}

bool conf_comment_or_blank(std::string_view trimmed) { return trimmed.empty() || trimmed.front() == '#'; }

namespace {

// The node trims these four only: other white space is part of a key or value.
std::string_view node_trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// The node's reading of a switch's value: empty is on, else the number the
// text starts with (white space, a sign, digits, as C reads it) other than 0.
bool switch_value_on(std::string_view v) {
  if (v.empty()) return true;
  // Words have no leading number, so "true" reads as off, while "1x" reads as on.
  return std::strtoll(std::string(v).c_str(), nullptr, 10) != 0;
}

}  // namespace

std::vector<ConfLine> conf_node_lines(std::string_view text) {
  std::vector<ConfLine> out;
  std::string_view section;
  for (std::string_view raw : conf_lines(text)) {
    ConfLine l{.line = raw};
    // The first # cuts the line even inside a value: key=a#b gives a. The uncut line stays in
    // l.line.
    std::string_view s = node_trim(raw.substr(0, raw.find('#')));
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
      section = s.substr(1, s.size() - 2);
      if (section.empty()) section = ".";  // "[]" still starts a section of its own
    } else if (const auto eq = s.find('='); eq != std::string_view::npos) {
      l.key = node_trim(s.substr(0, eq));
      l.value = node_trim(s.substr(eq + 1));
    }
    // A section lasts until the next header, and the header line already carries the section it
    // opens.
    l.section = section;
    out.push_back(l);
  }
  return out;
}

std::optional<ConfSetting> conf_line_setting(const ConfLine& line) {
  if (!line.read_by_node()) return std::nullopt;
  // notestnet=1 becomes testnet with "0", and notestnet=0 becomes testnet with "1". The length
  // test leaves a key that is just "no" as it is.
  if (line.key.size() > 2 && line.key.starts_with("no"))
    return ConfSetting{line.key.substr(2), switch_value_on(line.value) ? "0" : "1"};
  return ConfSetting{line.key, std::string(line.value)};
}

std::optional<std::string> conf_setting_in(std::string_view text, std::string_view key) {
  for (const ConfLine& l : conf_node_lines(text))
    if (auto set = conf_line_setting(l); set && set->key == key) return std::move(set->value);
  return std::nullopt;
}

std::optional<std::string> conf_value_in(std::string_view text, std::string_view key) {
  auto v = conf_setting_in(text, key);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

bool conf_switch_in(std::string_view text, std::string_view key) {
  // conf_value_in would not do here: it reports an empty value as missing, while for a switch
  // empty means on.
  const auto v = conf_setting_in(text, key);
  return v && switch_value_on(*v);
}

const NodeNetwork& conf_network(std::string_view conf_text) {
  // regtest is asked first, so it wins when both switches are on.
  if (conf_switch_in(conf_text, "regtest")) return kRegtestNetwork;
  if (conf_switch_in(conf_text, "testnet")) return kTestNetwork;
  return kMainNetwork;
}

const NodeNetwork& node_network_of(const fs::path& datadir) {
  return conf_network(conf_reader_text(datadir / "dorod.conf"));
}

const NodeNetwork& node_network() { return node_network_of(node_data_dir()); }

fs::path node_network_dir(const fs::path& datadir) {
  const std::string_view sub = node_network_of(datadir).subfolder;
  // Joining an empty name would add a trailing separator, so datadir is returned unchanged.
  return sub.empty() ? datadir : datadir / sub;
}

}  // namespace qs
