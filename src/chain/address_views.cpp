/*
 * Turns an address into the output script it pays to, then asks the Electrum-style server about
 * that script's hash, since the server indexes scripts and not addresses. wallet_view derives the
 * script here from the address text, whereas address_assets takes it from the node's
 * validateaddress, so it needs both the node and the server. holds_asset is a narrower reading of
 * address_assets.
 */
#include "chain/address_views.h"

#include <algorithm>

#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "chain/electrum_client.h"
#include "chain/node_answers.h"
#include "crypto/base58.h"
#include "crypto/hash.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"
#include "wallet/recovery_words.h"

namespace qs::chain {
namespace {

// Decoding cost grows with the square of the length; no address comes near.
constexpr std::size_t kMaxDecodedAddressBytes = 1024;

// OP_DUP, OP_HASH160 and a push of 20 bytes (0x14), the hash, then OP_EQUALVERIFY and OP_CHECKSIG.
// The push length is fixed, so the hash must be exactly 20 bytes; address_output_script sees to
// that.
Bytes p2pkh_script(ByteView hash) {
  Bytes s{0x76, 0xa9, 0x14};
  s.insert(s.end(), hash.begin(), hash.end());
  s.push_back(0x88);
  s.push_back(0xac);
  return s;
}

// OP_HASH160, the same 20-byte push, then OP_EQUAL.
Bytes p2sh_script(ByteView hash) {
  Bytes s{0xa9, 0x14};
  s.insert(s.end(), hash.begin(), hash.end());
  s.push_back(0x87);
  return s;
}

}  // namespace

bool base58_alphabet_only(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return alnum && c != '0' && c != 'I' && c != 'O' && c != 'l';
  });
}

Result<Bytes> decode_base58check_address(std::string_view text) {
  // Tested before decoding, so a mistyped character gets its own message and not the checksum one.
  if (!base58_alphabet_only(text)) return fail(std::string(kAddressBadCharText));
  auto data = base58_decode(text, kMaxDecodedAddressBytes);
  // Longer than any address: its check bytes cannot be the ones copied.
  if (!data) return fail(std::string(kAddressChecksumText));
  // Four bytes or fewer would be check bytes with no payload, and the subtraction below would
  // reach zero or wrap.
  if (data->size() <= 4) return fail(std::string(kAddressTooShortText));
  const std::size_t n = data->size() - 4;
  const Hash256 check = sha256d(ByteView(data->data(), n));
  // For a usual 25-byte address `n` is 21: the first four bytes of the double SHA-256 of those 21
  // must equal the last four.
  if (!std::equal(check.begin(), check.begin() + 4, data->begin() + static_cast<std::ptrdiff_t>(n)))
    return fail(std::string(kAddressChecksumText));
  data->resize(n);
  return std::move(*data);
}

Result<Bytes> address_output_script(ByteView payload) {
  // One version byte and a 20-byte hash. This also makes reading payload[0] and the subspan below
  // valid.
  if (payload.size() != 21) return fail(std::string(kAddressLengthText));
  const ByteView hash = payload.subspan(1);
  switch (payload[0]) {
    case kMainP2pkhVersion:
    case kTestP2pkhVersion:
      return p2pkh_script(hash);
    case kMainP2shVersion:
    case kTestP2shVersion:
      return p2sh_script(hash);
    default:
      return fail(std::string(kAddressInvalidText));
  }
}

BOOST_DESCRIBE_STRUCT(WalletView, (), (address, rvn, utxos, source, trusted))
const RecordForm<WalletView>& record_form(Tag<WalletView>) {
  using W = WalletView;
  static const RecordForm<W> form = described_form<W>("WalletView");
  return form;
}

BOOST_DESCRIBE_STRUCT(AddressAssets, (), (address, assets))
const RecordForm<AddressAssets>& record_form(Tag<AddressAssets>) {
  static const RecordForm<AddressAssets> form = described_form<AddressAssets>("AddressAssets");
  return form;
}

BOOST_DESCRIBE_STRUCT(AssetHolding, (), (address, asset, amount, holds, source))
const RecordForm<AssetHolding>& record_form(Tag<AssetHolding>) {
  using H = AssetHolding;
  static const RecordForm<H> form = described_form<H>("AssetHolding");
  return form;
}

Result<WalletView> wallet_view(const std::string& address) {
  auto payload = decode_base58check_address(address);
  if (!payload) return std::move(payload).take_error();
  auto script = address_output_script(*payload);
  if (!script) return std::move(script).take_error();
  auto listed = electrum_call("blockchain.scripthash.listunspent", Json::array({electrum_script_hash(*script)}));
  // Whatever went wrong in the call, the owner reads one fixed text; the address errors above keep
  // their own.
  if (!listed) return fail(std::string(kNoAssetServerText));

  // A reply that is no list counts as no outputs, so the total is 0 and not a failure.
  Json utxos = listed->is_array() ? std::move(*listed) : Json::array();
  std::uint64_t total = 0;
  // An output without a whole `value` stays in the list but adds nothing, and the sum stops at the
  // 64-bit maximum instead of wrapping.
  for (const Json& u : utxos)
    if (auto v = member_u64(u, "value")) total = *v > UINT64_MAX - total ? UINT64_MAX : total + *v;
  const std::string source = electrum_source();
  return WalletView{.address = address,
                    .rvn = satoshi_amount(total),
                    .utxos = std::move(utxos),
                    .source = source,
                    .trusted = source.starts_with("127.0.0.1")};
}

Result<AddressAssets> address_assets(const std::string& address) {
  auto reply = node_rpc("validateaddress", Json::array({address}));
  if (!reply) return std::move(reply).take_error();
  const Json* valid = json_member(*reply, "isvalid");
  // Only a real boolean true passes; a missing `isvalid` or one of another type is refused as an
  // invalid address.
  if (valid == nullptr || !valid->is_boolean() || !valid->get<bool>()) return fail(std::string(kAddressInvalidText));
  const std::string* script_hex = member_str(*reply, "scriptPubKey");
  if (script_hex == nullptr) return fail(std::string(kNoScriptPubKeyText));
  // The node writes scripts as pairs of hex digits; anything else is refused.
  const auto script = script_hex->size() % 2 == 0 ? hex_decode(*script_hex) : std::nullopt;
  if (!script) return fail(std::string(kBadScriptHexText));
  auto balance = electrum_call("blockchain.scripthash.get_asset_balance", Json::array({electrum_script_hash(*script)}));
  if (!balance) return std::move(balance).take_error();
  return AddressAssets{.address = address, .assets = std::move(*balance)};
}

Result<AssetHolding> holds_asset(const std::string& address, const std::string& asset) {
  auto assets = address_assets(address);
  if (!assets) return std::move(assets).take_error();
  const Json* confirmed = json_member(assets->assets, "confirmed");
  // No `confirmed` part, or no such asset in it, reads as 0, which gives `holds` false and not an
  // error.
  const double amount = confirmed ? member_f64(*confirmed, asset).value_or(0.0) : 0.0;
  return AssetHolding{.address = address, .asset = asset, .amount = amount, .holds = amount > 0};
}

}  // namespace qs::chain
