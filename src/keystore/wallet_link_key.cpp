/*
 * Keeps one key text per data home in the desktop's credential store. Reading and writing build
 * the same entry afresh on each call from the current data home, so a key is found again only
 * under the home it was written for. Backend errors are turned into fixed sentences here.
 */
#include "keystore/wallet_link_key.h"

#include <unistd.h>

#include "base/text.h"
#include "crypto/hash.h"
#include "home/paths.h"
#include "keystore/credential_backend.h"
#include "keystore/credential_store.h"

namespace qs::keystore {

namespace {

CredentialEntry wallet_link_entry() {
  return {std::string(kWalletLinkSchemaName), wallet_link_key_service(), std::string(kWalletLinkKeyUser)};
}

}  // namespace

std::string wallet_link_key_service() {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  const std::string path = canonical_or_absolute_path(app_home_dir(), cwd).string();
  const auto digest = sha256(ByteView(reinterpret_cast<const uint8_t*>(path.data()), path.size()));
  return std::string(kWalletLinkSchemaName) + "." +
         hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), 8));
}

Result<std::optional<SecretText>> read_wallet_link_key() {
  auto got = credential_store()->read(wallet_link_entry());
  if (auto* error = std::get_if<KeyStoreError>(&got)) {
    // No entry is a success holding nothing, so the caller can tell it from a store that failed.
    switch (root_kind(*error)) {
      case KeyStoreKind::no_entry:
        return std::optional<SecretText>();
      case KeyStoreKind::unavailable:
      case KeyStoreKind::keychain_locked:
        return fail("보안 저장소를 열지 못했어요.");
      default:
        return fail("보안 저장소에서 연결 열쇠를 읽지 못했어요.");
    }
  }
  std::string& text = std::get<std::string>(got);
  std::optional<SecretText> out(SecretText(text.begin(), text.end()));
  // The backend hands over a plain string, so it is overwritten once its characters are in the
  // SecretText.
  secure_wipe(text);
  return out;
}

Status store_wallet_link_key(std::string_view text) {
  // write gives back an error, so a true value is the failure.
  if (credential_store()->write(wallet_link_entry(), "Quillstone wallet link", text))
    return fail("보안 저장소에 연결 열쇠를 넣지 못했어요.");
  return {};
}

}  // namespace qs::keystore
