#pragma once
// What the pairing screen's commands do on the desk state, and their
// answers. Each operation opens the state on first need (only the QR may
// create the pairing folder) and hands back the events to send.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/amounts.h"
#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "pairing/desk_state.h"
#include "recovery/node_identity.h"

namespace qs::pairing {

inline constexpr std::string_view kDefaultDeskName = "Quillstone Desktop";
inline constexpr std::string_view kNotSetUpText = "연결 기능이 켜져 있지 않아요.";

// The shop's short name when it keeps the pairing name rule, else the default.
std::string desk_name_from(const std::optional<std::string>& shop_short_name);

struct PendingView {
  std::string name;
  std::string sas;
  std::string fingerprint;
  std::vector<std::string> want;
  uint64_t left_secs = 0;
};
struct DeviceRow {
  std::string sign;
  std::string name;
  std::string fingerprint;
  Perms perms;
  recovery::AgeStamp paired;
  recovery::AgeStamp last_used;
  Amount limit_left_rvn;
};
struct OpenRequestRow {
  std::string id;
  std::string t;
  std::string peer_name;
  Json body;
  std::string status;
  recovery::AgeStamp received;
  uint64_t left_secs = 0;
};
struct RecentRequestRow {
  std::string id;
  std::string t;
  std::string peer_name;
  std::string status;
  std::optional<std::string> txid;
};
struct PairingStateView {
  bool ready = true;
  std::string fingerprint;
  std::string desk_name;
  std::optional<int64_t> qr_live_until;
  std::optional<PendingView> pending;
  std::vector<DeviceRow> devices;
  std::vector<OpenRequestRow> requests;
  std::vector<RecentRequestRow> recent;
  bool public_backup = false;
  bool server_running = false;
};
// Pairing never set up on this computer.
struct PairingNotReady {
  bool ready = false;
  bool server_running = false;
  std::vector<DeviceRow> devices;
  std::vector<OpenRequestRow> requests;
};
using PairingState = std::variant<PairingNotReady, PairingStateView>;
struct PairingWaiting {
  uint64_t requests = 0;
  bool pending = false;
  std::vector<std::string> guestqr;
};
struct OpenedRequest {
  std::string id;
  std::string t;
  Json body;
  std::string peer_name;
};
struct QrShown {
  std::string svg;
  int64_t expires_at = 0;
  std::string fingerprint;
  std::string desk_name;
  std::optional<std::string> lan;
  bool outside = false;
};
struct ApprovedName {
  std::string name;
};
const RecordForm<PendingView>& record_form(Tag<PendingView>);
const RecordForm<DeviceRow>& record_form(Tag<DeviceRow>);
const RecordForm<OpenRequestRow>& record_form(Tag<OpenRequestRow>);
const RecordForm<RecentRequestRow>& record_form(Tag<RecentRequestRow>);
const RecordForm<PairingStateView>& record_form(Tag<PairingStateView>);
const RecordForm<PairingNotReady>& record_form(Tag<PairingNotReady>);
const RecordForm<PairingWaiting>& record_form(Tag<PairingWaiting>);
const RecordForm<OpenedRequest>& record_form(Tag<OpenedRequest>);
const RecordForm<QrShown>& record_form(Tag<QrShown>);
const RecordForm<ApprovedName>& record_form(Tag<ApprovedName>);

// Events a command hands to the transport once the lock is released.
using Outgoing = std::vector<ChannelEvent>;

Result<PairingState> pairing_state_view(std::optional<int64_t> tz_offset_min,
                                        const std::optional<std::string>& shop_name, bool server_running,
                                        int64_t now_ms);
PairingWaiting pairing_waiting_list(int64_t now_ms);
Result<Outgoing> reject_pending_pairing(int64_t now_ms);
Result<Outgoing> unpair_phone(const std::string& sign, int64_t now_ms);
Result<OpenedRequest> open_phone_request(const std::string& id);
Status set_public_backup(bool on);
Status cancel_pairing_offer();

// The routes a phone is told: the LAN relay address, then up to three
// outside relays.
struct PhoneRoutes {
  std::optional<std::string> lan;
  std::vector<std::string> relays;
};
// From the parts phone_routes reads: the LAN address when the shop server
// runs, the tunnel's public address, the extra relays.
PhoneRoutes phone_routes_from(const std::optional<std::string>& lan_address,
                              const std::optional<std::string>& tunnel_url,
                              const std::vector<std::string>& extra_relays);

// The extra relays, or nothing when pairing is not set up.
Result<std::optional<std::vector<std::string>>> read_extra_relays(bool create);

struct OfferStarted {
  std::string text;
  std::string fingerprint;
  int64_t expires_secs = 0;
  std::string desk_name;
};
Result<OfferStarted> start_pairing_offer(const PhoneRoutes& routes, const std::optional<std::string>& shop_name,
                                         int64_t now_ms);

// The accept to send and the phone's name; the owner's failure texts.
struct DeskApproved {
  ChannelEvent accept;
  std::string name;
};
Result<DeskApproved> desk_approve_pairing(const Json& perms, const PhoneRoutes& routes,
                                          const std::optional<std::string>& shop_name, int64_t now_ms);

// Why a request was not settled; nothing changes and the phone hears nothing.
inline constexpr std::string_view kRequestGoneText = "이 요청은 이미 정리됐거나 찾을 수 없어요. 목록을 새로 봐 주세요.";
inline constexpr std::string_view kRequestNotOpenedText = "먼저 「열기」를 눌러 요청을 확인한 뒤 처리해 주세요.";
inline constexpr std::string_view kRequestNeedsTxidText =
    "보낸 거래 번호를 적어 주세요. 지갑 화면의 거래 목록에서 찾을 수 있어요. 보내지 않을 거면 「거절」을 눌러 주세요.";

// The request's settling by the owner; events for the phone into `out`.
// Refused, with the reason, for a request gone or settled, one not opened
// first, and a send without its transaction number.
Status mark_request_done(const std::string& id, const std::optional<std::string>& txid, int64_t now_ms, Outgoing& out);
Status decline_phone_request(const std::string& id, int64_t now_ms, Outgoing& out);

}  // namespace qs::pairing
