#pragma once
// The application mode: "help", "wallet" or "shop", chosen by the owner in
// mode.json or inferred as "shop" from the shop profile. Read anew on every
// call; there is no copy in memory.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/record.h"
#include "base/result.h"

namespace qs {

// The mode the program runs in: "help", "wallet", "shop" or "" (none yet);
// chosen when stored or inferred from a shop profile.
struct AppMode {
  std::string mode;
  bool chosen = false;
  bool inferred = false;
};
const RecordForm<AppMode>& record_form(Tag<AppMode>);
// The mode now. Never fails.
AppMode read_app_mode();
// The two files the mode is read from (mode.json, the shop profile), named
// once for a wait that reads the mode again and again.
struct AppModeFiles {
  std::filesystem::path mode;
  std::filesystem::path shop;
};
AppModeFiles app_mode_files();
// read_app_mode() from those files. While neither exists, as on a new
// computer waiting for its owner's first choice, a look at the two names
// is the whole read.
AppMode read_app_mode(const AppModeFiles& files);
// read_app_mode()'s mode is "wallet".
bool in_wallet_mode();

// Stores a mode (trimmed; exactly "help", "wallet" or "shop") and applies
// its immediate effects; answers the mode then.
Result<AppMode> set_app_mode(std::string_view mode);

// Work that follows a stored mode (keep-awake, stopping the IPFS daemon and
// the tunnel in wallet mode) belongs to the node and shop-server modules;
// they register it here at start-up. Called in registration order with the
// stored mode.
void on_app_mode_stored(std::function<void(std::string_view mode)> effect);

}  // namespace qs
