#pragma once
// The owner's sends from the node wallet (RVN, assets, owner tokens) and the
// send the paired phone asks for. Checks that need no wallet run first and
// change nothing; the spend itself runs in the wallet session through the
// one unlock helper. Each answers `done` exactly once.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/amounts.h"
#include "base/result.h"
#include "home/app_lock.h"
#include "wallet/wallet_flow.h"

namespace qs::sending {

inline constexpr std::string_view kAmountNotPositiveText = "금액은 0보다 커야 합니다.";
inline constexpr std::string_view kQtyNotPositiveText = "수량은 0보다 커야 합니다.";
inline constexpr std::string_view kBadToAddressText = "받는 주소가 올바르지 않습니다.";
inline constexpr std::string_view kNoRequestIdText = "지급 식별자가 없습니다. 앱을 새로 열어 주세요.";
inline constexpr std::string_view kOwnerTokenNotHereText =
    "소유권 토큰은 이 화면에서 보낼 수 없습니다. 넘기면 그 자산의 발행권이 영구히 넘어갑니다.";
inline constexpr std::string_view kOnlyOwnerTokensText = "소유권 토큰(느낌표로 끝나는 것)만 여기서 넘깁니다.";
inline constexpr std::string_view kOwnWalletAddressText =
    "이 지갑의 주소입니다. 다른 지갑(코어 지갑이나 개인 지갑)의 주소를 넣으세요.";
inline constexpr std::string_view kNotOwnerTokenText = "주인 자격이 아닙니다. 보통 자산은 「보내기」로 보내세요.";
inline constexpr std::string_view kAppLockedPhoneText = kAppLockedText;
inline constexpr std::string_view kPhoneSendComment = "폰 요청 (VU6 폰 승인)";

// A typed amount as the node reads it (base/amounts.h).
using qs::typed_amount;
using qs::TypedAmount;
// The answer of the node's call `method` to an amount it refuses.
Error amount_refusal(std::string_view method, const TypedAmount& typed);

struct RvnSend {
  std::string to;
  TypedAmount amount;
  std::optional<std::string> comment;
  std::optional<std::string> request_id;
};
void send_rvn(RvnSend send, wallet::SharedPassphrase passphrase, wallet::Done done);

struct AssetSend {
  std::string asset;
  TypedAmount qty;
  std::string to;
  std::optional<std::string> request_id;
};
void send_asset(AssetSend send, wallet::SharedPassphrase passphrase, wallet::Done done);

// Hands the owner token to another wallet after the owner typed its name.
void transfer_ownership(const std::string& asset, const std::string& to, const std::string& typed,
                        wallet::SharedPassphrase passphrase, wallet::Done done);
// Moves an owner token this wallet holds to any address.
void move_owner_token(const std::string& asset, const std::string& confirm_name, const std::string& to,
                      wallet::SharedPassphrase passphrase, wallet::Done done);

// The send the phone asks for: no passphrase, its own payout id, and its
// journal entry acknowledged as soon as the payment is recorded.
using PhoneSendDone = std::function<void(Result<std::string>)>;
void phone_send(const std::string& to, Amount amount, PhoneSendDone done);
// "phone-" and 32 lower-case hex digits of a fresh random 128-bit number.
std::string phone_payout_id();

}  // namespace qs::sending
