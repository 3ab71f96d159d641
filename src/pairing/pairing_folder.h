#pragma once
// Loading the folder "pairing" and saving its files.
#include <string>
#include <vector>

#include "base/files.h"
#include "base/result.h"
#include "pairing/pairing_records.h"

namespace qs::pairing {

inline constexpr std::string_view kDeviceFile = "device.json";
inline constexpr std::string_view kPeersFile = "peers.json";
inline constexpr std::string_view kRequestsFile = "requests.json";
inline constexpr std::string_view kSettingsFile = "settings.json";

struct PairingFolder {
  DeviceKeys device;
  PeerBook book;
  std::vector<PhoneRequest> requests;
  Settings settings;
};

// Creates the folder, reads or creates "device.json" (a new one is saved at
// once), then reads the book, the requests and the settings. A record file
// whose content does not read as its record loads empty; it is first moved
// aside (".bad") so that no later save destroys it. A file that exists but
// cannot be read at all stops loading, so nothing replaces it.
Result<PairingFolder> load_pairing_folder(const fs::path& dir);

// Each file written whole, owner-only, through "<stem>.tmp" and a rename;
// failures as "연결 기록을 쓰지 못했어요: <system text>".
Status save_peer_book(const fs::path& dir, const PeerBook& book);
Status save_phone_requests(const fs::path& dir, const std::vector<PhoneRequest>& requests);
Status save_pairing_settings(const fs::path& dir, const Settings& settings);

}  // namespace qs::pairing
