#pragma once
// Whether the node program found is new enough (4.8 or later): it is run
// with "-version" and its output read.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/record.h"

namespace qs::node {

namespace fs = std::filesystem;

inline constexpr std::chrono::milliseconds kNodeVersionLimit{10000};

// The version line of the output and whether that version is new enough;
// null where it could not be told.
struct VersionLine {
  std::optional<std::string> line;
  std::optional<bool> ok;
};
const RecordForm<VersionLine>& record_form(Tag<VersionLine>);

// No node program was found.
struct NodeVersionUnknown {
  bool known = false;
  std::string why;
};
const RecordForm<NodeVersionUnknown>& record_form(Tag<NodeVersionUnknown>);

struct NodeVersionSeen {
  bool known = true;
  std::string path;
  std::optional<std::string> line;
  std::optional<bool> ok;
  std::string say;
};
const RecordForm<NodeVersionSeen>& record_form(Tag<NodeVersionSeen>);

using NodeVersion = std::variant<NodeVersionUnknown, NodeVersionSeen>;

// The verdict for program output (pure).
VersionLine node_version_of_output(std::string_view output);
// The verdict for a program (or none). A run that outlasts `limit` is ended
// and answers as unreadable.
NodeVersion node_version_at(const std::optional<fs::path>& program,
                            std::chrono::milliseconds limit = kNodeVersionLimit);
// The command: the node program that the program search finds.
NodeVersion node_version();

}  // namespace qs::node
