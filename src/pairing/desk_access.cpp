/*
 * Holds the process's single desk pairing state and a separate set of accepted room names. Work on
 * the state goes through with_desk_state, which loads it if allowed, runs the caller's function
 * and rebuilds the room set before letting go of the lock. The relay's check reads only the room
 * set, under its own lock, so it need not wait for that work.
 */
#include "pairing/desk_access.h"

#include <algorithm>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>

#include "base/never_destroyed.h"
#include "base/slot.h"
#include "home/paths.h"
#include "pairing/pairing_folder.h"

namespace qs::pairing {

namespace {

// A forgotten phone's room stays accepted for 24 hours.
constexpr int64_t kRetiredRoomMs = 86'400'000;

struct DeskAccess {
  Slot<DeskPairingState> desk;
  std::shared_mutex rooms_mu;
  std::set<std::string, std::less<>> rooms;
};

// Never destroyed: a relay link or a channel's action still on the blocking
// pool when the process ends reads it.
DeskAccess& desk_access() {
  static NeverDestroyed<DeskAccess> access;
  return *access;
}

Result<DeskPairingState> open_desk_store() {
  const fs::path folder = pairing_folder_path();
  auto loaded = load_pairing_folder(folder);
  if (!loaded) return std::move(loaded).take_error();
  DeskPairingState state;
  state.settings = std::move(loaded->settings);
  state.folder = folder;
  state.keys = std::move(loaded->device);
  state.peers = std::move(loaded->book.peers);
  state.requests = std::move(loaded->requests);
  return state;
}

}  // namespace

fs::path pairing_folder_path() { return app_home_dir() / "pairing"; }

bool pairing_store_exists() {
  std::error_code ec;
  // With an error code passed, a failed lookup reads as "not there" instead of throwing.
  return fs::exists(pairing_folder_path() / kDeviceFile, ec);
}

Result<bool> with_desk_state(DeskOpen open, const std::function<void(DeskPairingState&)>& use) {
  return desk_access().desk.with([&](std::optional<DeskPairingState>& desk) -> Result<bool> {
    if (!desk) {
      if (open == DeskOpen::IfOpen || (open == DeskOpen::IfSetUp && !pairing_store_exists())) return false;
      auto opened = open_desk_store();
      // The slot stays empty after a failure, so the next call tries to open again.
      if (!opened) return std::move(opened).take_error();
      desk = std::move(*opened);
    }
    use(*desk);
    publish_desk_snapshot(*desk, pairing_now_ms());
    return true;
  });
}

void publish_desk_snapshot(DeskPairingState& state, int64_t now_ms) {
  std::erase_if(state.retired_rooms, [&](const auto& r) { return now_ms - r.second >= kRetiredRoomMs; });
  // Built before rooms_mu is taken, so readers are held up only for the final move.
  std::set<std::string, std::less<>> rooms;
  for (const auto& p : state.peers) rooms.insert(p.ch_room);
  if (state.pending && offer_lapsed(*state.pending, now_ms))
    state.pending.reset();
  if (state.pending) rooms.insert(state.pending->room);
  for (const auto& r : state.retired_rooms) rooms.insert(r.first);
  DeskAccess& access = desk_access();
  std::unique_lock lock(access.rooms_mu);
  access.rooms = std::move(rooms);
}

bool relay_room_accepted(std::string_view room) {
  DeskAccess& access = desk_access();
  std::shared_lock lock(access.rooms_mu);
  return access.rooms.find(room) != access.rooms.end();
}

void reset_desk_state_for_tests() {
  DeskAccess& access = desk_access();
  // Takes the state first and rooms_mu second, the same order as publishing; the reverse could
  // deadlock.
  access.desk.with([&](std::optional<DeskPairingState>& desk) {
    desk.reset();
    std::unique_lock rooms(access.rooms_mu);
    access.rooms.clear();
  });
}

}  // namespace qs::pairing
