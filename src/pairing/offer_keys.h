#pragma once
// The pairing offer a QR code carries, the phone's hello, and the keys both
// sides derive from them: the pairing room with its hello key, the phone's
// channel room with its channel key, the six-digit short code and the
// phone's fingerprint. Pure functions; failures are short codes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"
#include "crypto/secure.h"

namespace qs::pairing {

// What one offer text holds; hex texts lower case.
struct PairingOffer {
  std::string s;  // desk signing key, x-only
  std::string x;  // desk X25519 key
  std::string c;  // pairing secret, 32 hex digits
  int64_t e = 0;  // expiry, Unix seconds
  std::string n;  // desk name
  std::optional<std::string> l;  // desk address on the shop network
  std::vector<std::string> r;    // outside relays
};

// A room text with its key.
struct RoomKey {
  std::string room;  // 64 lower-case hex digits
  SecretKey key;
};

struct PairingHello {
  std::string phone_sign;
  std::string phone_dh;
  std::string name;
  std::vector<std::string> want;  // "view", "request", "money"
  int64_t ts = 0;
};

struct ChannelKeys {
  std::string room;  // 64 lower-case hex digits
  std::string sas;   // six digits
  SecretKey key;
};

// The four public keys a channel binds, each 64 lower-case hex digits.
struct ChannelParties {
  std::string_view desk_sign;
  std::string_view desk_dh;
  std::string_view phone_sign;
  std::string_view phone_dh;
};

// "quillstone://pair?v=1&s=…&x=…&c=…&e=…&n=…[&l=…][&r=…]…", or "qr_invalid".
Result<std::string> pairing_offer_text(const PairingOffer& offer);

// The pairing room and hello key of a pairing secret.
RoomKey pairing_hello_keys(FixedView<16> secret);

// "XXXX-XXXX-XX" of a phone's signing and X25519 keys, or "bad_hex".
Result<std::string> pairing_fingerprint(std::string_view sign_hex, std::string_view dh_hex);

// The hello as it opened, or "bad_hello".
Result<PairingHello> parse_pairing_hello(const Json& value);

// X25519 of our secret with a peer key given as hex; "bad_peer_key" for a
// key that is not 64 lower-case hex digits or an all-zero result.
Result<SecretKey> x25519_shared_hex(FixedView<32> own_secret, std::string_view peer_hex);

// The desk's derivation: the shared secret with the phone's X25519 key,
// then channel_keys_from_shared; "bad_peer_key" on any bad key.
Result<ChannelKeys> derive_channel_keys(FixedView<32> own_dh_secret, FixedView<16> pairing_secret,
                                        const ChannelParties& parties);
// The same from a shared secret either side computed.
Result<ChannelKeys> channel_keys_from_shared(FixedView<32> shared, FixedView<16> pairing_secret,
                                             const ChannelParties& parties);

}  // namespace qs::pairing
