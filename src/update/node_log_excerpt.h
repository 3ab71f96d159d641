#pragma once
// The redacted end of the node's "debug.log" that a problem report may
// carry: the newest lines within fixed bounds, with secrets, user names,
// seed-like word runs, network addresses and key-like tokens masked.
#include <optional>
#include <string>
#include <string_view>

namespace qs::update {

inline constexpr std::string_view kMasked = "<가림>";

// One line as it may leave the computer.
std::string redact_log_line(std::string_view line);
// The excerpt of at most 100 lines and 20,480 bytes; nothing while a restore
// from recovery words is open, or when there is no readable, non-blank log.
std::optional<std::string> report_log_excerpt();
// The same from a window of log bytes already read (`cut`: the window began
// inside the file).
std::optional<std::string> log_excerpt_from(std::string_view bytes, bool cut);

}  // namespace qs::update
