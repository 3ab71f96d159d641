#pragma once
// The bodies of the wallet-file commands and of the wallet commands beside
// them. Those that prove the wallet passphrase do it inside the wallet
// session (wallet/wallet_session.h) and answer through `done`; the others
// block their task and answer a value.
#include <cstdint>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "wallet/wallet_flow.h"

namespace qs::backup {

inline constexpr std::string_view kNodeSilentWalletStateText =
    "노드가 응답하지 않아 지갑 암호가 있는지 확인할 수 없어요. 노드를 켠 뒤 다시 해 주세요.";
inline constexpr std::string_view kExclusiveNote =
    "다른 컴퓨터에서 같은 지갑을 켰는지는 이 앱이 알 수 없습니다. 백업본은 원래 컴퓨터가 꺼진 것을 확인한 뒤에만 "
    "켜세요.";

// The sealed export ("Quillstone-wallet-…qswallet") or, with `core`, the
// plain copy for a full node ("wallet-for-ravencoin-core-…dat").
void wallet_export_flow(wallet::Done done, std::string dest, wallet::SharedPassphrase wallet_pass, bool core);

// {ok, deletes_in_minutes}.
void key_sheet_print_flow(wallet::Done done, std::string lang, wallet::SharedPassphrase wallet_pass);

// {words, count, has_extra_passphrase}.
void reveal_seed_flow(wallet::Done done, wallet::SharedPassphrase passphrase);

// The dropped-file open: {…, ticket, kind, verified_by, expires_in}.
void restore_drop_open_flow(wallet::Done done, std::string path, std::string mode, wallet::SharedPassphrase secret,
                            wallet::SharedPassphrase wallet_pass);

// {node_up, wallet_encrypted, backup_pass}; never fails.
Json wallet_file_status();
// {lock_present, node_responding, note}; never fails.
Json exclusive_check();
// {addresses, count}.
Result<Json> address_pool(std::uint32_t count, const std::string& label);

// What the setup step clears: the import staging folder and the key sheet.
void clear_wallet_file_leftovers();

}  // namespace qs::backup
