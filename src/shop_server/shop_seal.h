#pragma once
// The shop seal key ("shop-seal-key.json", 0600), the seal settings file
// ("shop-seal-settings.json") and the seal state the desk shows.
#include <array>
#include <cstdint>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "crypto/secure.h"
#include "shop_server/server_state.h"

namespace qs::shop_server {

struct ShopSealKey {
  SecretKey secret;
  std::array<uint8_t, 32> public_key{};
};

// Loads the key, or creates it when the file is missing. A new key is
// written exclusively (never over a file another writer put there first)
// and read back, so every caller ends with the key on disk. A damaged
// file is never repaired.
Result<ShopSealKey> load_shop_seal_key();

// "block_plain" of the settings file; false unless it is a boolean true.
bool load_seal_settings();
Status save_seal_settings(bool block_plain);

struct SealState {
  bool ready = false;  // the key is there
  uint64_t plain_count = 0;
  int64_t plain_last_at = 0;
  bool block_plain = false;
};
const RecordForm<SealState>& record_form(Tag<SealState>);
SealState shop_seal_state(const ServerState& state);
struct SealBlock {
  bool block_plain = false;  // as read back
};
const RecordForm<SealBlock>& record_form(Tag<SealBlock>);
// Saves the switch.
Result<SealBlock> shop_seal_block_set(bool on);

// The public half for the phone links, or the failure text.
Result<std::string> shop_seal_public_key();

}  // namespace qs::shop_server
