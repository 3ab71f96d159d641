#pragma once
// The wallet link's key in the desktop's secret store: one entry per data
// home, its service named from a digest of the canonical data home, so two
// data homes on one computer keep separate keys. Only the wallet link reads
// and writes it; nothing here deletes it.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crypto/secure.h"

namespace qs::keystore {

inline constexpr std::string_view kWalletLinkSchemaName = "se.tolm.quillstone.desktop.wallet-link";
inline constexpr std::string_view kWalletLinkKeyUser = "wallet-link-key";

// "se.tolm.quillstone.desktop.wallet-link." and the first 16 hex digits of
// SHA-256 of the data home (its realpath when there is one).
std::string wallet_link_key_service();

// The stored text, or nothing when no entry exists. "보안 저장소를 열지
// 못했어요." when the store cannot be reached or is locked; "보안
// 저장소에서 연결 열쇠를 읽지 못했어요." for another read failure.
Result<std::optional<SecretText>> read_wallet_link_key();
// Replaces any earlier value; "보안 저장소에 연결 열쇠를 넣지 못했어요."
Status store_wallet_link_key(std::string_view text);

}  // namespace qs::keystore
