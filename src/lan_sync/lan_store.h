#pragma once
// Binding this computer to a store: the store key derived from the wallet's
// recovery words (never stored) and the store record written beside it.
#include <string>
#include <string_view>

#include "base/record.h"
#include "base/result.h"
#include "crypto/secure.h"
#include "lan_sync/lan_files.h"

namespace qs::lan_sync {

inline constexpr std::string_view kStoreIdShapeText = "가게 번호 모양이 맞지 않아요.";
inline constexpr std::string_view kAppLockedStoreText = "지갑이 잠겨 있어요. 잠금을 푼 뒤 다시 해 주세요.";

// The record of the store key of these words; the words and passphrase are
// wiped whatever happens.
Result<LanStoreRecord> store_key_record(SecretText& words, SecretText& passphrase, std::string_view store_id);

struct LanStoreSet {
  std::string store_id;
  std::string fingerprint;
};
const RecordForm<LanStoreSet>& record_form(Tag<LanStoreSet>);

// Refused while the application is locked or for a malformed id, before the
// words are asked for; writes only store.json.
Result<LanStoreSet> lan_store_set(std::string_view store_id);

}  // namespace qs::lan_sync
