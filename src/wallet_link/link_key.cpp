// The link key's keeping in the credential store, apart from the message
// rules so that those need no store.
#include "base/text.h"
#include "crypto/ec.h"
#include "crypto/secure.h"
#include "keystore/wallet_link_key.h"
#include "wallet_link/link_messages.h"

namespace qs::wallet_link {

// A stored key that is damaged makes this fail instead of being replaced, since a new key would
// have another public key than the one linked phones were given.
Result<SecretKey> load_or_create_link_key() {
  auto stored = keystore::read_wallet_link_key();
  if (!stored) return std::move(stored).take_error();
  if (*stored) {
    SecretText& text = **stored;
    auto bytes = hex_decode(std::string_view(text));
    // Wiped right after decoding, before the checks that can return early, so no exit leaves the
    // hex in this buffer.
    secure_wipe(text.data(), text.size());
    if (!bytes || bytes->size() != 32) {
      if (bytes) secure_wipe(bytes->data(), bytes->size());
      return fail("연결 열쇠가 깨졌어요. 연결을 끊고 다시 연결해 주세요.");
    }
    auto key = SecretKey::from(ByteView(*bytes));
    secure_wipe(bytes->data(), bytes->size());
    if (!key || !ec_seckey_valid(*key)) return fail("연결 열쇠가 깨졌어요.");
    return std::move(*key);
  }
  // Drawn again below in the rare case that the 32 bytes are zero or not below the curve order.
  SecretKey key = random_secret<32>();
  while (!ec_seckey_valid(key)) key = random_secret<32>();
  SecretText hex;
  std::string made = hex_encode(std::string_view(reinterpret_cast<const char*>(key.data()), 32));
  hex.assign(made.begin(), made.end());
  secure_wipe(made);
  // Stored before it is returned, so a key that could not be kept is not handed out.
  Status put = keystore::store_wallet_link_key(std::string_view(hex));
  if (!put) return std::move(put).take_error();
  return key;
}

}  // namespace qs::wallet_link
