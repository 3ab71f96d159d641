/*
 * Opens a new pairing offer and returns the text a phone reads as a QR. A missing key list is made
 * first, and the key state is loaded into the handle unless it is already on. Then a fresh random
 * key goes two ways: into the offer kept by the service, and into the QR text beside the store's
 * id, key and cleaned name. The hello that follows is checked against the kept copy.
 */
#include "lan_sync/lan_offer.h"

#include "base/json.h"
#include "base/text.h"
#include "lan_sync/lan_files.h"
#include "lan_sync/lan_load.h"
#include "lan_sync/lan_records.h"
#include "lan_sync/lan_setup.h"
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

Result<LanPairOfferAnswer> lan_pair_offer(LanHandle& handle, const std::filesystem::path& folder,
                                          std::string_view store_name) {
  if (!lan_sync_enabled(folder)) return fail(std::string(kLanOffText));
  const LanFiles files(folder);
  // Stays true on the path that has just made a list, so the new keys are loaded even if the
  // status already says on.
  bool load = true;
  const auto read = read_key_list(folder);
  if (std::holds_alternative<LanJsonAbsent>(read)) {
    // A folder set up before the set-up made the data key.
    if (auto made = ensure_first_key_list(handle, files); !made) return std::move(made).take_error();
  } else {
    // Two failures share one answer: a read that gave neither a list nor absence, and one whose
    // list holds no value.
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
  // One snapshot supplies the id in the kept offer and the id and key in the QR, so the two agree.
  const auto snapshot = service->key_state_snapshot();
  const int64_t now = service->now();
  const Secret<32> key = service->random_key();
  // Replaces the previous offer, whose requests and grants go with it.
  service->with_offers([&](PairOffers& offers) { open_pair_offer(offers, snapshot->store_id, key, now); });

  // Checked after the offer is set: a refused name leaves an offer nobody
  // holds the key of.
  const auto name = clean_display_name(store_name);
  if (!name) return fail("가게 이름을 1~40자로 적어 주세요.");
  // The key is in the QR alone: a device proves it holds it, never sends it.
  const Json offer{{"v", kOfferVersion},
                   {"storeId", snapshot->store_id},
                   {"storeKey", snapshot->store_key},
                   {"storeName", *name},
                   {"key", hex_of(key.view())}};
  const auto text = canonical_json_text(offer);
  if (!text) return fail("연결 안내를 열지 못했어요.");
  // The same now is the offer's created time, so the expiry given is the last millisecond
  // offer_live accepts.
  return LanPairOfferAnswer{std::string(kOfferPrefix) + base64url_encode(*text), now + kPairOfferLifeMs, false,
                            "폰에서 이 QR 을 읽어 주세요. 10분 동안 쓸 수 있어요."};
}

}  // namespace qs::lan_sync
