/*
 * Answers the pairing screen by running one step on the shared desk state inside with_desk_state
 * and carrying the result out of the lambda by reference. The usual course is an offer started, a
 * phone's hello held in pending, then an approval, a refusal or a cancel; a stored request is
 * opened, then marked done, or declined. A failed open comes back as an error, while a false
 * result means pairing is not set up and the lambda did not run. Messages for a phone are sealed
 * under the lock and collected as events for the caller. The record forms give the answers' fields
 * their keys.
 */
#include "pairing/desk_pairing.h"

#include <algorithm>

#include "base/json.h"
#include "base/record_write.h"
#include "pairing/desk_access.h"
#include "pairing/desk_host.h"
#include "pairing/desk_requests.h"
#include "pairing/offer_keys.h"
#include "pairing/pairing_folder.h"
#include "pairing/peer_sealing.h"
#include "pairing/pending_pairing.h"
#include "pairing/relay_address.h"
#include "pairing/wire_rules.h"

namespace qs::pairing {

// The form is static, so it is built on the first call and the same object is handed out
// afterwards. A string is paired with the member it names; a member added to the struct has no key
// until it is listed here too. The other forms below work the same way.
const RecordForm<PendingView>& record_form(Tag<PendingView>) {
  static const RecordForm<PendingView> form{"PendingView",
                                            {{"name", &PendingView::name},
                                             {"sas", &PendingView::sas},
                                             {"fingerprint", &PendingView::fingerprint},
                                             {"want", &PendingView::want},
                                             {"left_secs", &PendingView::left_secs}}};
  return form;
}
const RecordForm<DeviceRow>& record_form(Tag<DeviceRow>) {
  static const RecordForm<DeviceRow> form{"DeviceRow",
                                          {{"sign", &DeviceRow::sign},
                                           {"name", &DeviceRow::name},
                                           {"fingerprint", &DeviceRow::fingerprint},
                                           {"perms", &DeviceRow::perms},
                                           {"paired", &DeviceRow::paired},
                                           {"last_used", &DeviceRow::last_used},
                                           {"limit_left_rvn", &DeviceRow::limit_left_rvn}}};
  return form;
}
const RecordForm<OpenRequestRow>& record_form(Tag<OpenRequestRow>) {
  static const RecordForm<OpenRequestRow> form{"OpenRequestRow",
                                               {{"id", &OpenRequestRow::id},
                                                {"t", &OpenRequestRow::t},
                                                {"peer_name", &OpenRequestRow::peer_name},
                                                {"body", &OpenRequestRow::body},
                                                {"status", &OpenRequestRow::status},
                                                {"received", &OpenRequestRow::received},
                                                {"left_secs", &OpenRequestRow::left_secs}}};
  return form;
}
const RecordForm<RecentRequestRow>& record_form(Tag<RecentRequestRow>) {
  static const RecordForm<RecentRequestRow> form{"RecentRequestRow",
                                                 {{"id", &RecentRequestRow::id},
                                                  {"t", &RecentRequestRow::t},
                                                  {"peer_name", &RecentRequestRow::peer_name},
                                                  {"status", &RecentRequestRow::status},
                                                  {"txid", &RecentRequestRow::txid}}};
  return form;
}
const RecordForm<PairingStateView>& record_form(Tag<PairingStateView>) {
  static const RecordForm<PairingStateView> form{"PairingStateView",
                                                 {{"ready", &PairingStateView::ready},
                                                  {"fingerprint", &PairingStateView::fingerprint},
                                                  {"desk_name", &PairingStateView::desk_name},
                                                  {"qr_live_until", &PairingStateView::qr_live_until},
                                                  {"pending", &PairingStateView::pending},
                                                  {"devices", &PairingStateView::devices},
                                                  {"requests", &PairingStateView::requests},
                                                  {"recent", &PairingStateView::recent},
                                                  {"public_backup", &PairingStateView::public_backup},
                                                  {"server_running", &PairingStateView::server_running}}};
  return form;
}
// Its four keys are also keys of PairingStateView, so whoever reads the answer can look at ready
// first and still find both lists, empty, when pairing is not set up.
const RecordForm<PairingNotReady>& record_form(Tag<PairingNotReady>) {
  static const RecordForm<PairingNotReady> form{"PairingNotReady",
                                                {{"ready", &PairingNotReady::ready},
                                                 {"server_running", &PairingNotReady::server_running},
                                                 {"devices", &PairingNotReady::devices},
                                                 {"requests", &PairingNotReady::requests}}};
  return form;
}
const RecordForm<PairingWaiting>& record_form(Tag<PairingWaiting>) {
  static const RecordForm<PairingWaiting> form{"PairingWaiting",
                                               {{"requests", &PairingWaiting::requests},
                                                {"pending", &PairingWaiting::pending},
                                                {"guestqr", &PairingWaiting::guestqr}}};
  return form;
}
const RecordForm<OpenedRequest>& record_form(Tag<OpenedRequest>) {
  static const RecordForm<OpenedRequest> form{"OpenedRequest",
                                              {{"id", &OpenedRequest::id},
                                               {"t", &OpenedRequest::t},
                                               {"body", &OpenedRequest::body},
                                               {"peer_name", &OpenedRequest::peer_name}}};
  return form;
}
const RecordForm<QrShown>& record_form(Tag<QrShown>) {
  static const RecordForm<QrShown> form{"QrShown",
                                        {{"svg", &QrShown::svg},
                                         {"expires_at", &QrShown::expires_at},
                                         {"fingerprint", &QrShown::fingerprint},
                                         {"desk_name", &QrShown::desk_name},
                                         {"lan", &QrShown::lan},
                                         {"outside", &QrShown::outside}}};
  return form;
}
const RecordForm<ApprovedName>& record_form(Tag<ApprovedName>) {
  static const RecordForm<ApprovedName> form{"ApprovedName", {{"name", &ApprovedName::name}}};
  return form;
}

namespace {

// Offsets are in minutes: -720 is twelve hours behind UTC and 840 is fourteen hours ahead, the
// ends of the range of real time zones.
constexpr int64_t kTzMin = -720;
constexpr int64_t kTzMax = 840;
constexpr size_t kRecentRows = 5;

// The statuses the owner can still settle. A request in "sending" is not among them, so it is
// listed under recent and can no longer be opened, marked done or declined.
bool open_status(const std::string& s) { return s == "waiting" || s == "waiting_unlock" || s == "opened"; }

// Rounds down and stops at zero: 1999 ms left gives 1, 999 ms gives 0. A moment already past also
// gives 0, where a plain cast of the negative number to unsigned would give a huge one.
uint64_t whole_secs_left(int64_t until_ms, int64_t now_ms) {
  const int64_t secs = (until_ms - now_ms) / 1000;
  return secs < 1 ? 0 : static_cast<uint64_t>(secs);
}

// The arguments are swapped on purpose: counting from `at` up to `now` gives the age in seconds. A
// time ahead of the clock gets age 0.
recovery::AgeStamp age_of(int64_t at, int64_t now) { return {at, whole_secs_left(now, at)}; }

// The limit is inclusive: at exactly kHelloDecisionMs the hello is still shown, with 0 seconds
// left, and one millisecond later it is not.
bool hello_shown(const DeskPairingState& s, int64_t now) {
  return s.pending && s.pending->hello && now - s.pending->hello->received_at <= kHelloDecisionMs;
}

// Lapsing is noticed when somebody looks, not by a timer here, so the views call this before they
// read pending.
void drop_lapsed_offer(DeskPairingState& s, int64_t now) {
  if (s.pending && offer_lapsed(*s.pending, now)) s.pending.reset();
}

// Gives an empty string when no fingerprint can be made from the two public keys, so a view can
// still be built.
std::string desk_fingerprint(const DeviceKeys& keys) {
  return pairing_fingerprint(desk_sign_hex(keys), desk_dh_hex(keys)).value_or("");
}

}  // namespace

std::string desk_name_from(const std::optional<std::string>& shop_short_name) {
  if (shop_short_name && pairing_name_ok(*shop_short_name)) return *shop_short_name;
  return std::string(kDefaultDeskName);
}

// Builds the whole screen from one hold of the lock, so the devices, requests and offer shown
// belong to the same moment. It is not a pure read: it may store a new time zone offset and drop a
// lapsed offer.
Result<PairingState> pairing_state_view(std::optional<int64_t> tz_offset_min,
                                        const std::optional<std::string>& shop_name, bool server_running,
                                        int64_t now_ms) {
  PairingStateView view;
  auto ran = with_desk_state(DeskOpen::IfSetUp, [&](DeskPairingState& s) {
    // An offset that is missing or out of range leaves the stored one alone. The comparison with
    // the stored value keeps repeated views from saving the settings again when nothing changed.
    if (tz_offset_min && *tz_offset_min >= kTzMin && *tz_offset_min <= kTzMax &&
        s.settings.tz_offset_min != tz_offset_min) {
      s.settings.tz_offset_min = tz_offset_min;
      save_settings(s);
    }
    drop_lapsed_offer(s, now_ms);
    if (hello_shown(s, now_ms)) {
      const HeldHello& h = *s.pending->hello;
      view.pending =
          PendingView{h.name, h.sas, h.fingerprint, h.want, whole_secs_left(h.received_at + kHelloDecisionMs, now_ms)};
    }
    view.fingerprint = desk_fingerprint(s.keys);
    view.desk_name = desk_name_from(shop_name);
    // The QR's end is given only while the code can still be used: once a phone has used it or its
    // time is over, the field stays empty even though the pending pairing may live on for the
    // owner's decision.
    if (s.pending && !s.pending->used_by && now_ms <= s.pending->qr_live_until)
      view.qr_live_until = s.pending->qr_live_until;
    for (const auto& p : s.peers)
      view.devices.push_back(DeviceRow{p.sign, p.name, p.fingerprint, p.perms, age_of(p.paired_at, now_ms),
                                       age_of(p.last_used, now_ms), phone_limit_left_rvn(s, p.sign, now_ms)});
    // Waiting, parked and opened requests are listed in stored order; the body goes along, so the
    // owner can see what is asked.
    for (const auto& r : s.requests)
      if (open_status(r.status))
        view.requests.push_back(OpenRequestRow{r.id, r.t, r.peer_name, r.body, r.status, age_of(r.received_at, now_ms),
                                               whole_secs_left(r.expires_at, now_ms)});
    // Walks from the back so the requests stored last come first. The limit counts rows added, not
    // requests looked at: open ones are skipped without using up one of the five places.
    for (auto it = s.requests.rbegin(); it != s.requests.rend() && view.recent.size() < kRecentRows; ++it)
      if (!open_status(it->status))
        view.recent.push_back(RecentRequestRow{it->id, it->t, it->peer_name, it->status, it->txid});
    view.public_backup = s.settings.public_backup;
  });
  if (!ran) return std::move(ran).take_error();
  // The lambda never ran, so view holds nothing but defaults, with ready already true; the other
  // type is returned in its place.
  if (!*ran) return PairingState{PairingNotReady{false, server_running, {}, {}}};
  view.server_running = server_running;
  return PairingState{std::move(view)};
}

// A failure to open the state is ignored and gives the same answer as no pairing: zero requests,
// nothing pending, no ids.
PairingWaiting pairing_waiting_list(int64_t now_ms) {
  PairingWaiting out;
  (void)with_desk_state(DeskOpen::IfSetUp, [&](DeskPairingState& s) {
    for (const auto& r : s.requests) {
      // An opened request is no longer counted, though pairing_state_view still lists it. With one
      // request waiting, one waiting for an unlock and one opened, the count is 2.
      if (r.status == "waiting" || r.status == "waiting_unlock") ++out.requests;
      if (r.t == "req.guestqr" && r.status == "waiting") out.guestqr.push_back(r.id);
    }
    // The lapsed offer has to go before hello_shown looks at pending.
    drop_lapsed_offer(s, now_ms);
    out.pending = hello_shown(s, now_ms);
  });
  return out;
}

// Having no pending pairing is a success with no events. A refusal is sent only if
// refuse_pending_hello returns one.
Result<Outgoing> reject_pending_pairing(int64_t now_ms) {
  Outgoing out;
  auto ran = with_desk_state(DeskOpen::IfSetUp, [&](DeskPairingState& s) {
    if (!s.pending) return;
    if (auto refusal = refuse_pending_hello(*s.pending, s.keys, "denied", now_ms)) out.push_back(std::move(*refusal));
  });
  if (!ran) return std::move(ran).take_error();
  return out;
}

Result<Outgoing> unpair_phone(const std::string& sign, int64_t now_ms) {
  Outgoing out;
  auto ran = with_desk_state(DeskOpen::IfSetUp, [&](DeskPairingState& s) {
    // The farewell must be sealed before forget_peer, which wipes the channel key it needs. If
    // sealing fails the phone is still forgotten, just without being told. An unknown sign skips
    // the sealing but still reaches forget_peer.
    if (find_peer_by_sign(s.peers, sign)) {
      auto sealed = seal_for_peer(s.peers, s.keys, sign, "unpair", Json::object(), now_ms);
      if (sealed) out.push_back(std::move(*sealed));
    }
    forget_peer(s, sign, now_ms);
  });
  if (!ran) return std::move(ran).take_error();
  return out;
}

// The answer is set inside the lambda and read after it. It may be unwrapped only after both
// checks on ran, because without a set-up pairing the lambda leaves it empty.
Result<OpenedRequest> open_phone_request(const std::string& id) {
  std::optional<Result<OpenedRequest>> answer;
  auto ran = with_desk_state(DeskOpen::IfSetUp, [&](DeskPairingState& s) {
    const auto it =
        std::find_if(s.requests.begin(), s.requests.end(), [&](const PhoneRequest& r) { return r.id == id; });
    if (it == s.requests.end()) {
      answer = fail("그 요청을 찾지 못했어요.");
      return;
    }
    // A request whose automatic send is under way is settled already.
    if (!open_status(it->status) || s.auto_taken.count(it->id)) {
      answer = fail("이미 처리한 요청이에요.");
      return;
    }
    // Opening an opened request again is allowed and returns the same body. For one parked as
    // "waiting_unlock" this also takes it out of the automatic send, since claim_request_for_send
    // does not accept "opened".
    it->status = "opened";
    answer = OpenedRequest{it->id, it->t, it->body, it->peer_name};
    save_requests(s);
  });
  if (!ran) return std::move(ran).take_error();
  if (!*ran) return fail(std::string(kNotSetUpText));
  return std::move(*answer);
}

Status set_public_backup(bool on) {
  Status saved;
  auto ran = with_desk_state(DeskOpen::IfSetUp, [&](DeskPairingState& s) {
    s.settings.public_backup = on;
    // With no folder the setting lives in memory alone and there is nothing to save, which counts
    // as success; otherwise the caller gets the result of the save.
    saved = s.folder.empty() ? Status{} : save_pairing_settings(s.folder, s.settings);
  });
  if (!ran) return std::move(ran).take_error();
  return saved;
}

// Drops the offer together with any hello held in it. No event is produced, so a phone that
// already said hello is not told from here.
Status cancel_pairing_offer() {
  auto ran = with_desk_state(DeskOpen::IfSetUp, [](DeskPairingState& s) { s.pending.reset(); });
  if (!ran) return std::move(ran).take_error();
  return {};
}

// Builds each address from its parts and keeps it only if it passes the relay rules; one that
// fails is left out without an error, so the result can be empty.
PhoneRoutes phone_routes_from(const std::optional<std::string>& lan_address, const std::optional<std::string>& tunnel,
                              const std::vector<std::string>& extra_relays) {
  PhoneRoutes routes;
  if (lan_address) {
    std::string lan = "ws://" + *lan_address + ":8790/api/relay";
    if (lan_relay_url_ok(lan)) routes.lan = std::move(lan);
  }
  if (tunnel) {
    // Trailing slashes go first so that the path added below is not preceded by a double slash.
    std::string url = *tunnel;
    while (url.ends_with('/')) url.pop_back();
    // The 8 is the length of the https prefix, which becomes its WebSocket counterpart. A tunnel
    // address without that prefix is passed on unchanged for the relay check to judge.
    if (const auto at = url.find("https://"); at != std::string::npos) url.replace(at, 8, "wss://");
    url += "/api/relay";
    if (is_valid_relay_address(url)) routes.relays.push_back(std::move(url));
  }
  for (const auto& relay : extra_relays) {
    // The cap includes the tunnel: when its address was kept, two extra relays fit, otherwise
    // three. Invalid and repeated relays take no place, and earlier entries win.
    if (routes.relays.size() >= 3) break;
    if (is_valid_relay_address(relay) &&
        std::find(routes.relays.begin(), routes.relays.end(), relay) == routes.relays.end())
      routes.relays.push_back(relay);
  }
  return routes;
}

// Keeps two cases apart: an empty optional means pairing is not set up, an empty list inside it
// means it is set up without extra relays.
Result<std::optional<std::vector<std::string>>> read_extra_relays(bool create) {
  std::vector<std::string> relays;
  auto ran = with_desk_state(create ? DeskOpen::Create : DeskOpen::IfSetUp,
                             [&](DeskPairingState& s) { relays = s.settings.extra_relays; });
  if (!ran) return std::move(ran).take_error();
  if (!*ran) return std::optional<std::vector<std::string>>{};
  return std::optional<std::vector<std::string>>{std::move(relays)};
}

Result<OfferStarted> start_pairing_offer(const PhoneRoutes& routes, const std::optional<std::string>& shop_name,
                                         int64_t now_ms) {
  std::optional<Result<OfferStarted>> answer;
  // The state is created when needed, so there is no not-set-up answer here, unlike in the other
  // operations that fill an optional answer.
  auto ran = with_desk_state(DeskOpen::Create, [&](DeskPairingState& s) {
    const std::string name = desk_name_from(shop_name);
    auto offer = start_pending_pairing(s, name, routes.lan, routes.relays, now_ms);
    if (!offer) {
      answer = fail("QR 을 만들지 못했어요 (" + offer.message() + ").");
      return;
    }
    answer = OfferStarted{std::move(offer->text), desk_fingerprint(s.keys), offer->expires_secs, name};
  });
  if (!ran) return std::move(ran).take_error();
  return std::move(*answer);
}

Result<DeskApproved> desk_approve_pairing(const Json& perms, const PhoneRoutes& routes,
                                          const std::optional<std::string>& shop_name, int64_t now_ms) {
  std::optional<Result<DeskApproved>> answer;
  auto ran = with_desk_state(DeskOpen::IfSetUp, [&](DeskPairingState& s) {
    auto approved = approve_pending_pairing(s, perms, desk_name_from(shop_name), routes.lan, routes.relays, now_ms);
    if (!approved) {
      // An expired decision time gets its own text; any other failure is reported as no pairing
      // request waiting.
      answer =
          fail(approved.error().code == kPendingExpired ? "허락할 수 있는 5분이 지났어요. 새 QR 로 다시 연결해 주세요."
                                                        : "기다리는 연결 요청이 없어요. 새 QR 로 다시 연결해 주세요.");
      return;
    }
    // The routes are saved along with the new peer, so the settings hold what the phone was told
    // at approval.
    s.settings.last_routes = routes_object(routes.lan, routes.relays);
    save_settings(s);
    save_peers(s);
    // The lookup is used without a check and relies on approve_pending_pairing having put the
    // phone into peers under the sign it returns.
    answer = DeskApproved{std::move(approved->accept), find_peer_by_sign(s.peers, approved->sign)->name};
  });
  if (!ran) return std::move(ran).take_error();
  if (!*ran) return fail(std::string(kNotSetUpText));
  return std::move(*answer);
}

namespace {

// Takes the sends out of the list and passes over other kinds of action; what send_to_peer appends
// is a Send.
void collect_sends(const DeskActions& actions, Outgoing& out) {
  for (const auto& a : actions)
    if (const auto* send = std::get_if<SendAction>(&a)) out.push_back(send->event);
}

}  // namespace

Status mark_request_done(const std::string& id, const std::optional<std::string>& txid, int64_t now_ms, Outgoing& out) {
  // A request left as it was says why, so the owner knows the phone heard
  // nothing.
  std::optional<std::string_view> unsettled;
  auto ran = with_desk_state(DeskOpen::IfSetUp, [&](DeskPairingState& s) {
    const auto it =
        std::find_if(s.requests.begin(), s.requests.end(), [&](const PhoneRequest& r) { return r.id == id; });
    // The order matters: the first test keeps the later ones from reading a request that was not
    // found, and the transaction number is asked for only once the request has been opened.
    if (it == s.requests.end() || !open_status(it->status))
      unsettled = kRequestGoneText;
    else if (it->status != "opened")
      unsettled = kRequestNotOpenedText;
    else if (it->t == "req.send" && (!txid || txid->empty()))
      unsettled = kRequestNeedsTxidText;
    if (unsettled) return;
    it->status = "done";
    it->txid = txid;
    // Copied here so nothing below reads through the iterator after the state has been handed to
    // other functions.
    const std::string sign = it->peer;
    save_requests(s);
    Json body{{"re", id}, {"status", "done"}};
    if (txid) body["txid"] = *txid;
    DeskActions actions;
    send_to_peer(s, sign, id, "req.status", std::move(body), now_ms, actions);
    collect_sends(actions, out);
  });
  if (!ran) return std::move(ran).take_error();
  if (unsettled) return fail(std::string(*unsettled));
  return {};
}

// Unlike mark_request_done, a request that is missing or already settled is no error: the call
// succeeds, changes no status and adds no event, so a second decline does no harm.
Status decline_phone_request(const std::string& id, int64_t now_ms, Outgoing& out) {
  auto ran = with_desk_state(DeskOpen::IfSetUp, [&](DeskPairingState& s) {
    const auto it =
        std::find_if(s.requests.begin(), s.requests.end(), [&](const PhoneRequest& r) { return r.id == id; });
    const bool declined = it != s.requests.end() && open_status(it->status);
    std::string sign;
    if (declined) {
      it->status = "declined";
      sign = it->peer;
    }
    save_requests(s);
    if (!declined) return;
    DeskActions actions;
    // The desk stores "declined", but the phone is told "rejected" with "declined" as the note.
    send_to_peer(s, sign, id, "req.status", Json{{"re", id}, {"status", "rejected"}, {"note", "declined"}}, now_ms,
                 actions);
    collect_sends(actions, out);
  });
  if (!ran) return std::move(ran).take_error();
  return {};
}

}  // namespace qs::pairing
