#pragma once
// The pairing offer a new device reads from this computer's screen. The
// set-up makes the data key with the first list; an offer in a folder that
// has the list without it makes it here. The routes are there whatever the
// status, so no restart of the phone server is ever needed ("restartNeeded"
// stays false).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/record.h"
#include "base/result.h"
#include "lan_sync/lan_handle.h"
#include "lan_sync/lan_setup.h"

namespace qs::lan_sync {

inline constexpr std::string_view kOfferPrefix = "QSDV1.";
// The offer's form: its "key" is read from the screen only, and a device's
// hello and grant poll prove they hold it without sending it.
inline constexpr int kOfferVersion = 2;
inline constexpr std::string_view kLanOffText = "같은 와이파이 자동 복사가 꺼져 있어요.";

struct LanPairOfferAnswer {
  std::string offer_text;
  int64_t expires_at = 0;
  bool restart_needed = false;
  std::string say;
};
const RecordForm<LanPairOfferAnswer>& record_form(Tag<LanPairOfferAnswer>);

Result<LanPairOfferAnswer> lan_pair_offer(LanHandle& handle, const std::filesystem::path& folder,
                                          std::string_view store_name);

}  // namespace qs::lan_sync
