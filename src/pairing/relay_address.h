#pragma once
// The relay addresses the pairing protocol accepts.
#include <string_view>

namespace qs::pairing {

// True for "wss://host[:port]/relay" or "wss://host[:port]/api/relay", 6 to
// 200 bytes, where host is a dotted name of lower-case letters, digits and
// '-' (at least two labels of 1 to 63 characters, no label starting or
// ending with '-', a letter in the last one, 253 characters at most) and
// port is 1 to 65535 without a leading zero. Anything else is false.
bool is_valid_relay_address(std::string_view address);

}  // namespace qs::pairing
