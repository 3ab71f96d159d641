#pragma once
// What the node's own configuration file "dorod.conf" says, read by the
// call path for the RPC port and credentials and by the supervision for
// the rest.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

namespace fs = std::filesystem;

// "dorod.conf" in the node data folder.
fs::path node_conf_path();

// The file's lines: cut at each line feed, a carriage return right before
// it dropped; a final line feed starts no empty last line.
std::vector<std::string_view> conf_lines(std::string_view text);

// The file's text for the readers: missing, unreadable or not UTF-8 read as
// empty.
std::string conf_reader_text(const fs::path& conf);

// A blank line or a "#" comment, given the trimmed line.
bool conf_comment_or_blank(std::string_view trimmed);

// The value of the first setting line whose key is `key`, trimmed; an empty
// value, no such line or an unreadable file give nothing. The RPC user,
// password and port are read this way.
std::optional<std::string> conf_value_in(std::string_view text, std::string_view key);
std::optional<std::string> node_conf_value(std::string_view key);

// The node data folder for the call path: node_data_dir(), with the saved
// choice file kept by identity (file_cache.h) instead of read every call.
fs::path node_call_dir();
// The value of `key` in "dorod.conf" of `dir`, as conf_value_in reads it,
// with the file kept by identity.
std::optional<std::string> node_call_conf_value(const fs::path& dir, std::string_view key);

}  // namespace qs
