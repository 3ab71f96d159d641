#pragma once
// The owner's door opening and door test, and the member's entrance: the
// check-in first (the visit is recorded), then the relay; every opening is
// written to the door log.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::members {

struct DoorOpened {
  bool opened = true;
  Json seconds;  // the door's stored value as it is
};
const RecordForm<DoorOpened>& record_form(Tag<DoorOpened>);

// {ok, protected, message, raw}, {ok, message, raw} or {ok, message}.
struct DoorProbe {
  bool ok = false;
  std::optional<bool> is_protected;
  std::string message;
  std::optional<std::string> raw;
};
const RecordForm<DoorProbe>& record_form(Tag<DoorProbe>);

// {opened, why} refused; {opened, member, seconds, message} opened;
// {opened, member, why} admitted with the door shut.
struct MemberOpening {
  bool opened = false;
  std::optional<Json> member;
  std::optional<Json> seconds;
  std::optional<std::string> message;
  std::optional<std::string> why;
};
const RecordForm<MemberOpening>& record_form(Tag<MemberOpening>);

Result<DoorOpened> door_open(std::string_view door_id, std::string_view reason, int64_t now, std::string_view cnonce);
Result<DoorProbe> door_probe(std::string_view id, std::string_view cnonce);
Result<MemberOpening> open_for_member(std::string_view asset, std::string_view door_id, int64_t now,
                                      std::string_view cnonce);

}  // namespace qs::members
