#pragma once
// Whether the node program found is new enough (4.8 or later): it is run
// with "-version" and its output read.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/json_fwd.h"

namespace qs::node {

namespace fs = std::filesystem;

inline constexpr std::chrono::milliseconds kNodeVersionLimit{10000};

// The verdict for program output (pure): {line, ok} as JSON values.
Json node_version_of_output(std::string_view output);
// {known, path, line, ok, say} for a program (nothing: {known, why}). A
// run that outlasts `limit` is ended and answers as unreadable.
Json node_version_at(const std::optional<fs::path>& program,
                     std::chrono::milliseconds limit = kNodeVersionLimit);
// The command: the node program that the program search finds.
Json node_version();

}  // namespace qs::node
