#pragma once
// The masked end of the node's own log.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"

namespace qs::node {

inline constexpr std::string_view kMaskedLogLine = "(복구 단어가 들어 있을 수 있는 줄이라 가렸습니다)";

// The line, or the masking text when it mentions "mnemonic" in any case.
std::string redact_mnemonic_line(std::string_view line);

// {ok, path, size_mb, lines} of the last 40 lines of the last 16 KiB of
// "debug.log"; {ok: false, why[, path]} when refused or unreadable.
struct NodeLogTail {
  bool ok = false;
  std::optional<std::string> why;
  std::optional<std::string> path;
  std::optional<double> size_mb;
  std::optional<std::vector<std::string>> lines;
};
const RecordForm<NodeLogTail>& record_form(Tag<NodeLogTail>);

NodeLogTail node_log_tail();

// The last `window` bytes of "debug.log" as the size stood when the read
// began, with whether the file was larger than that; nothing when the file
// cannot be sized, opened or read.
struct NodeLogWindow {
  std::string bytes;
  bool cut = false;
};
std::optional<NodeLogWindow> node_log_window(std::uint64_t window);

}  // namespace qs::node
