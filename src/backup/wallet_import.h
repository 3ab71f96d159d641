#pragma once
// Bringing a sealed wallet file (".qswallet") back into the node in two
// steps: prepare opens it with the backup password or the paper key into
// the staging folder "wallet-import" and reports what it holds; apply,
// once confirmed, has the restore put the staged wallet in place of the
// node's. Nothing of the node's wallet changes before apply.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "commands/answers.h"

namespace qs::backup {

inline constexpr std::uint64_t kImportFileLimit = 268435456ULL;
inline constexpr std::string_view kImportNotReadyText =
    "가져오기 준비가 끝나 있지 않아요(이미 쓰였거나 취소됐어요). 처음부터 다시 해 주세요.";

// The data home's "wallet-import".
std::filesystem::path wallet_import_dir();

// The staged wallet under its step id: its size and fingerprint, and
// whether the node has a wallet and it is the same one.
struct ImportPrepared {
  bool ok = true;
  std::string id;
  std::uint64_t size = 0;
  std::string fingerprint;
  bool current_exists = false;
  bool same_as_current = false;
};
const RecordForm<ImportPrepared>& record_form(Tag<ImportPrepared>);

// `mode` is "pass" or "key"; `secret` is wiped once the key is had.
Result<ImportPrepared> prepare_wallet_import(std::string_view file, std::string_view mode, std::string& secret);

// The switch to an imported wallet file, from the restore's answer: its
// status, the first kept previous file and the first failure's reason.
struct WalletImportApplied {
  bool ok = false;
  std::optional<std::string> status;
  std::optional<std::string> previous;
  std::optional<std::string> why;
  std::optional<bool> restart_app;
};
const RecordForm<WalletImportApplied>& record_form(Tag<WalletImportApplied>);
// The applied import, written.
Result<Json> apply_wallet_import(std::string_view id, bool confirmed);

// Deletes the staging folder. Takes no guard.
OkAnswer wallet_import_clear();

// The id's folder holding the staged "wallet.dat", or the refusal.
Result<std::filesystem::path> staged_import_folder(std::string_view id);

// 32 lower-case hex digits from the secure random source.
std::string random_step_id();

}  // namespace qs::backup
