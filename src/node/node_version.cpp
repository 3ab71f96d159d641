/*
 * Finds out which version the node program is and whether it can follow the chain to its end. The
 * program is run with "-version" under a time and output limit, the first line that looks like a
 * version is taken from what it prints, and its major and minor numbers are compared with 4.8. The
 * answer has three states, yes, no and unreadable, and each has its own sentence for the owner.
 */
#include "node/node_version.h"

#include <cstdint>
#include <string>

#include "base/record_describe.h"
#include "base/text.h"
#include "home/paths.h"
#include "node/node_conf.h"
#include "node/node_process.h"
#include "platform/process.h"

namespace qs::node {

namespace {

std::string_view verdict(const std::optional<bool>& ok) {
  if (!ok) return "판을 읽지 못했습니다. 그대로 씁니다.";
  if (*ok) return "이 판으로 끝까지 따라잡을 수 있습니다.";
  return "🔴 이 판은 블록 4,489,527 에서 멈춥니다. 4.8.0 이상이 필요합니다 — 이 프로그램에 4.8.0 이 같이 들어 있으니 "
         "그것으로 바꾸실 수 있습니다.";
}

// A decimal that fits 32 bits.
std::optional<std::uint32_t> u32_of(std::string_view s) {
  // Expects digits only, which the caller ensures by cutting at dots. The limit is tested after
  // each digit, so n cannot overflow its 64 bits: 4294967295 passes and 4294967296 gives nullopt.
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    n = n * 10 + static_cast<unsigned>(c - '0');
    if (n > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

}  // namespace

BOOST_DESCRIBE_STRUCT(VersionLine, (), (line, ok))
const RecordForm<VersionLine>& record_form(Tag<VersionLine>) {
  static const RecordForm<VersionLine> form = described_form<VersionLine>("VersionLine");
  return form;
}

BOOST_DESCRIBE_STRUCT(NodeVersionUnknown, (), (known, why))
const RecordForm<NodeVersionUnknown>& record_form(Tag<NodeVersionUnknown>) {
  static const RecordForm<NodeVersionUnknown> form = described_form<NodeVersionUnknown>("NodeVersionUnknown");
  return form;
}

BOOST_DESCRIBE_STRUCT(NodeVersionSeen, (), (known, path, line, ok, say))
const RecordForm<NodeVersionSeen>& record_form(Tag<NodeVersionSeen>) {
  using V = NodeVersionSeen;
  static const RecordForm<V> form = described_form<V>("NodeVersionSeen");
  return form;
}

VersionLine node_version_of_output(std::string_view output) {
  const std::string text = path_text(fs::path(std::string(output)));
  VersionLine out;
  std::string_view t = text;
  std::optional<std::string_view> line;
  while (!t.empty()) {
    auto lf = t.find('\n');
    std::string_view l = t.substr(0, lf);
    if (l.find('v') != std::string_view::npos && l.find('.') != std::string_view::npos) {
      line = trim_unicode_ws(l);
      break;
    }
    if (lf == std::string_view::npos) break;
    t.remove_prefix(lf + 1);
  }
  if (!line) return out;
  out.line = std::string(*line);
  std::size_t at = std::string_view::npos;
  // A "v" counts only with a digit right after it. In "version v4.6.1" the first "v" is followed
  // by "e" and passed over; the second gives "4.6.1", so major 4, minor 6 and ok false.
  for (std::size_t i = 0; i + 1 < line->size(); ++i) {
    if ((*line)[i] == 'v' && (*line)[i + 1] >= '0' && (*line)[i + 1] <= '9') {
      at = i + 1;
      break;
    }
  }
  if (at == std::string_view::npos) return out;
  std::size_t end = at;
  while (end < line->size() && (((*line)[end] >= '0' && (*line)[end] <= '9') || (*line)[end] == '.')) ++end;
  std::string_view version = line->substr(at, end - at);
  auto dot = version.find('.');
  auto major = u32_of(version.substr(0, dot));
  if (!major) return out;
  std::uint32_t minor = 0;
  if (dot != std::string_view::npos) {
    std::string_view rest = version.substr(dot + 1);
    // A minor number that is empty or too large counts as 0, so "v4." is judged like 4.0.
    minor = u32_of(rest.substr(0, rest.find('.'))).value_or(0);
  }
  // Compared as numbers, not as text, so 4.10 ranks above 4.8.
  out.ok = *major > 4 || (*major == 4 && minor >= 8);
  return out;
}

NodeVersion node_version_at(const std::optional<fs::path>& program, std::chrono::milliseconds limit) {
  if (!program) return NodeVersionUnknown{false, "노드 프로그램을 찾지 못했습니다."};
  VersionLine seen;
  RunOptions o;
  o.limit = limit;
  o.capture_limit = 64 * 1024;
  auto r = run_collect(*program, {"-version"}, o);
  // A failed or timed-out run leaves seen empty; the program still counts as known, with its path
  // and the sentence for an unreadable version.
  if (r && !r->timed_out) seen = node_version_of_output(r->out);
  return NodeVersionSeen{true, path_text(*program), seen.line, seen.ok, std::string(verdict(seen.ok))};
}

NodeVersion node_version() {
  auto program = find_node_program("ravend");
  return node_version_at(program ? std::optional<fs::path>(*program) : std::nullopt);
}

}  // namespace qs::node
