#pragma once
// The copy's set-up as the owner makes it on the device connection screen:
// the store number, the first signed list and, made with them, the first key
// list (the data key). After each step, and at the program's start, the key
// state is loaded again, so the status follows the files as they stand.
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "lan_sync/lan_files.h"
#include "lan_sync/lan_handle.h"

namespace qs::lan_sync {

inline constexpr std::string_view kKeysNotReadyText =
    "기기끼리 나눌 열쇠를 준비하지 못했어요. 「목록 새로 만들기」를 눌러 확인 목록을 먼저 만들어 주세요.";

// Under the load lock: when keys.json is absent, the first key list (data
// key 1, no devices, accounting for the signed list in revocation.json) is
// written; true when this call wrote it. Fails with kKeysNotReadyText when it
// is absent and the store or its signed list is missing; nothing is written
// then.
Result<bool> ensure_first_key_list(LanHandle& handle, const LanFiles& files);

// The first key list where the store and its list are there, then the key
// state loaded again; the new status.
LanStatus follow_lan_files(LanHandle& handle, const std::filesystem::path& folder);

}  // namespace qs::lan_sync
