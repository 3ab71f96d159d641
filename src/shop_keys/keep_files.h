#pragma once
// The files of this wallet's own assets: offered to the shop's other
// computers on GET /api/pins, and kept on this computer within the owner's
// keep decisions, by command and by a background pass every half hour.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/record.h"
#include "base/result.h"
#include "shop_keys/pin_files.h"

namespace qs::ipfs {
struct AssetKeepSettings;
}

namespace qs::shop_keys {

// The answer of GET /api/pins: the files this computer would like kept,
// or the asset list's failure with no items.
struct OfferedPins {
  std::optional<std::string> error;
  std::vector<PinItem> items;
};
const RecordForm<OfferedPins>& record_form(Tag<OfferedPins>);
OfferedPins offered_pins();
// GET /api/pins answers it worked out at most once a second.
void forget_offered_pins_for_tests();

// The candidates to pin, in order, and how many were held back: nothing
// while the keep record is damaged or not migrated; else a decision rules,
// and without one only the owner's own assets, when auto_mine is on.
struct KeepSelection {
  std::vector<PinItem> keep;
  std::uint64_t held_back = 0;
};
KeepSelection select_files_to_keep(std::vector<PinItem> candidates, const std::map<std::string, bool>& mine_by_name,
                                   const ipfs::AssetKeepSettings& keep);

struct MyPinReport {
  std::vector<PinItem> pinned;
  std::vector<PinItem> failed;
  std::uint64_t no_file = 0;
  std::uint64_t fingerprints = 0;
  std::uint64_t declined = 0;
  std::string note;
  std::uint64_t held_back = 0;
};
const RecordForm<MyPinReport>& record_form(Tag<MyPinReport>);
Result<MyPinReport> run_pin_my_assets();

// Starts the background pass: the first after 90 s, each next one 1,800 s
// after the last ended. Once per process.
void auto_pin_loop();
// Test hook: other waits (zero restores the real ones).
void set_auto_pin_waits_for_tests(std::chrono::milliseconds first, std::chrono::milliseconds period);

// What GET /api/pins answers: `offered_pins` worked out at most once a second.
OfferedPins offered_pins_now();

}  // namespace qs::shop_keys

namespace qs::shop_keys {

// The answer of peer_help when the other computer offered nothing.
struct NothingOffered {
  std::vector<PinItem> pinned;
  std::vector<PinItem> failed;
  std::uint64_t skipped = 0;
  std::string note;
};
const RecordForm<NothingOffered>& record_form(Tag<NothingOffered>);
using PeerHelp = std::variant<NothingOffered, PinReport>;

// Asks the other computer at `url` (http or https, trailing "/" dropped)
// for GET /api/pins within 20 s, no redirects, no proxy, and pins what the
// chain confirms of its offer.
Result<PeerHelp> peer_help(std::string_view url);

}  // namespace qs::shop_keys
