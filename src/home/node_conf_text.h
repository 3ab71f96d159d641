#pragma once
// The node's configuration file "dorod.conf" as text, read the way the node
// itself reads it, the network it picks and the folder the node keeps its
// own files in.
#include <cstdint>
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

// One line of the file as the node reads it: a "#" anywhere starts a
// comment; spaces, tabs, carriage returns and line feeds are trimmed from
// the ends; "[name]" opens a section, and every key below it is read as
// "name.key", a name the node never asks for; "key=value" is cut at the
// first "=", both sides trimmed.
struct ConfLine {
  std::string_view line;      // as in the file (conf_lines)
  std::string_view section;   // the section it lies in; empty above the first
  std::string_view key;       // empty when the line sets nothing
  std::string_view value;
  // A setting the node takes: one with a key, above every section.
  bool read_by_node() const { return !key.empty() && section.empty(); }
};
std::vector<ConfLine> conf_node_lines(std::string_view text);

// What a line the node reads sets: its key and value, where "no<key>=v"
// sets <key> to the opposite of v ("0" or "1"). Nothing for a line the node
// does not read.
struct ConfSetting {
  std::string_view key;
  std::string value;
};
std::optional<ConfSetting> conf_line_setting(const ConfLine& line);

// The value the node takes for `key`: that of the first line that sets it
// (conf_line_setting), an empty value included.
std::optional<std::string> conf_setting_in(std::string_view text, std::string_view key);
// The same, where an empty value gives nothing. The RPC user, password and
// port are read this way.
std::optional<std::string> conf_value_in(std::string_view text, std::string_view key);
// Whether the node reads the switch `key` as on: set with an empty value or
// a number other than 0 ("true" is no number: off).
bool conf_switch_in(std::string_view text, std::string_view key);

// A network the node runs, as the node defines it.
struct NodeNetwork {
  std::string_view chain;          // the node's name for it: "main", "test", "regtest"
  std::string_view subfolder;      // of the data folder, for its files; empty on the main network
  int rpc_port;                    // the RPC port when "rpcport" sets none
  std::uint8_t p2pkh_version;      // the version byte of its pay-to-key-hash addresses
  std::uint8_t p2sh_version;       // and of its pay-to-script-hash ones
  std::string_view burn_address;   // its address for the burn of an asset issue
};
inline constexpr NodeNetwork kMainNetwork{"main", "", 8766, 60, 122, "RXissueAssetXXXXXXXXXXXXXXXXXhhZGt"};
inline constexpr NodeNetwork kTestNetwork{"test", "testnet7", 18766, 111, 196, "n1issueAssetXXXXXXXXXXXXXXXXWdnemQ"};
inline constexpr NodeNetwork kRegtestNetwork{"regtest", "regtest", 18443,
                                             111,       196,       "n1issueAssetXXXXXXXXXXXXXXXXWdnemQ"};

// The network a configuration text picks: regtest with the "regtest"
// switch on, else the test network with "testnet" on, else the main one.
// (With both on the node does not start at all.)
const NodeNetwork& conf_network(std::string_view conf_text);
// The network of a data folder, by its "dorod.conf".
const NodeNetwork& node_network_of(const fs::path& datadir);
// The network of the node data folder in use (node_data_dir).
const NodeNetwork& node_network();

// The folder of the node's own files for a data folder, by its "dorod.conf":
// the test network's subfolder ("regtest" or "testnet7"), or the data
// folder itself on the main network. The node keeps ".cookie", "debug.log",
// "blocks", ".lock" and "wallet.dat" there; "dorod.conf" stays in the data
// folder itself.
fs::path node_network_dir(const fs::path& datadir);

}  // namespace qs
