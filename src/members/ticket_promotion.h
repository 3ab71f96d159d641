#pragma once
// A ticket holder who consents becomes a member whose card is the ticket's
// code: the member record first, then the ticket marked promoted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::members {

inline constexpr std::string_view kAlreadyMember = "이미 회원으로 등록된 표입니다.";

struct TicketMemberForm {
  std::string code, name, phone;
  bool consent = false;
  std::string consent_version;
  std::string memo;
  std::string by;
  int64_t now = 0;
  std::optional<Json> groups;  // absent: none; present, it must be a list of names
};

struct PromotedTicket {
  std::string code, name;
  int64_t until = 0;
};
const RecordForm<PromotedTicket>& record_form(Tag<PromotedTicket>);

Result<PromotedTicket> ticket_to_member(const TicketMemberForm& form);

struct TicketMember {
  std::string asset, name, phone, kind;
  int64_t expires = 0, visits_total = 0;
  std::string note;
  std::optional<Json> extra_changes;
  std::vector<std::string> groups;
  std::optional<std::pair<std::string, std::string>> memo;  // by, text
  int64_t now = 0;
};
// Under the group and book locks: refuses a code the book already knows.
Status add_member_from_ticket(const TicketMember& member);

}  // namespace qs::members
