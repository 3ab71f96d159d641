/*
 * Opens a door for the owner or for a member, and tests the connection to a relay. Each path looks
 * the door up first, so an unknown id ends as an error before any check-in, relay request or log
 * entry. Both openings log the outcome whether or not the relay obeyed; the probe logs nothing.
 */
#include "members/door_openings.h"

#include "base/record_describe.h"
#include "base/text.h"
#include "members/door_files.h"
#include "members/door_relay.h"
#include "members/member_passes.h"
#include "net/http_status.h"
#include "records/json_members.h"

namespace qs::members {

namespace {

// Shows the record's own value, or null without one, and not the capped one: a stored 45 is
// reported as 45 though door_target uses 30.
Json stored_seconds(const Json& door) {
  const Json* s = json_member(door, "seconds");
  return s ? *s : Json();
}

}  // namespace

BOOST_DESCRIBE_STRUCT(DoorOpened, (), (opened, seconds))
const RecordForm<DoorOpened>& record_form(Tag<DoorOpened>) {
  static const RecordForm<DoorOpened> form = described_form<DoorOpened>("DoorOpened");
  return form;
}

// Written out by hand because "protected" is a C++ keyword and cannot name the field. Absent
// optionals drop their keys.
const RecordForm<DoorProbe>& record_form(Tag<DoorProbe>) {
  static const RecordForm<DoorProbe> form{"DoorProbe",
                                          {{"ok", &DoorProbe::ok},
                                           {"protected", &DoorProbe::is_protected, omit_absent},
                                           {"message", &DoorProbe::message},
                                           {"raw", &DoorProbe::raw, omit_absent}}};
  return form;
}

// A refusal and an admission with the door shut both have `opened` false; only the second carries
// `member`.
const RecordForm<MemberOpening>& record_form(Tag<MemberOpening>) {
  static const RecordForm<MemberOpening> form{"MemberOpening",
                                              {{"opened", &MemberOpening::opened},
                                               {"member", &MemberOpening::member, omit_absent},
                                               {"seconds", &MemberOpening::seconds, omit_absent},
                                               {"message", &MemberOpening::message, omit_absent},
                                               {"why", &MemberOpening::why, omit_absent}}};
  return form;
}

Result<DoorOpened> door_open(std::string_view door_id, std::string_view reason, int64_t now, std::string_view cnonce) {
  auto door = find_door(door_id);
  if (!door) return std::move(door).take_error();
  const Status pulsed = relay_pulse(door_target(*door), cnonce);
  Json entry = Json::object();
  entry["at"] = now;
  entry["door"] = door_name(*door);
  entry["opened"] = pulsed.ok();
  entry["why"] = pulsed ? std::string() : pulsed.message();
  entry["by"] = "사장";
  entry["reason"] = std::string(reason);
  // Logged before the failure is returned, so failed attempts are kept too. The entry has no
  // `asset`, so redact_door_log_names passes over it.
  append_door_log(std::move(entry));
  if (!pulsed) return pulsed.error();
  return DoorOpened{true, stored_seconds(*door)};
}

Result<DoorProbe> door_probe(std::string_view id, std::string_view cnonce) {
  auto door = find_door(id);
  if (!door) return std::move(door).take_error();
  const DoorTarget target = door_target(*door);
  auto answer = relay_request(relay_status_path(target), cnonce, target);
  // A silent relay is a finding of the test, not an error of the call, so it comes back as a probe
  // with `ok` false.
  if (!answer) return DoorProbe{.ok = false, .message = answer.message()};
  std::string raw(utf8_prefix(answer->body, 400));
  if (http_status_from_wire(answer->status) == HttpStatus::ok) {
    const std::string* stored = member_str(*door, "password");
    // `protected` tells whether a password is stored here, not whether the relay asked for one. It
    // is left out for other statuses: a 401 gives only the message and the cut body.
    return DoorProbe{true, stored && !stored->empty(), "셸리와 연결됐습니다.", std::move(raw)};
  }
  return DoorProbe{.ok = false,
                   .message = "셸리가 " + std::to_string(answer->status) + " 로 답했습니다.",
                   .raw = std::move(raw)};
}

Result<MemberOpening> open_for_member(std::string_view asset, std::string_view door_id, int64_t now,
                                      std::string_view cnonce) {
  auto door = find_door(door_id);
  if (!door) return std::move(door).take_error();
  const std::string name = door_name(*door);
  Json entry = Json::object();
  entry["at"] = now;
  entry["asset"] = std::string(asset);
  entry["door"] = name;
  // A refused check-in is logged and answered without asking the relay, so the door stays shut.
  auto view = check_in(asset, now);
  if (!view) {
    entry["opened"] = false;
    entry["why"] = view.message();
    append_door_log(std::move(entry));
    return MemberOpening{.opened = false, .why = view.message()};
  }
  const Status pulsed = relay_pulse(door_target(*door), cnonce);
  if (pulsed) {
    // This is the name that redact_door_log_names later blanks; it is null when the member view
    // has none. Entries for refused or failed openings never get one.
    const Json* member_name = json_member(*view, "name");
    entry["name"] = member_name ? *member_name : Json();
    entry["opened"] = true;
    entry["why"] = "";
    append_door_log(std::move(entry));
    return MemberOpening{.opened = true, .member = *view, .seconds = stored_seconds(*door), .message = name + " 열렸습니다"};
  }
  // The check-in has already gone through and is not undone here. `counted` marks that in the log,
  // and the answer carries the member so that staff can open the door by hand.
  entry["opened"] = false;
  entry["why"] = "회원권은 확인됐지만 문이 안 열림: " + pulsed.message();
  entry["counted"] = true;
  append_door_log(std::move(entry));
  return MemberOpening{.opened = false,
                       .member = std::move(*view),
                       .why = pulsed.message() + "\n\n회원권은 확인됐습니다. 직접 열어 주세요."};
}

}  // namespace qs::members
