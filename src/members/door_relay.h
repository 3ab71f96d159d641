#pragma once
// Speaking to a door relay: one HTTP GET, and after a 401 one more with the
// relay's authentication (Basic on the first generation, Digest with qop
// "auth" on the second: SHA-256 where the relay offers it, else MD5). Every exchange is bounded as a whole, so an
// opening answers within seconds when the relay is off.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "members/door_files.h"

namespace qs::members {

inline constexpr std::string_view kRelayNeedsPassword =
    "이 셸리는 비밀번호가 걸려 있습니다. 설정에 비밀번호를 넣으세요.";

struct RelayAnswer {
  uint16_t status = 0;
  std::string body;
};

// SHA-256 of the text's bytes, 64 lower-case hex digits.
std::string sha256_hex(std::string_view text);

// The Authorization value for the Digest challenges of a WWW-Authenticate
// list (nonce count 00000001), or nothing when none names a realm and a
// nonce with an algorithm we speak.
std::optional<std::string> digest_authorization(std::string_view challenge, std::string_view user,
                                                std::string_view password, std::string_view method,
                                                std::string_view uri, std::string_view cnonce);

Result<RelayAnswer> relay_request(std::string_view path, std::string_view cnonce, const DoorTarget& door);
// Switches the relay on for the door's seconds; it switches itself off.
Status relay_pulse(const DoorTarget& door, std::string_view cnonce);

// The probe's path: "/status" or "/rpc/Switch.GetStatus?id={channel}".
std::string relay_status_path(const DoorTarget& door);

// The bound of one exchange (3 seconds).
void set_relay_time_limit_for_tests(std::chrono::milliseconds limit);

}  // namespace qs::members
