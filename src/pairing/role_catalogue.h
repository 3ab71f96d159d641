#pragma once
// The four kinds of device the shop hands connection QR codes to, with
// what each can and cannot do: descriptive texts for the screens only.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/record.h"

namespace qs::pairing {

struct RoleEntry {
  std::string id;
  std::string name;
  std::vector<std::string> can;
  std::vector<std::string> cannot;
  std::string where;
  bool danger = false;
};
// No role of that id: answered as {}.
struct NoRole {};
const RecordForm<RoleEntry>& record_form(Tag<RoleEntry>);
const RecordForm<NoRole>& record_form(Tag<NoRole>);

// owner, staff, scanner, customer.
std::vector<RoleEntry> build_role_catalogue();
// The entry whose id is exactly `role`.
std::variant<NoRole, RoleEntry> find_role_limits(std::string_view role);

}  // namespace qs::pairing
