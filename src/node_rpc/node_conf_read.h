#pragma once
// What the node's own configuration file "dorod.conf" says, read by the
// call path for the RPC port and credentials and by the supervision for
// the rest.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "home/node_conf_text.h"

namespace qs {

namespace fs = std::filesystem;

// The value of `key` in "dorod.conf" of the call path's node folder.
std::optional<std::string> node_conf_value(std::string_view key);

// The node data folder for the call path: node_data_dir(), with the saved
// choice file kept by identity (file_cache.h) instead of read every call.
fs::path node_call_dir();
// The value of `key` in "dorod.conf" of `dir`, as conf_value_in reads it,
// with the file kept by identity.
std::optional<std::string> node_call_conf_value(const fs::path& dir, std::string_view key);
// node_network_dir(dir) with "dorod.conf" kept by identity.
fs::path node_call_network_dir(const fs::path& dir);

}  // namespace qs
