/*
 * Carries out the changes that need the owner's signature: letting a waiting device in, cutting
 * one off with new keys, and renewing the revocation list. Each gathers its inputs, asks the owner
 * in a dialog, derives the store key in a short scope for signing, and passes the result to
 * apply_key_list or apply_revocation_list, which save it and update the running service.
 * device_change_lock stays held through the dialog to the end, so a second change waits for the
 * owner's answer to the first. The apply functions take the load lock inside it, so code holding
 * the load lock must not wait for this one.
 */
#include "lan_sync/lan_devices.h"

#include <algorithm>
#include <mutex>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "crypto/ec.h"
#include "home/app_lock.h"
#include "keystore/store_key.h"
#include "lan_sync/lan_apply.h"
#include "lan_sync/lan_history.h"
#include "lan_sync/lan_issue.h"
#include "lan_sync/lan_load.h"
#include "lan_sync/lan_offer.h"
#include "lan_sync/lan_rotation.h"
#include "lan_sync/lan_store.h"
#include "platform/shell.h"
#include "wallet/words_fetch.h"

namespace qs::lan_sync {

namespace {

constexpr std::string_view kNoWaitingDeviceText = "확인 번호를 맞춘 기기가 없어요. 폰에서 QR 을 다시 읽어 주세요.";
constexpr std::string_view kNoListText = "기기 확인 목록이 없어요. 「목록 새로 만들기」를 눌러 주세요.";
constexpr std::string_view kForeignHistoryText = "기기 이력이 이 가게 것이 아니에요.";
constexpr std::string_view kRefusedText = "사장님이 서명을 허락하지 않았어요.";
constexpr std::string_view kListDayOldText =
    "기기 확인 목록이 하루가 지났어요. 「목록 새로 만들기」를 누른 뒤 다시 허락해 주세요.";
constexpr std::string_view kNotApprovedText = "새 기기를 허락하지 못했어요. 아무것도 바뀌지 않았어요.";
constexpr std::string_view kBadKeysText = "데이터 열쇠 기록이 망가져 있어요.";
constexpr std::string_view kOtherStoreKeyText =
    "이 지갑의 가게 열쇠가 저장한 가게 번호의 것과 달라요. 가게 번호를 다시 저장해 주세요.";

// Approval and disconnection run one at a time, from their look at the key
// state to their end: serials never repeat, and a failed approval puts back
// a devices.json nobody else wrote meanwhile.
std::mutex& device_change_lock() {
  // Renewing the revocation list takes this lock too, because it numbers its list from the newest
  // one it finds.
  static std::mutex lock;
  return lock;
}

// The store key of the node wallet's words, for one signing step; the words
// go as soon as the key is made, and the key wipes itself when dropped.
Result<SecretKey> store_key_from_words() {
  wallet::WordsFetch fetched = wallet::fetch_my_words_timed();
  if (const auto* kind = std::get_if<wallet::WordsFetchError>(&fetched)) return fail(wallet::seed_error_text(*kind));
  auto& words = std::get<wallet::FetchedWords>(fetched);
  std::optional<SecretKey> key = keystore::derive_shop_key(words.words, words.passphrase);
  // Assigning the other alternative destroys the FetchedWords, so the reference `words` must not
  // be used after this line.
  fetched = wallet::WordsFetchError::Other;  // the words and passphrase are wiped here
  // Tested only after the words are gone, so a failed derivation drops them as well. The public
  // key is made just to learn whether the secret is valid.
  if (!key || !keystore::sign_key_pubkey_hex(*key)) return fail(std::string(keystore::kStoreKeyFailedText));
  return std::move(*key);
}

// Refused while the application is locked, before the box opens; Cancel is
// the owner's refusal.
Status owner_agrees(Shell& app, std::string_view title, const std::string& detail) {
  if (app_lock_is_locked()) return fail(std::string(kAppLockedStoreText));
  if (!confirm_dialog(app, title, detail)) return fail(std::string(kRefusedText));
  return {};
}

// The certificates of devices.json; a file that is there but does not read
// is left as it is and stops the step (`what`), said in the log.
std::optional<std::vector<Json>> readable_history(const LanFiles& files, std::string_view what) {
  auto certs = files.load_device_history();
  // Going on without the old certificates would lose them, since approval writes the whole file
  // again from what was read.
  if (!certs) log_line("lan", "devices.json is there but does not read: no " + std::string(what) + ", the file stays");
  return certs;
}

StoreSigner signer_of(const SecretKey& key) {
  // The key is captured by reference, so the signer must not outlive it. That is why issuing,
  // rotating and signing all run inside the block that owns the key.
  return [&key](std::span<const uint8_t, 32> hash) { return ecdsa_sign(key, hash); };
}

}  // namespace

bool confirm_dialog(Shell& app, std::string_view title, std::string_view detail) {
  MessageDialog dialog;
  dialog.title = std::string(title);
  // The closing request to press the confirm button is added here, so callers pass only what is
  // being agreed to.
  dialog.text = std::string(detail) + "\n\n맞으면 「확인」을 눌러 주세요.";
  dialog.kind = MessageDialog::Kind::warning;
  dialog.buttons = MessageDialog::Buttons::ok_cancel;
  return wait_for_dialog(app, std::move(dialog));
}

const RecordForm<LanPairApproved>& record_form(Tag<LanPairApproved>) {
  using A = LanPairApproved;
  static const RecordForm<A> form{
      "LanPairApproved", {{"ok", &A::ok}, {"cert", &A::cert}, {"keyVersion", &A::key_version}, {"say", &A::say}}};
  return form;
}

const RecordForm<LanNoDataKey>& record_form(Tag<LanNoDataKey>) {
  static const RecordForm<LanNoDataKey> form{"LanNoDataKey",
                                             {{"ok", &LanNoDataKey::ok}, {"noDataKey", &LanNoDataKey::no_data_key}}};
  return form;
}

const RecordForm<LanDisconnected>& record_form(Tag<LanDisconnected>) {
  using D = LanDisconnected;
  static const RecordForm<D> form{"LanDisconnected",
                                  {{"ok", &D::ok},
                                   {"rotated", &D::rotated},
                                   {"keyVersion", &D::key_version},
                                   {"list", &D::list},
                                   {"sealed", &D::sealed},
                                   {"say", &D::say}}};
  return form;
}

Result<LanPairApproved> approve_device(LanHandle& handle, const LanFiles& files, Shell& app,
                                       std::string_view device_pubkey, std::string_view role,
                                       const std::vector<Json>& known_certs) {
  const auto service = handle.service();
  if (!service || handle.status() != LanStatus::on) return fail(std::string(kLanOffText));
  // Read once, before the dialog: the certificate is dated from the start of the approval, however
  // long the owner takes to answer.
  const int64_t now = service->now();
  // Looked up before the change lock and the dialog, so a device that is not waiting is refused
  // without troubling the owner.
  const auto request =
      service->with_offers([&](PairOffers& offers) { return pending_pair_request(offers, device_pubkey, now); });
  if (!request) return fail(std::string(kNoWaitingDeviceText));

  std::lock_guard change(device_change_lock());
  const auto snapshot = service->key_state_snapshot();
  if (!snapshot->revocation_json) return fail(std::string(kNoListText));
  // IssueInput takes the list by pointer, so this copy has to live until the issuing is over.
  const Json list = *snapshot->revocation_json;
  auto certs = readable_history(files, "approval");
  if (!certs) return fail(std::string(kHistorySaveFailed));
  // The caller's certificates join the history used for issuing, but they are not written to
  // devices.json.
  certs->insert(certs->end(), known_certs.begin(), known_certs.end());
  auto history = build_device_history(*certs, snapshot->store_key, snapshot->store_id);
  if (!history) return fail(std::string(kForeignHistoryText));

  const std::string detail = "새 기기 「" + std::string(utf8_prefix(request->name, 16)) + "」 연결 허락 (확인 번호 " +
                             request->code + ") — 서명 2번을 한 번에 해요";
  if (auto agreed = owner_agrees(app, "새 기기 연결 확인", detail); !agreed) return std::move(agreed).take_error();

  std::variant<IssuedCert, std::string> issued;
  {
    auto key = store_key_from_words();
    if (!key) return std::move(key).take_error();
    IssueInput in;
    in.store_key = snapshot->store_key;
    in.store_id = snapshot->store_id;
    in.revocation_list = &list;
    in.history = std::move(*history);
    in.device_pubkey = std::string(device_pubkey);
    in.role = std::string(role);
    in.keys = snapshot->keys;
    in.validity_ms = kApprovalValidityMs;
    in.issued_at = now;
    in.signer = signer_of(*key);
    // Issuing only returns a result; no file has been written yet, so a refusal below needs
    // nothing undone.
    issued = issue_device_cert(std::move(in));
  }  // the store key is wiped here, whatever the issuing gave
  if (const auto* refusal = std::get_if<std::string>(&issued)) {
    // Both refusals have the same remedy, a renewed list, so they share the sentence that asks for
    // it. The rest get the general text.
    if (*refusal == "no-revocation-list" || *refusal == "stale-revocation-list")
      return fail(std::string(kListDayOldText));
    return fail(std::string(kNotApprovedText));
  }
  auto& made = std::get<IssuedCert>(issued);

  // Read again because certs now holds the caller's certificates too, while putting the file back
  // needs exactly what was in it.
  const auto before = readable_history(files, "approval");
  if (!before) return fail(std::string(kHistorySaveFailed));
  std::vector<Json> after = *before;
  after.push_back(*made.cert);
  // The certificate is put on record before the new keys go into force. If this save fails, the
  // key list has not been touched.
  if (auto saved = files.save_device_history(after); !saved) return std::move(saved).take_error();
  const auto applied = apply_key_list(handle, files, key_list_to_json(made.keys));
  if (const auto* error = std::get_if<std::string>(&applied)) {
    log_line("lan", "the approval's key list was refused (" + *error + "): devices.json put back");
    (void)files.save_device_history(*before);
    return fail(std::string(kNotApprovedText));
  }
  // Comes last, so the offer gets its certificate only after the key list was accepted. The answer
  // is dropped, since the approval is already saved.
  service->with_offers([&](PairOffers& offers) { return set_pair_grant(offers, device_pubkey, made.cert); });
  return LanPairApproved{true, *made.cert, std::get<KeyListApplied>(applied).key_version,
                         "새 기기를 연결했어요. 폰 화면에서 「완료」를 눌러 주세요."};
}

Result<LanDisconnectAnswer> disconnect_device(LanHandle& handle, const LanFiles& files, Shell& app,
                                              std::string_view device_id, std::string_view device_name,
                                              const std::vector<Json>& known_certs, const Json* known_list) {
  const auto store_read = files.load_store();
  // A store record that does not read, whatever the reason, is answered as "no data key" and not
  // as an error. A missing key list gets the same answer below, while any other trouble with it is
  // a failure.
  if (!std::holds_alternative<LanStoreRecord>(store_read)) return LanDisconnectAnswer{LanNoDataKey{}};
  const auto& store = std::get<LanStoreRecord>(store_read);
  auto keys_read = files.load_key_list();
  if (const auto* status = std::get_if<LanStatus>(&keys_read)) {
    if (*status == LanStatus::no_data_key) return LanDisconnectAnswer{LanNoDataKey{}};
    return fail(std::string(kBadKeysText));
  }

  std::lock_guard change(device_change_lock());
  KeyList keys = std::get<KeyList>(std::move(keys_read));
  // The running key list of this store when it is at least as new.
  if (const auto service = handle.service()) {
    const auto snapshot = service->key_state_snapshot();
    // With version 4 on file, a running state at 4 or 5 is used and one at 3 is not. Another
    // store's state is never taken, whatever its version.
    if (snapshot->store_id == store.store_id && snapshot->store_key == store.store_key &&
        snapshot->keys.data_key.version >= keys.data_key.version)
      keys = snapshot->keys;
  }
  const auto list = newest_revocation_list(handle, files, store.store_id, store.store_key, known_list);
  // Without a list there is nothing for the rotation to build on, so the owner is asked to make
  // one first.
  if (!list) return fail(std::string(kNoListText));
  auto certs = readable_history(files, "disconnection");
  if (!certs) return fail(disconnect_error_text("history"));
  certs->insert(certs->end(), known_certs.begin(), known_certs.end());
  // The clock is read directly and not through the service, because a device can be disconnected
  // while no service is running.
  const int64_t now = lan_clock()();
  const auto history = build_device_history(*certs, store.store_key, store.store_id);
  // Counts the other devices for the prompt alone. Given certificates for A, B and C, with B being
  // cut off and C failing the check against the list, it shows 1. When no history can be built the
  // loop has nothing to run over and the prompt shows 0.
  int remaining = 0;
  for (const auto& cert : history ? *history : std::vector<Json>{}) {
    const auto it = cert.find("deviceId");
    if (it != cert.end() && it->is_string() && it->get_ref<const std::string&>() == device_id) continue;
    if (std::holds_alternative<DeviceCertParts>(check_cert_against_list(cert, store.store_key, now, {}, list.get())))
      ++remaining;
  }
  const std::string detail = disconnect_prompt_text(device_name, remaining);
  if (auto agreed = owner_agrees(app, "기기 끊기 확인", detail); !agreed) return std::move(agreed).take_error();

  std::variant<Rotation, std::string> rotated;
  {
    auto key = store_key_from_words();
    if (!key) return std::move(key).take_error();
    RotationInput in;
    in.store_key = store.store_key;
    in.store_id = store.store_id;
    in.keys = std::move(keys);
    in.revocation_list = list.get();
    // The rotation gets all the collected certificates, not the history built for the prompt.
    in.history = std::move(*certs);
    in.device_id = std::string(device_id);
    in.now_ms = now;
    in.signer = signer_of(*key);
    rotated = rotate_lan_keys(std::move(in));
  }  // the store key is wiped here, whatever the rotation gave
  if (const auto* code = std::get_if<std::string>(&rotated)) return fail(disconnect_error_text(*code));
  const auto& rotation = std::get<Rotation>(rotated);
  // Unlike approval, this leaves devices.json alone, so a refused key list has nothing there to
  // put back.
  const auto applied = apply_key_list(handle, files, key_list_to_json(*rotation.keys));
  if (const auto* error = std::get_if<std::string>(&applied)) return fail(disconnect_error_text(*error));
  return LanDisconnectAnswer{LanDisconnected{true, true, std::get<KeyListApplied>(applied).key_version,
                                             *rotation.revocation_list, rotation.sealed,
                                             "기기를 끊고 새 열쇠로 바꿨어요. 남은 기기는 같은 와이파이에서 앱을 열면 "
                                             "새 열쇠를 받아요."}};
}

Result<RevocationUpdate> renew_revocation_list(LanHandle& handle, const LanFiles& files, Shell& app) {
  const auto store_read = files.load_store();
  if (const auto* status = std::get_if<LanStatus>(&store_read)) return fail(std::string(lan_status_text(*status)));
  const auto& store = std::get<LanStoreRecord>(store_read);

  std::lock_guard change(device_change_lock());
  const int64_t now = lan_clock()();
  // The starting point when no earlier list is found: number 1, nobody revoked. An earlier list
  // replaces each of these values except the version and the store id.
  Json next{{"v", 1},          {"storeId", store.store_id}, {"seq", 1}, {"revoked", Json::array()},
            {"issuedAt", now}, {"prunedBefore", 0}};
  std::string detail = "기기 확인 목록을 처음 만들어 가게 열쇠로 서명해요";
  if (const auto list = newest_revocation_list(handle, files, store.store_id, store.store_key, nullptr)) {
    const auto read = parse_revocation_list(*list, store.store_key, store.store_id);
    const auto& parts = std::get<RevocationListParts>(read);
    // After list 7 with two revoked devices comes list 8 with the same two. Renewing changes the
    // number and date, not who is shut out, so it brings no new device that a rotation would have
    // to cover.
    next["seq"] = parts.seq + 1;
    next["revoked"] = parts.revoked;
    // Never dated before the list it follows, which would read as a rollback.
    next["issuedAt"] = std::max(now, parts.issued_at);
    next["prunedBefore"] = parts.pruned_before;
    detail = "기기 확인 목록을 " + std::to_string(parts.seq + 1) +
             "번으로 새로 만들어 가게 열쇠로 서명해요 (끊은 기기 " + std::to_string(parts.revoked.size()) +
             "대는 그대로 막아요)";
  }
  if (auto agreed = owner_agrees(app, "기기 확인 목록 서명", detail); !agreed) return std::move(agreed).take_error();

  std::variant<Json, SignError> signed_list;
  {
    auto key = store_key_from_words();
    if (!key) return std::move(key).take_error();
    signed_list = sign_store_record(kRevokeTag, next, store.store_key, signer_of(*key));
  }  // the store key is wiped here
  if (const auto* error = std::get_if<SignError>(&signed_list)) {
    // Words whose key is not the one store.json names cannot sign for it.
    if (*error == SignError::recovery || *error == SignError::verify) return fail(std::string(kOtherStoreKeyText));
    return fail(std::string(kSignStoppedText));
  }
  // A Result with a value means only that the list was signed. Whether it came into force is told
  // by ok and error inside the RevocationUpdate.
  return apply_revocation_list(handle, files, std::get<Json>(signed_list), now);
}

}  // namespace qs::lan_sync
