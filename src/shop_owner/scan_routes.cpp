#include "shop_owner/scan_routes.h"

#include <algorithm>

#include "base/clock.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "members/member_book.h"
#include "members/member_groups.h"
#include "members/member_passes.h"
#include "members/member_privacy.h"
#include "members/member_search.h"
#include "members/ticket_book.h"
#include "members/ticket_promotion.h"
#include "records/json_members.h"
#include "runtime/runtime.h"
#include "shop_owner/owner_bodies.h"
#include "shop_server/device_roles.h"
#include "shop_server/gates.h"
#include "shop_server/json_body.h"
#include "shop_server/json_replies.h"
#include "shop_server/routes.h"

namespace qs::shop_owner {

using shop_server::ServerState;

namespace {

struct MemberErrorReply {
  std::string error, code;
};
BOOST_DESCRIBE_STRUCT(MemberErrorReply, (), (error, code))
const RecordForm<MemberErrorReply>& record_form(Tag<MemberErrorReply>) {
  static const RecordForm<MemberErrorReply> form = described_form<MemberErrorReply>("MemberErrorReply");
  return form;
}

// What the door's check says it found. "Copied" members are the looked-up
// record's own values (null when it has none); the rest the views compute.
struct ScanTicketFound {
  bool found = true;
  std::string kind = "pass";
  Json name;
  bool valid = false;
  std::string why;
  int64_t left = 0;
  Json asset;
  int64_t used_today = 0;
  Json until;
};
BOOST_DESCRIBE_STRUCT(ScanTicketFound, (), (found, kind, name, valid, why, left, asset, used_today, until))
const RecordForm<ScanTicketFound>& record_form(Tag<ScanTicketFound>) {
  static const RecordForm<ScanTicketFound> form = described_form<ScanTicketFound>("ScanTicketFound");
  return form;
}

struct ScanMemberFound {
  bool found = true;
  Json name;
  bool valid = false;
  std::string why;
  int64_t left = 0;
  Json asset;
  Json kind;
};
BOOST_DESCRIBE_STRUCT(ScanMemberFound, (), (found, name, valid, why, left, asset, kind))
const RecordForm<ScanMemberFound>& record_form(Tag<ScanMemberFound>) {
  static const RecordForm<ScanMemberFound> form = described_form<ScanMemberFound>("ScanMemberFound");
  return form;
}

struct ScanNothingFound {
  bool found = false;
};
BOOST_DESCRIBE_STRUCT(ScanNothingFound, (), (found))
const RecordForm<ScanNothingFound>& record_form(Tag<ScanNothingFound>) {
  static const RecordForm<ScanNothingFound> form = described_form<ScanNothingFound>("ScanNothingFound");
  return form;
}

}  // namespace

ServerResponse member_error_response(HttpStatus status, std::string_view code, std::string_view text) {
  return shop_server::record_reply(status, MemberErrorReply{std::string(text), std::string(code)});
}

std::optional<ServerResponse> load_member_policy() {
  auto policy = members::load_member_privacy();
  if (!policy)
    return member_error_response(HttpStatus::internal_error, "MEMBER_POLICY_UNAVAILABLE",
                                 "회원 정보 설정을 읽지 못했습니다.");
  if (policy->level == "none")
    return member_error_response(HttpStatus::forbidden, "MEMBER_INFO_OFF", "이 가게는 회원 정보를 받지 않습니다.");
  return std::nullopt;
}

std::optional<std::string> member_code_normalize(std::string_view code) {
  std::string out = to_upper_unicode(trim_unicode_ws(code));
  const bool shaped = !out.empty() && out.size() <= 64 && std::all_of(out.begin(), out.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == '-' || c == '.' || c == '/' || c == '_';
  });
  if (!shaped) return std::nullopt;
  return out;
}

ServerResponse member_registration_refusal() {
  return member_error_response(HttpStatus::bad_request, "MEMBER_REGISTRATION_FAILED",
                               "회원 등록 정보를 확인해 주세요.");
}

namespace {

constexpr std::string_view kCheckPath = "/api/scan/check";
constexpr std::string_view kInPath = "/api/scan/in";
constexpr std::string_view kMemberPath = "/api/scan/member";
constexpr std::string_view kInfoPath = "/api/scan/member-info";
constexpr std::string_view kMemoPath = "/api/scan/member-memo";
constexpr std::string_view kGroupsPath = "/api/scan/member-groups";
constexpr std::string_view kSearchPath = "/api/scan/member-search";
constexpr std::string_view kPolicyPath = "/api/scan/member-policy";

int64_t scan_now() { return std::max<int64_t>(now_unix(), 0); }

// The policy file is read on the blocking pool, like every book.
std::optional<ServerResponse> policy_gate() { return rt_run_blocking([] { return load_member_policy(); }); }

Json copied(const Json& record, std::string_view key) {
  const Json* v = json_member(record, key);
  return v ? *v : Json(nullptr);
}

// A flag the views always set.
bool view_flag(const Json& view, std::string_view key) {
  const Json* v = json_member(view, key);
  return v && v->is_boolean() && v->get<bool>();
}

// The caller check of the door's routes; the role on success.
struct Caller {
  std::optional<std::string> role;
  std::optional<ServerResponse> refusal;
};
Caller door_caller(const ServerState& state, const ServerRequest& request, std::string_view path) {
  if (auto deny = shop_server::role_request_denied(state, request, path)) return {.refusal = shop_server::deny_reply(*deny)};
  return {.role = shop_server::token_header_valid(state, request.headers)};
}

std::optional<Json> json_object_body(const std::string& bytes) {
  auto doc = json_parse(bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  return std::move(*doc);
}

// The status of a member-book refusal the door knows by its code; nothing
// for another refusal or a failure without a code.
std::optional<HttpStatus> door_status(const Error& failure,
                                      std::initializer_list<std::pair<std::string_view, HttpStatus>> known) {
  if (failure.code.empty()) return std::nullopt;
  for (const auto& [code, status] : known)
    if (failure.code == code) return status;
  return std::nullopt;
}

// A refusal of the book answered by its code and text; a failure without a
// code is the save's own, answered whole under `save_code`.
ServerResponse book_change_refusal(const Error& failure,
                                   std::initializer_list<std::pair<std::string_view, HttpStatus>> known,
                                   std::string_view save_code) {
  if (failure.code.empty()) return member_error_response(HttpStatus::internal_error, save_code, failure.message);
  return member_error_response(door_status(failure, known).value_or(HttpStatus::internal_error), failure.code,
                               members::refusal_text(failure));
}

ServerResponse scan_check_route(const ServerState& state, ServerRequest& request, ScanBody body) {
  if (auto deny = shop_server::role_request_denied(state, request, kCheckPath)) return shop_server::deny_reply(*deny);
  const int64_t now = scan_now();
  return rt_run_blocking([&] {
    if (auto ticket = members::ticket_find(body.query, now)) {
      return shop_server::record_reply(HttpStatus::ok, ScanTicketFound{.name = copied(*ticket, "item"),
                                                                       .valid = view_flag(*ticket, "valid"),
                                                                       .why = std::string(member_text(*ticket, "why")),
                                                                       .left = member_int(*ticket, "left_days"),
                                                                       .asset = copied(*ticket, "code"),
                                                                       .used_today = member_int(*ticket, "used_today"),
                                                                       .until = copied(*ticket, "until")});
    }
    const members::MemberMatches found = members::check_in_lookup(body.query, now);
    if (found.matches.empty()) return shop_server::record_reply(HttpStatus::ok, ScanNothingFound{});
    const Json& card = found.matches.front();
    return shop_server::record_reply(HttpStatus::ok, ScanMemberFound{.name = copied(card, "name"),
                                                                     .valid = view_flag(card, "valid"),
                                                                     .why = std::string(member_text(card, "why")),
                                                                     .left = member_int(card, "left"),
                                                                     .asset = copied(card, "asset"),
                                                                     .kind = copied(card, "kind")});
  });
}

ServerResponse scan_in_route(const ServerState& state, ServerRequest& request, ScanInBody body) {
  if (auto deny = shop_server::role_request_denied(state, request, kInPath)) return shop_server::deny_reply(*deny);
  const int64_t now = scan_now();
  return rt_run_blocking([&] {
    const bool ticket = members::ticket_find(body.asset, now).ok();
    Result<Json> done = ticket ? members::ticket_use(body.asset, now) : members::check_in(body.asset, now);
    if (!done) return shop_server::record_reply(HttpStatus::bad_request, shop_server::ErrorReply{done.message()});
    return shop_server::json_reply(HttpStatus::ok, *done);
  });
}

ServerResponse scan_member_route(const ServerState& state, ServerRequest& request) {
  shop_server::CollectedBody bytes = shop_server::collect_request_body(request);
  if (bytes.refusal) return std::move(*bytes.refusal);
  Caller caller = door_caller(state, request, kMemberPath);
  if (caller.refusal) return std::move(*caller.refusal);
  auto body = json_object_body(bytes.bytes);
  if (!body) return member_registration_refusal();
  const Json* code = json_member(*body, "code");
  const Json* name = json_member(*body, "name");
  const Json* phone = json_member(*body, "phone");
  const Json* memo = json_member(*body, "memo");
  if (!json_text(code) || !json_text(name) || (phone && !phone->is_string()) || (memo && !memo->is_string()))
    return member_registration_refusal();
  const Json* consent = json_member(*body, "consent");
  const std::string* version = member_str(*body, "consent_version");
  members::TicketMemberForm form{.code = *json_text(code),
                                 .name = *json_text(name),
                                 .phone = phone ? phone->get<std::string>() : std::string(),
                                 .consent = consent && consent->is_boolean() && consent->get<bool>(),
                                 .consent_version = version ? *version : std::string(),
                                 .memo = memo ? memo->get<std::string>() : std::string(),
                                 .by = *caller.role,
                                 .now = scan_now()};
  if (const Json* groups = json_member(*body, "groups")) form.groups = *groups;
  auto promoted = rt_run_blocking([&] { return members::ticket_to_member(form); });
  if (promoted) return shop_server::record_reply(HttpStatus::ok, *promoted);
  const Error& failure = promoted.error();
  if (auto status = door_status(failure, {{"MEMBER_INFO_OFF", HttpStatus::forbidden},
                                          {"CONSENT_REQUIRED", HttpStatus::bad_request},
                                          {"CONSENT_VERSION_STALE", HttpStatus::bad_request},
                                          {"GROUP_INVALID", HttpStatus::bad_request},
                                          {"MEMO_INVALID", HttpStatus::bad_request}}))
    return member_error_response(*status, failure.code, members::refusal_text(failure));
  return member_error_response(HttpStatus::bad_request, "MEMBER_REGISTRATION_FAILED", failure.message);
}

ServerResponse scan_member_info_route(const ServerState& state, ServerRequest& request) {
  auto query = decode_query(request.query());
  if (!query) return bad_request_undecodable();
  if (auto deny = shop_server::role_request_denied(state, request, kInfoPath)) return shop_server::deny_reply(*deny);
  if (auto gate = policy_gate()) return std::move(*gate);
  const auto code = member_code_normalize(query_value(*query, "code").value_or(""));
  if (!code) return member_error_response(HttpStatus::bad_request, "CODE_INVALID", "회원 번호를 확인해 주세요.");
  auto info = rt_run_blocking([&] { return members::member_scan_info(*code); });
  if (info) return shop_server::record_reply(HttpStatus::ok, *info);
  const Error& failure = info.error();
  return member_error_response(HttpStatus::not_found, "NOT_MEMBER",
                               door_status(failure, {{"NOT_MEMBER", HttpStatus::not_found}})
                                   ? members::refusal_text(failure)
                                   : std::string_view(failure.message));
}

ServerResponse scan_member_memo_route(const ServerState& state, ServerRequest& request) {
  shop_server::CollectedBody bytes = shop_server::collect_request_body(request);
  if (bytes.refusal) return std::move(*bytes.refusal);
  Caller caller = door_caller(state, request, kMemoPath);
  if (caller.refusal) return std::move(*caller.refusal);
  constexpr std::string_view kMemoInvalid = "메모는 1~300자 한 줄로 적어 주세요.";
  auto doc = json_parse(bytes.bytes);
  if (!doc) return member_error_response(HttpStatus::bad_request, "MEMO_INVALID", kMemoInvalid);
  if (auto gate = policy_gate()) return std::move(*gate);
  const std::string* raw_code = member_str(*doc, "code");
  const std::string* text = member_str(*doc, "text");
  const auto code = raw_code ? member_code_normalize(*raw_code) : std::nullopt;
  if (!code || !text) return member_error_response(HttpStatus::bad_request, "MEMO_INVALID", kMemoInvalid);
  const int64_t now = scan_now();
  auto memos = rt_run_blocking([&] { return members::add_member_memo(*code, *caller.role, *text, now); });
  if (memos) return shop_server::record_reply(HttpStatus::ok, members::MemberMemos{*code, std::move(*memos)});
  return book_change_refusal(memos.error(),
                             {{"MEMBER_REDACTED", HttpStatus::conflict},
                              {"NOT_MEMBER", HttpStatus::not_found},
                              {"MEMO_INVALID", HttpStatus::bad_request},
                              {"MEMO_LIMIT", HttpStatus::bad_request}},
                             "MEMO_SAVE_FAILED");
}

ServerResponse scan_member_groups_route(const ServerState& state, ServerRequest& request) {
  shop_server::CollectedBody bytes = shop_server::collect_request_body(request);
  if (bytes.refusal) return std::move(*bytes.refusal);
  if (auto deny = shop_server::role_request_denied(state, request, kGroupsPath)) return shop_server::deny_reply(*deny);
  if (auto gate = policy_gate()) return std::move(*gate);
  constexpr std::string_view kGroupsInvalid = "분류 입력을 확인해 주세요.";
  auto doc = json_parse(bytes.bytes);
  const std::string* raw_code = doc ? member_str(*doc, "code") : nullptr;
  const Json* groups = doc && raw_code ? json_member(*doc, "groups") : nullptr;
  if (!groups) return member_error_response(HttpStatus::bad_request, "GROUP_INVALID", kGroupsInvalid);
  auto names = members::parse_member_groups(*groups);
  if (!names) return member_error_response(HttpStatus::bad_request, "GROUP_INVALID", kGroupsInvalid);
  const auto code = member_code_normalize(*raw_code);
  if (!code) return member_error_response(HttpStatus::bad_request, "CODE_INVALID", "회원 번호를 확인해 주세요.");
  auto set = rt_run_blocking([&] { return members::assign_member_groups(*code, *names); });
  if (set) return shop_server::record_reply(HttpStatus::ok, *set);
  return book_change_refusal(set.error(),
                             {{"MEMBER_REDACTED", HttpStatus::conflict},
                              {"NOT_MEMBER", HttpStatus::not_found},
                              {"GROUP_INVALID", HttpStatus::bad_request}},
                             "GROUP_SAVE_FAILED");
}

ServerResponse scan_member_search_route(const ServerState& state, ServerRequest& request) {
  auto query = decode_query(request.query());
  if (auto deny = shop_server::role_request_denied(state, request, kSearchPath)) return shop_server::deny_reply(*deny);
  if (auto gate = policy_gate()) return std::move(*gate);
  if (!query) return member_error_response(HttpStatus::bad_request, "QUERY_INVALID", "검색 조건을 확인해 주세요.");
  const std::string q = query_value(*query, "q").value_or("");
  const auto group = query_value(*query, "group");
  const auto status = query_value(*query, "status");
  const int64_t now = scan_now();
  auto found = rt_run_blocking([&] { return members::member_search(q, group, status, now); });
  if (found) return shop_server::record_reply(HttpStatus::ok, *found);
  if (found.error_kind() == ErrorKind::BadInput)
    return member_error_response(HttpStatus::bad_request, "QUERY_INVALID", members::kQueryInvalidReason);
  return member_error_response(HttpStatus::internal_error, "MEMBER_POLICY_UNAVAILABLE",
                               "회원 분류 설정을 읽지 못했습니다.");
}

struct MemberPolicyReply {
  std::vector<std::string> groups;
  std::string level;
  uint32_t retention_months = 0;
  std::string consent_version;
  members::NoticeTexts consent_text;
};
BOOST_DESCRIBE_STRUCT(MemberPolicyReply, (), (groups, level, retention_months, consent_version, consent_text))
const RecordForm<MemberPolicyReply>& record_form(Tag<MemberPolicyReply>) {
  static const RecordForm<MemberPolicyReply> form = described_form<MemberPolicyReply>("MemberPolicyReply");
  return form;
}

ServerResponse scan_member_policy_route(const ServerState& state, ServerRequest& request) {
  if (auto deny = shop_server::role_request_denied(state, request, kPolicyPath)) return shop_server::deny_reply(*deny);
  auto [policy, groups] = rt_run_blocking([] {
    auto p = members::load_member_privacy();
    auto g = p ? members::member_groups_get() : Result<members::GroupNames>(fail(""));
    return std::pair{std::move(p), std::move(g)};
  });
  if (!policy || !groups)
    return member_error_response(HttpStatus::internal_error, "MEMBER_POLICY_UNAVAILABLE",
                                 "회원 정보 설정을 읽지 못했습니다.");
  return shop_server::record_reply(
      HttpStatus::ok, MemberPolicyReply{std::move(*groups), policy->level, policy->retention_months,
                                        std::string(members::kConsentVersion), members::privacy_notice_texts(*policy)});
}

}  // namespace

void register_scan_routes() {
  using shop_server::add_route;
  using shop_server::answers;
  using shop_server::DeviceRole;
  using shop_server::json_route;
  using shop_server::RouteGroup;
  namespace gate = shop_server::gate;
  using shop_server::AnswerWidth;
  const shop_server::RouteGate staff = gate::sealed_for(DeviceRole::staff);
  const shop_server::RouteGate door = gate::sealed_for(DeviceRole::staff, DeviceRole::scanner);
  shop_server::claim_routes({{kCheckPath, door, AnswerWidth::records},
                             {kMemberPath, door, AnswerWidth::records},
                             {kPolicyPath, door, AnswerWidth::records},
                             {kInfoPath, staff, AnswerWidth::records},
                             {kMemoPath, staff, AnswerWidth::records},
                             {kGroupsPath, staff, AnswerWidth::records},
                             {kSearchPath, staff, AnswerWidth::records},
                             {kInPath, gate::sealed_for(DeviceRole::scanner), AnswerWidth::free_json}});
  add_route(RouteGroup::owner, "POST", kCheckPath, gate::sealed_for(DeviceRole::staff, DeviceRole::scanner),
            answers<std::variant<ScanTicketFound, ScanNothingFound, ScanMemberFound>>(),
            json_route<ScanBody>(scan_check_route));
  // The ticket's or the card's use as the members' book records it.
  add_route(RouteGroup::owner, "POST", kInPath, gate::sealed_for(DeviceRole::scanner), answers<FreeJson>(),
            json_route<ScanInBody>(scan_in_route));
  add_route(RouteGroup::owner, "POST", kMemberPath, gate::sealed_for(DeviceRole::staff, DeviceRole::scanner),
            answers<members::PromotedTicket>(), scan_member_route);
  add_route(RouteGroup::owner, "GET", kInfoPath, gate::sealed_for(DeviceRole::staff),
            answers<members::MemberScanInfo>(), scan_member_info_route);
  add_route(RouteGroup::owner, "POST", kMemoPath, gate::sealed_for(DeviceRole::staff), answers<members::MemberMemos>(),
            scan_member_memo_route);
  add_route(RouteGroup::owner, "POST", kGroupsPath, gate::sealed_for(DeviceRole::staff),
            answers<members::MemberGroups>(), scan_member_groups_route);
  add_route(RouteGroup::owner, "GET", kSearchPath, gate::sealed_for(DeviceRole::staff),
            answers<members::MemberSearch>(), scan_member_search_route);
  add_route(RouteGroup::owner, "GET", kPolicyPath, gate::sealed_for(DeviceRole::staff, DeviceRole::scanner),
            answers<MemberPolicyReply>(), scan_member_policy_route);
}

}  // namespace qs::shop_owner
