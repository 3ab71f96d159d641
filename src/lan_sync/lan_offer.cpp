#include "lan_sync/lan_offer.h"

#include "base/json.h"
#include "base/text.h"
#include "lan_sync/lan_files.h"
#include "lan_sync/lan_load.h"
#include "lan_sync/lan_records.h"
#include "lan_sync/lan_status.h"
#include "records/canonical_text.h"

namespace qs::lan_sync {

const RecordForm<LanPairOfferAnswer>& record_form(Tag<LanPairOfferAnswer>) {
  using O = LanPairOfferAnswer;
  static const RecordForm<O> form{"LanPairOfferAnswer",
                                  {{"offerText", &O::offer_text},
                                   {"expiresAt", &O::expires_at},
                                   {"restartNeeded", &O::restart_needed},
                                   {"say", &O::say}}};
  return form;
}

namespace {

// The first key list: data key 1, no devices, accounting for the signed
// list in "revocation.json". Nothing is written unless every step holds.
Status make_first_key_list(const LanFiles& files) {
  const auto store = files.load_store();
  const auto* record = std::get_if<LanStoreRecord>(&store);
  if (!record) return fail(std::string(kKeysNotReadyText));
  const auto list = files.load_revocation_list();
  if (!list) return fail(std::string(kKeysNotReadyText));
  const auto read = parse_revocation_list(*list, record->store_key, record->store_id);
  const auto* parts = std::get_if<RevocationListParts>(&read);
  if (!parts) return fail(std::string(kKeysNotReadyText));
  auto data_key = new_data_key(1);
  if (!data_key) return fail(std::string(kKeysNotReadyText));
  KeyList keys;
  keys.data_key = std::move(data_key.value());
  keys.revocation_seq = parts->seq;
  for (const auto& id : (*list)["revoked"]) keys.revoked_at_rotation.push_back(id.get<std::string>());
  keys.revocations = list;
  if (check_key_list_revocations(keys, record->store_key, record->store_id)) return fail(std::string(kKeysNotReadyText));
  Json value = key_list_to_json(keys);
  if (!files.save_key_list(value)) return fail(std::string(kKeysNotReadyText));
  return {};
}

}  // namespace

Result<LanPairOfferAnswer> lan_pair_offer(LanHandle& handle, const std::filesystem::path& folder,
                                          std::string_view store_name) {
  if (!lan_sync_enabled(folder)) return fail(std::string(kLanOffText));
  const LanFiles files(folder);
  bool restart_needed = false;
  bool load = true;
  const auto read = read_key_list(folder);
  if (std::holds_alternative<LanJsonAbsent>(read)) {
    auto made = make_first_key_list(files);
    if (!made) return std::move(made).take_error();
    restart_needed = true;
  } else {
    const auto* list = std::get_if<std::optional<KeyList>>(&read);
    if (!list || !*list) return fail(std::string(kKeysNotReadyText));
    load = handle.status() != LanStatus::on;
  }
  if (load) {
    const LanStatus status = load_lan_key_state(handle, folder);
    if (status != LanStatus::on) return fail(std::string(lan_status_text(status)));
  }

  const auto service = handle.service();
  if (!service) return fail(std::string(kLanOffText));
  const auto snapshot = service->key_state_snapshot();
  const int64_t now = service->now();
  const auto random = service->random_bytes();
  const std::string nonce = hex_encode(std::string_view(reinterpret_cast<const char*>(random.data()), 16));
  service->with_offers([&](PairOffers& offers) { open_pair_offer(offers, snapshot->store_id, nonce, now); });

  // Checked after the offer is set: a refused name leaves an offer nobody
  // holds the nonce of.
  const auto name = clean_display_name(store_name);
  if (!name) return fail("가게 이름을 1~40자로 적어 주세요.");
  const Json offer{{"v", 1},
                   {"storeId", snapshot->store_id},
                   {"storeKey", snapshot->store_key},
                   {"storeName", *name},
                   {"nonce", nonce}};
  const auto text = canonical_json_text(offer);
  if (!text) return fail("연결 안내를 열지 못했어요.");
  return LanPairOfferAnswer{
      std::string(kOfferPrefix) + base64url_encode(*text), now + kPairOfferLifeMs, restart_needed,
      restart_needed ? "처음 연결이라 기기끼리 나눌 열쇠를 만들었어요. 폰 연결 서버를 한 번 껐다 켜 주세요."
                     : "폰에서 이 QR 을 읽어 주세요. 10분 동안 쓸 수 있어요."};
}

}  // namespace qs::lan_sync
