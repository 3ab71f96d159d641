#pragma once
// The bodies of the wallet-file commands and of the wallet commands beside
// them. Those that prove the wallet passphrase do it inside the wallet
// session (wallet/wallet_session.h) and answer through `done`; the others
// block their task and answer a value.
#include <cstdint>
#include <optional>
#include <string>

#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "crypto/secure.h"
#include "wallet/wallet_flow.h"

namespace qs::backup {

inline constexpr std::string_view kNodeSilentWalletStateText =
    "노드가 응답하지 않아 지갑 암호가 있는지 확인할 수 없어요. 노드를 켠 뒤 다시 해 주세요.";
inline constexpr std::string_view kExclusiveNote =
    "다른 컴퓨터에서 같은 지갑을 켰는지는 이 앱이 알 수 없습니다. 백업본은 원래 컴퓨터가 꺼진 것을 확인한 뒤에만 "
    "켜세요.";

// The answers of the two exports.
struct CoreExportAnswer {
  bool ok = true;
  std::string path;
  std::string folder;
  std::uint64_t size = 0;
  std::string format;
  bool verified = true;
  bool weak_pass = false;
  bool locked_with_backup_key = false;
};
const RecordForm<CoreExportAnswer>& record_form(Tag<CoreExportAnswer>);

struct SealedExportAnswer {
  bool ok = true;
  std::string path;
  std::string folder;
  std::uint64_t size = 0;
  bool verified = true;
  bool backup_pass = false;
};
const RecordForm<SealedExportAnswer>& record_form(Tag<SealedExportAnswer>);

// The sealed export ("Quillstone-wallet-…qswallet") or, with `core`, the
// plain copy for a full node ("wallet-for-ravencoin-core-…dat").
void wallet_export_flow(wallet::Done done, std::string dest, wallet::SharedPassphrase wallet_pass, bool core);

// Answers KeySheetOpened.
void key_sheet_print_flow(wallet::Done done, std::string lang, wallet::SharedPassphrase wallet_pass);

// The recovery words, one per element; the words are wiped with the record.
struct RevealedWords {
  std::vector<std::string> words;
  std::uint64_t count = 0;
  bool has_extra_passphrase = false;
  ~RevealedWords() {
    for (auto& w : words) secure_wipe(w);
  }
};
const RecordForm<RevealedWords>& record_form(Tag<RevealedWords>);

void reveal_seed_flow(wallet::Done done, wallet::SharedPassphrase passphrase);

// The dropped-file open: {…, ticket, kind, verified_by, expires_in}.
void restore_drop_open_flow(wallet::Done done, std::string path, std::string mode, wallet::SharedPassphrase secret,
                            wallet::SharedPassphrase wallet_pass);

// Whether the node answers, whether its wallet is encrypted (null when the
// node does not say) and whether a backup password is set.
struct WalletFileStatus {
  bool node_up = false;
  std::optional<bool> wallet_encrypted;
  bool backup_pass = false;
};
const RecordForm<WalletFileStatus>& record_form(Tag<WalletFileStatus>);

struct ExclusiveCheck {
  bool lock_present = false;
  bool node_responding = false;
  std::string note;
};
const RecordForm<ExclusiveCheck>& record_form(Tag<ExclusiveCheck>);

struct AddressPool {
  std::vector<std::string> addresses;
  std::uint64_t count = 0;
};
const RecordForm<AddressPool>& record_form(Tag<AddressPool>);

// Never fail.
WalletFileStatus wallet_file_status();
ExclusiveCheck exclusive_check();
Result<AddressPool> address_pool(std::uint32_t count, const std::string& label);

// What the setup step clears: the import staging folder and the key sheet.
void clear_wallet_file_leftovers();

}  // namespace qs::backup
