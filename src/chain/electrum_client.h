#pragma once
// Client of an ElectrumX server for Ravencoin that the owner may run on this
// computer (plain TCP on 127.0.0.1:50001). The server knows addresses by the
// hash of their output script, so it can answer for any address, not only the
// node wallet's own. It is optional: nothing else depends on it running.
//
// Each call opens its own connection, writes one request line, reads one
// reply line and closes the connection; nothing is kept between calls. A call
// blocks its thread for up to 12 seconds per read.
#include <chrono>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "crypto/secure.h"

namespace qs::chain {

inline constexpr int kElectrumPort = 50001;
inline constexpr std::chrono::seconds kElectrumReadTimeout{12};

inline constexpr std::string_view kElectrumOffText = "ElectrumX가 켜져 있지 않습니다.";
inline constexpr std::string_view kElectrumClientName = "Quillstone Desktop";
inline constexpr std::string_view kElectrumWhereToGet = "https://github.com/Electrum-RVN-SIG/electrumx-ravencoin";

// One exchange: the reply's `result` (null included) or a failure text.
Result<Json> electrum_call(std::string_view method, const Json& params);

// The server's key of an output script: SHA-256, bytes reversed, lower hex.
std::string electrum_script_hash(ByteView script);

// "127.0.0.1:50001": where the server is asked.
std::string electrum_source();

// {running, server, what} when the server answers "server.version" (its
// answer as given), else {running: false, why, what, how}.
struct ElectrumStatus {
  bool running = false;
  std::optional<Json> server;
  std::optional<std::string> why;
  std::string what;
  std::optional<std::string> how;
};
const RecordForm<ElectrumStatus>& record_form(Tag<ElectrumStatus>);
// Never fails.
ElectrumStatus electrum_status();

// Test hook: another port and read time-out on 127.0.0.1; port 0 restores
// the real endpoint.
void set_electrum_endpoint_for_tests(int port, std::chrono::milliseconds read_timeout = kElectrumReadTimeout);

}  // namespace qs::chain
