#pragma once
// What the owner's desk and the door do with the member book: the list,
// card numbers, check-in and lookup, pass upkeep, memos, visits bought
// later, and the door scanner's member information.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::members {

struct MemberList {
  std::vector<Json> members;  // member views, most recently changed first
  int64_t today = 0;
};
const RecordForm<MemberList>& record_form(Tag<MemberList>);

struct MemberMatches {
  std::vector<Json> matches;
  std::optional<int64_t> today;  // absent for an empty query
};
const RecordForm<MemberMatches>& record_form(Tag<MemberMatches>);

struct MemberMemos {
  std::string code;
  Json memos;
};
const RecordForm<MemberMemos>& record_form(Tag<MemberMemos>);

struct MemberScanInfo {
  std::string code, name;
  int64_t until = 0;
  std::string kind;
  std::optional<int64_t> visits_left;  // null unless a punch pass
  Json memos;
  Json groups;
  bool redacted = false;
};
const RecordForm<MemberScanInfo>& record_form(Tag<MemberScanInfo>);

MemberList list_members(int64_t now);
// SHOP/M# and four characters drawn from the seed.
std::string member_number(std::string_view root, std::string_view seed);

Result<Json> check_in(std::string_view asset, int64_t now);
MemberMatches check_in_lookup(std::string_view query, int64_t now);

Result<Json> extend(std::string_view asset, int64_t days, int64_t months, int64_t now);
Result<Json> set_frozen(std::string_view asset, bool frozen, int64_t now);
Status remove_member(std::string_view asset);
Result<Json> add_member_visits(std::string_view asset, int64_t count, int64_t now);

// One line of 1 to 300 characters without control characters.
Result<std::string> normalize_member_memo(std::string_view text);
// author: "owner", "staff" or "scanner". The member's memos after the append.
Result<Json> add_member_memo(std::string_view asset, std::string_view author, std::string_view text, int64_t now);
Result<MemberMemos> member_memo_add(std::string_view asset, std::string_view text, int64_t now);
Result<MemberMemos> member_memo_delete(std::string_view asset, int64_t at, uint64_t index);

Result<MemberScanInfo> member_scan_info(std::string_view code);

}  // namespace qs::members
