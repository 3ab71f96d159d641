#pragma once
// Views of one Ravencoin address: its unspent RVN coins and asset balances
// as the local Electrum-style server knows them (any address, not only the
// wallet's own), and the address-text checks they rest on.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "crypto/secure.h"

namespace qs::chain {

inline constexpr std::string_view kAddressBadCharText = "주소에 쓸 수 없는 글자가 있습니다.";
inline constexpr std::string_view kAddressTooShortText = "주소가 너무 짧습니다.";
inline constexpr std::string_view kAddressChecksumText = "주소 검사값이 맞지 않습니다. 잘못 옮겨 적으신 것 같습니다.";
inline constexpr std::string_view kAddressLengthText = "주소 길이가 올바르지 않습니다.";
inline constexpr std::string_view kAddressInvalidText = "주소가 올바르지 않습니다.";
inline constexpr std::string_view kNoAssetServerText =
    "자산을 조회할 수 있는 서버가 없습니다. ElectrumX를 켜거나 인터넷을 확인하세요.";
inline constexpr std::string_view kNoScriptPubKeyText = "scriptPubKey를 얻지 못했습니다";
inline constexpr std::string_view kBadScriptHexText = "invalid digit found in string";

// Version bytes of the address kinds (main chain, then the test chains).
inline constexpr std::uint8_t kTestP2pkhVersion = 111;
inline constexpr std::uint8_t kTestP2shVersion = 196;

// Every character an ASCII letter or digit other than "0", "I", "O", "l".
bool base58_alphabet_only(std::string_view text);

// The Base58Check payload (version byte and data, no check bytes) of an
// address text, or one of the three address texts above.
Result<Bytes> decode_base58check_address(std::string_view text);

// The output script an address payload (version byte + 20-byte hash) pays
// to: P2PKH or P2SH by the version byte; kAddressInvalidText for any other.
Result<Bytes> address_output_script(ByteView payload);

// An address as the local Electrum-style server knows it: its unspent
// outputs as the server lists them, their whole satoshi in RVN, and whether
// the server runs on this computer.
struct WalletView {
  std::string address;
  Amount rvn;
  Json utxos;
  std::string source;
  bool trusted = false;
};
const RecordForm<WalletView>& record_form(Tag<WalletView>);

// The server's asset balances of an address, as it gives them.
struct AddressAssets {
  std::string address;
  Json assets;
};
const RecordForm<AddressAssets>& record_form(Tag<AddressAssets>);

// Whether an address holds an asset (confirmed), the amount as the server
// gives it.
struct AssetHolding {
  std::string address;
  std::string asset;
  double amount = 0;
  bool holds = false;
  std::string source = "chain";
};
const RecordForm<AssetHolding>& record_form(Tag<AssetHolding>);

// Blocks for the exchange.
Result<WalletView> wallet_view(const std::string& address);
// The balances of the script the node gives for the address.
Result<AddressAssets> address_assets(const std::string& address);
// Confirmed balances only, the name compared exactly.
Result<AssetHolding> holds_asset(const std::string& address, const std::string& asset);

}  // namespace qs::chain
