#pragma once
// Views of one Ravencoin address: its unspent RVN coins and asset balances
// as the local Electrum-style server knows them (any address, not only the
// wallet's own), and the address-text checks they rest on.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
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

// {address, rvn, utxos, source, trusted} from the local Electrum-style
// server. Blocks for the exchange.
Result<Json> wallet_view(const std::string& address);
// {address, assets}: the server's asset balances of the script the node
// gives for the address.
Result<Json> address_assets(const std::string& address);
// {address, asset, amount, holds, source: "chain"}; confirmed balances
// only, the name compared exactly, the amount as the server gives it.
Result<Json> holds_asset(const std::string& address, const std::string& asset);

}  // namespace qs::chain
