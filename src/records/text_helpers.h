#pragma once
// Small text readers with exact character sets.
// White space is the Unicode White_Space property throughout.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

// Pieces of a text between runs of white space (no empty pieces).
std::vector<std::string_view> split_unicode_ws(std::string_view s);

// One line of the IPFS daemon's add reply.
struct IpfsAddedFile {
  std::string name;
  std::string hash;
};
// A JSON object with text members `Name` and `Hash`; nothing otherwise.
std::optional<IpfsAddedFile> read_ipfs_add_line(std::string_view line);
// Each non-blank line of the reply, trimmed, read as above; others skipped.
std::vector<IpfsAddedFile> parse_ipfs_add_lines(std::string_view reply);

}  // namespace qs
