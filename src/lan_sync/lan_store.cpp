#include "lan_sync/lan_store.h"

#include "home/app_lock.h"
#include "keystore/store_key.h"
#include "lan_sync/lan_load.h"
#include "lan_sync/lan_records.h"
#include "wallet/words_fetch.h"

namespace qs::lan_sync {

Result<LanStoreRecord> store_key_record(SecretText& words, SecretText& passphrase, std::string_view store_id) {
  auto key = keystore::derive_shop_key(words, passphrase);
  secure_wipe(words);
  secure_wipe(passphrase);
  words.clear();
  passphrase.clear();
  if (!key) return fail(std::string(keystore::kStoreKeyFailedText));
  const auto pub = keystore::sign_key_pubkey_hex(*key);
  if (!pub) return fail(std::string(keystore::kStoreKeyFailedText));
  auto record = make_store_record(store_id, *pub);
  if (!record) return fail(std::string(kStoreIdShapeText));
  return std::move(*record);
}

const RecordForm<LanStoreSet>& record_form(Tag<LanStoreSet>) {
  static const RecordForm<LanStoreSet> form{
      "LanStoreSet", {{"storeId", &LanStoreSet::store_id}, {"fingerprint", &LanStoreSet::fingerprint}}};
  return form;
}

Result<LanStoreSet> lan_store_set(std::string_view store_id) {
  if (app_lock_is_locked()) return fail(std::string(kAppLockedStoreText));
  if (!is_lower_hex(store_id, 64)) return fail(std::string(kStoreIdShapeText));
  auto fetched = wallet::fetch_my_words_timed();
  if (const auto* error = std::get_if<wallet::WordsFetchError>(&fetched)) return fail(wallet::seed_error_text(*error));
  auto& words = std::get<wallet::FetchedWords>(fetched);
  auto record = store_key_record(words.words, words.passphrase, store_id);
  if (!record) return std::move(record).take_error();
  if (auto saved = LanFiles(lan_folder()).save_store_record(record.value()); !saved)
    return std::move(saved).take_error();
  const auto fingerprint = keystore::store_key_fingerprint(record.value().store_key);
  if (!fingerprint) return fail(std::string(keystore::kStoreKeyFailedText));
  return LanStoreSet{record.value().store_id, *fingerprint};
}

}  // namespace qs::lan_sync
