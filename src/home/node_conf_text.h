#pragma once
// The node's configuration file "dorod.conf" as text, and the folder the
// node keeps its own files in.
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

// The subfolder the node uses for the test networks, from the configuration
// text: "regtest" with regtest=1, "testnet7" with testnet=1, empty on the
// main network. The node keeps ".cookie", "debug.log", "blocks", ".lock" and
// "wallet.dat" there; "dorod.conf" stays in the data folder itself.
std::string network_subfolder(std::string_view conf_text);
// The folder of the node's own files for a data folder, by its "dorod.conf".
fs::path node_network_dir(const fs::path& datadir);

}  // namespace qs
