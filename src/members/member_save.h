#pragma once
// Saving a member from the owner's form: what of the name, phone and extra
// fields the shop's member data level keeps, when the member's consent is
// needed, and the consent stamp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qs::members {

struct MemberFields {
  std::string name;
  std::string phone;
  std::optional<Json> extra_changes;  // fields to set, the consent stamp last
};

// stored: the member's current record, or nullptr. Reads and writes nothing.
Result<MemberFields> prepare_member_fields(const Json* stored, std::string_view name, std::string_view phone,
                                           const std::optional<Json>& extra, bool consent,
                                           const std::optional<std::string>& consent_version,
                                           std::string_view level);

struct MemberForm {
  std::string asset, name, phone, kind;
  int64_t expires = 0, visits_total = 0;
  std::string note;
  int64_t now = 0;
  std::optional<Json> extra;
  bool consent = false;
  std::optional<std::string> consent_version;
};
Status member_save(const MemberForm& form);
// The verdict member_save would give a new member with these fields.
Status member_save_precheck(std::string_view name, std::string_view phone, const std::optional<Json>& extra,
                            bool consent, const std::optional<std::string>& consent_version);

}  // namespace qs::members
