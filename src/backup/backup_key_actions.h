#pragma once
// What the owner does with the backup key: show it for paper, set or change
// the backup password, and open one locked file with a typed paper key.
#include <string>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "crypto/secure.h"
#include "wallet/wallet_flow.h"

namespace qs::backup {

inline constexpr std::string_view kNeedWalletPassText = "이미 정해진 암호를 바꾸려면 지갑 암호를 넣어 주세요.";
inline constexpr std::string_view kWalletPassWrongText = "지갑 암호가 맞지 않습니다.";
inline constexpr std::string_view kEnvelopeCheckFailedText = "암호를 확인하지 못했습니다. 다시 해 주세요.";
inline constexpr std::string_view kEnvelopeSaveFailedText = "저장하지 못했습니다: ";

// The backup key's paper text and the key file. The text is wiped with
// the record.
struct BackupKeyShown {
  std::string key;
  std::string where;
  ~BackupKeyShown() { secure_wipe(key); }
};
const RecordForm<BackupKeyShown>& record_form(Tag<BackupKeyShown>);

// Makes the key when there is none.
Result<BackupKeyShown> cloud_key_show();

struct LockedFileOpened {
  bool ok = true;
  std::string path;
};
const RecordForm<LockedFileOpened>& record_form(Tag<LockedFileOpened>);

// Opens `locked` into `out` with the key typed from paper (only that key).
// The typed key is wiped.
Result<LockedFileOpened> cloud_unlock(const std::string& locked, const std::string& out, std::string& key_text);

// Stores the backup key under a new password. Changing a password already
// set asks the node to check the wallet passphrase first (for 2 seconds,
// inside the wallet session, relocked at once) when the wallet is
// encrypted. Answers OkAnswer through `done`.
void backup_pass_set(wallet::SharedPassphrase pass, wallet::SharedPassphrase wallet_pass, wallet::Done done);

}  // namespace qs::backup
