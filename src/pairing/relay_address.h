#pragma once
// The relay addresses the pairing protocol accepts.
#include <string>
#include <string_view>
#include <vector>

namespace qs::pairing {

// True for "wss://host[:port]/relay" or "wss://host[:port]/api/relay", 6 to
// 200 bytes, where host is a dotted name of lower-case letters, digits and
// '-' (at least two labels of 1 to 63 characters, no label starting or
// ending with '-', a letter in the last one, 253 characters at most) and
// port is 1 to 65535 without a leading zero. Anything else is false.
bool is_valid_relay_address(std::string_view address);

// 1 to 5 digits, the first not 0, at most 65535.
bool port_ok(std::string_view port);
// "/relay" or "/api/relay".
bool relay_path_ok(std::string_view path);
// The desk's address on the shop network: "ws://a.b.c.d:port/path", 5 to
// 64 bytes, the host a dotted quad of a private network (10/8,
// 172.16/12, 192.168/16) without leading zeros, the port required.
bool lan_relay_url_ok(std::string_view address);
// At most 3 addresses, none twice, each passing is_valid_relay_address.
bool relay_list_ok(const std::vector<std::string>& addresses);

}  // namespace qs::pairing
