#pragma once
// The one desk pairing state of the process behind one lock, opened from
// the pairing folder on first need, and the set of rooms the local relay
// accepts, rebuilt after every use of the state.
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/files.h"
#include "base/result.h"
#include "pairing/desk_state.h"
#include "pairing/pairing_time.h"

namespace qs::pairing {

// How an operation may open the state when it is not open yet.
enum class DeskOpen {
  IfOpen,    // not at all
  IfSetUp,   // from the pairing folder when "device.json" is there
  Create,    // from the pairing folder, creating it (only the QR command)
};

// Runs `use` under the lock on the open state, then republishes the rooms.
// False when the state is not open and may not be opened; the opening's
// failure text when opening failed. `use` never waits.
Result<bool> with_desk_state(DeskOpen open, const std::function<void(DeskPairingState&)>& use);

// Drops retired rooms a day old and a lapsed offer, then replaces the
// accepted-room set: the phones' rooms, the offer's, the retired ones.
void publish_desk_snapshot(DeskPairingState& state, int64_t now_ms);

// Whether the local relay takes events for the room now; never waits for
// the desk state.
bool relay_room_accepted(std::string_view room);

// "pairing" of the data folder, and whether its "device.json" exists.
fs::path pairing_folder_path();
bool pairing_store_exists();

// Forgets the open state and the room set (each test a fresh process).
void reset_desk_state_for_tests();

}  // namespace qs::pairing
