#pragma once
// The masked end of the node's own log.
#include <string>
#include <string_view>

#include "base/json_fwd.h"

namespace qs::node {

inline constexpr std::string_view kMaskedLogLine = "(복구 단어가 들어 있을 수 있는 줄이라 가렸습니다)";

// The line, or the masking text when it mentions "mnemonic" in any case.
std::string redact_mnemonic_line(std::string_view line);

// {ok, path, size_mb, lines} of the last 40 lines of the last 16 KiB of
// "debug.log"; {ok: false, why[, path]} when refused or unreadable.
Json node_log_tail();

}  // namespace qs::node
