#include "lan_sync/lan_status.h"

#include "nostr/events.h"

namespace qs::lan_sync {

std::string_view lan_status_text(LanStatus status) {
  switch (status) {
    case LanStatus::off: return "같은 와이파이 자동 복사가 꺼져 있어요.";
    case LanStatus::no_store: return "가게 번호를 먼저 만들어 주세요.";
    case LanStatus::bad_store: return "가게 번호 기록이 망가져 있어요. 가게 번호를 다시 저장해 주세요.";
    case LanStatus::no_data_key:
      return "기기끼리 나눌 데이터 열쇠가 아직 없어요. 「목록 새로 만들기」를 누르면 목록과 함께 만들어요.";
    case LanStatus::bad_data_key: return "데이터 열쇠 기록이 망가져 있어요.";
    case LanStatus::store_failed: return "복사 기록을 열지 못했어요. 앱을 다시 켜 주세요.";
    case LanStatus::keys_rejected:
      return "데이터 열쇠 기록이 철회 목록과 맞지 않아 쓰지 않았어요. 끊은 기기의 「끊기」를 다시 눌러 열쇠를 바꿔 "
             "주세요.";
    case LanStatus::on: return "같은 와이파이의 내 기기와 자동으로 복사하고 있어요.";
  }
  return "같은 와이파이 자동 복사가 꺼져 있어요.";
}

const RecordForm<RevocationView>& record_form(Tag<RevocationView>) {
  using R = RevocationView;
  static const RecordForm<R> form{"RevocationView",
                                  {{"present", &R::present},
                                   {"seq", &R::seq},
                                   {"issuedAt", &R::issued_at},
                                   {"refreshBy", &R::refresh_by},
                                   {"ageMs", &R::age_ms},
                                   {"stale", &R::stale},
                                   {"rejectsAll", &R::rejects_all},
                                   {"lastTryAt", &R::last_try_at},
                                   {"lastOkAt", &R::last_ok_at},
                                   {"lastResult", &R::last_result},
                                   {"lastError", &R::last_error},
                                   {"autoRefresh", &R::auto_refresh},
                                   {"say", &R::say}}};
  return form;
}

const RecordForm<KeyStatusView>& record_form(Tag<KeyStatusView>) {
  using K = KeyStatusView;
  static const RecordForm<K> form{"KeyStatusView",
                                  {{"present", &K::present},
                                   {"keyVersion", &K::key_version, omit_absent},
                                   {"sessions", &K::sessions, omit_absent},
                                   {"revocationSeq", &K::revocation_seq, omit_absent},
                                   {"gate", &K::gate, omit_absent},
                                   {"lastError", &K::last_error},
                                   {"say", &K::say, omit_absent}}};
  return form;
}

const RecordForm<LanSyncStatus>& record_form(Tag<LanSyncStatus>) {
  using S = LanSyncStatus;
  static const RecordForm<S> form{"LanSyncStatus",
                                  {{"state", &S::state},
                                   {"on", &S::on},
                                   {"say", &S::say},
                                   {"revocation", &S::revocation},
                                   {"keys", &S::keys},
                                   {"storeId", &S::store_id, omit_absent},
                                   {"journalError", &S::journal_error, omit_absent}}};
  return form;
}

const RecordForm<LanPendingDevice>& record_form(Tag<LanPendingDevice>) {
  using P = LanPendingDevice;
  static const RecordForm<P> form{"LanPendingDevice",
                                  {{"name", &P::name},
                                   {"code", &P::code},
                                   {"fingerprint", &P::fingerprint},
                                   {"approved", &P::approved},
                                   {"devicePubKey", &P::device_pubkey}}};
  return form;
}

RevocationView revocation_status_view(const LanHandle& handle, int64_t now_ms) {
  RevocationView view;
  const RevocationStatus held = handle.revocation_status();
  view.last_try_at = held.last_try_at;
  view.last_ok_at = held.last_ok_at;
  view.last_result = held.last_result;
  view.last_error = held.last_error;
  if (!held.present) {
    view.say = "기기 확인 목록이 없어 모든 기기를 막고 있어요. 「목록 새로 만들기」를 눌러 주세요.";
    return view;
  }
  view.present = true;
  view.seq = held.seq;
  view.issued_at = held.issued_at;
  view.refresh_by = held.issued_at + kListFreshMs;
  view.age_ms = now_ms - held.issued_at;
  view.stale = *view.age_ms > kListFreshMs;
  view.rejects_all = view.stale || held.issued_at > now_ms + kListAheadMs;
  view.say = view.rejects_all
                 ? "기기 확인 목록이 하루가 지나 모든 기기를 막고 있어요. 「목록 새로 만들기」를 눌러 주세요."
                 : "기기 확인 목록이 최신이에요.";
  return view;
}

KeyStatusView key_status_view(const LanHandle& handle) {
  KeyStatusView view;
  view.last_error = handle.last_error();
  const auto service = handle.service();
  if (!service) return view;
  const auto state = service->key_state_snapshot();
  view.present = true;
  view.key_version = state->keys.data_key.version;
  view.sessions = static_cast<int64_t>(state->keys.sessions.size());
  view.revocation_seq = state->keys.revocation_seq;
  view.gate = state->ready ? "ok" : "rotation-required";
  view.say = state->ready ? "기기별 열쇠가 철회 목록과 맞아요."
                          : "끊은 기기가 있는데 데이터 열쇠를 아직 바꾸지 않아 자동 복사를 멈췄어요. 그 기기의 "
                            "「끊기」를 다시 눌러 열쇠를 바꿔 주세요.";
  return view;
}

LanSyncStatus lan_sync_status(const LanHandle& handle, int64_t now_ms) {
  const LanStatus status = handle.status();
  LanSyncStatus out{
      std::string(lan_status_name(status)),   status == LanStatus::on, std::string(lan_status_text(status)),
      revocation_status_view(handle, now_ms), key_status_view(handle), handle.store_id()};
  // The routes answer while the journal cannot be written, but nothing a
  // device sends lands: the owner is told that and why, not that it copies.
  if (const auto service = handle.service()) {
    out.journal_error =
        service->with_journal([](const LanLog& log, const std::string&) { return log.write_trouble(); });
    if (out.journal_error && status == LanStatus::on)
      out.say = "복사 기록을 쓰지 못해 기기와 복사하지 못하고 있어요: " + *out.journal_error;
  }
  return out;
}

std::vector<LanPendingDevice> lan_pairing_entries(std::span<const LanPairRequest> requests) {
  std::vector<LanPendingDevice> out;
  for (const auto& request : requests) {
    const auto device_id = nostr::encode_pubkey_fingerprint(request.device_pubkey);
    out.push_back({request.name, request.code, device_id ? device_id->substr(0, 8) : std::string(),
                   request.grant != nullptr, request.device_pubkey});
  }
  return out;
}

std::vector<LanPendingDevice> lan_pair_pending(const LanHandle& handle) {
  const auto service = handle.service();
  if (!service) return {};
  const int64_t now = service->now();
  return service->with_offers([&](PairOffers& offers) {
    const auto& offer = offers.current;
    if (!offer || now < offer->created || now - offer->created > kPairOfferLifeMs)
      return std::vector<LanPendingDevice>{};
    return lan_pairing_entries(offer->requests);
  });
}

}  // namespace qs::lan_sync
