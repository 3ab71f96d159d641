/*
 * Derives the store key from the wallet's recovery words and gives out either its public key with
 * a fingerprint, or a signature over a digest that the owner has agreed to in a dialog. Nothing is
 * cached here: each call fetches the words, makes the key, uses it and drops it. Both public
 * functions refuse first when the app is locked, and both report failures as a text for the user.
 */
#include "shop_keys/store_sign.h"

#include "base/record_describe.h"
#include "home/app_lock.h"
#include "keystore/store_key.h"
#include "platform/shell.h"
#include "wallet/words_fetch.h"

namespace qs::shop_keys {

namespace {

constexpr std::string_view kLockedText = "지갑이 잠겨 있어요. 잠금을 푼 뒤 다시 해 주세요.";
constexpr std::string_view kDigestShapeText = "서명할 내용의 모양이 맞지 않아요.";
constexpr std::string_view kReasonText = "서명 사유가 비었거나 맞지 않아요.";
constexpr std::string_view kRefusedText = "사장님이 서명을 허락하지 않았어요.";

// The store key of the node wallet's words; the words go as soon as the
// key is made, and the key wipes itself when dropped.
Result<SecretKey> derive_store_key() {
  wallet::WordsFetch fetched = wallet::fetch_my_words_timed();
  if (auto* kind = std::get_if<wallet::WordsFetchError>(&fetched)) return fail(wallet::seed_error_text(*kind));
  auto& words = std::get<wallet::FetchedWords>(fetched);
  // The reference words points into fetched, so the key has to be derived before fetched is
  // overwritten.
  std::optional<SecretKey> key = keystore::derive_shop_key(words.words, words.passphrase);
  fetched = wallet::WordsFetchError::Other;  // the words and passphrase are wiped here
  if (!key) return fail(std::string(keystore::kStoreKeyFailedText));
  return std::move(*key);
}

Result<std::string> store_pubkey(const SecretKey& key) {
  auto pub = keystore::sign_key_pubkey_hex(key);
  if (!pub) return fail(std::string(keystore::kStoreKeyFailedText));
  return std::move(*pub);
}

// Anything but OK, a box closed unanswered included, is a refusal.
bool owner_agrees(Shell& app, const std::string& reason) {
  MessageDialog dialog;
  dialog.title = "가게 서명 확인";
  dialog.text = "가게 열쇠로 서명합니다.\n\n사유: " + reason + "\n\n맞으면 「확인」을 눌러 주세요.";
  dialog.kind = MessageDialog::Kind::warning;
  dialog.buttons = MessageDialog::Buttons::ok_cancel;
  return wait_for_dialog(app, std::move(dialog));
}

}  // namespace

// Only the members listed here are described, so a new field of StoreKeyInfo must be added to this
// list as well.
BOOST_DESCRIBE_STRUCT(StoreKeyInfo, (), (store_key, fingerprint))
const RecordForm<StoreKeyInfo>& record_form(Tag<StoreKeyInfo>) {
  static const RecordForm<StoreKeyInfo> form = described_form<StoreKeyInfo>("StoreKeyInfo");
  return form;
}

BOOST_DESCRIBE_STRUCT(StoreSignature, (), (store_key, sig))
const RecordForm<StoreSignature>& record_form(Tag<StoreSignature>) {
  static const RecordForm<StoreSignature> form = described_form<StoreSignature>("StoreSignature");
  return form;
}

Result<StoreKeyInfo> store_key_info() {
  if (app_lock_is_locked()) return fail(std::string(kLockedText));
  auto key = derive_store_key();
  if (!key) return std::move(key).take_error();
  auto pub = store_pubkey(*key);
  if (!pub) return std::move(pub).take_error();
  // Has to be made before the return statement moves the public key out of pub.
  auto fingerprint = keystore::store_key_fingerprint(*pub);
  if (!fingerprint) return fail(std::string(keystore::kStoreKeyFailedText));
  return StoreKeyInfo{.store_key = std::move(*pub), .fingerprint = std::move(*fingerprint)};
}

Result<StoreSignature> store_sign_confirmed(Shell& app, const std::string& digest_text, const std::string& reason_text) {
  if (app_lock_is_locked()) return fail(std::string(kLockedText));
  // Both shape checks come before the dialog, so the owner is not asked about a malformed request.
  // The dialog then shows the reason as check_sign_reason returned it, not the raw text.
  const auto digest = keystore::parse_sign_digest(digest_text);
  if (!digest) return fail(std::string(kDigestShapeText));
  const auto reason = keystore::check_sign_reason(reason_text);
  if (!reason) return fail(std::string(kReasonText));
  if (!owner_agrees(app, *reason)) return fail(std::string(kRefusedText));
  // Derived only after the owner agreed, so this call holds neither the words nor the key while
  // the dialog waits.
  auto key = derive_store_key();
  if (!key) return std::move(key).take_error();
  // Taken from the same key that signs below, so the store_key in the reply is the one that
  // belongs to sig.
  auto pub = store_pubkey(*key);
  if (!pub) return std::move(pub).take_error();
  auto sig = keystore::shop_key_sign(*key, *digest);
  if (!sig) return std::move(sig).take_error();
  return StoreSignature{.store_key = std::move(*pub), .sig = std::move(*sig)};
}

}  // namespace qs::shop_keys
