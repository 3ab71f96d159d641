#include "wallet/address_checks.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "node_rpc/node_rpc.h"

namespace qs::wallet {
namespace {

bool member_is_true(const Json& o, const char* key) {
  if (!o.is_object()) return false;
  const auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

// A JSON integer within the signed 64-bit range.
std::optional<std::int64_t> signed_time(const Json& o) {
  const auto it = o.find("time");
  if (it == o.end()) return std::nullopt;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  return std::nullopt;
}

}  // namespace

Result<Json> validate_address_is_mine(const std::string& address) {
  auto reply = node_rpc("validateaddress", Json::array({address}));
  if (!reply) return reply;
  Json o = Json::object();
  o["valid"] = member_is_true(*reply, "isvalid");
  o["is_mine"] = member_is_true(*reply, "ismine");
  return o;
}

Json send_history_of(const Json& entries, const std::string& address) {
  std::uint64_t count = 0;
  std::optional<std::int64_t> last_time;
  std::optional<double> last_amount;
  std::optional<std::string> label;
  if (entries.is_array()) {
    for (const Json& e : entries) {
      if (!e.is_object()) continue;
      const auto addr = e.find("address");
      const auto category = e.find("category");
      if (addr == e.end() || !addr->is_string() || addr->get_ref<const std::string&>() != address) continue;
      if (category == e.end() || !category->is_string() || category->get_ref<const std::string&>() != "send") continue;
      ++count;
      if (const auto t = signed_time(e); t && (!last_time || *t > *last_time)) {
        last_time = t;
        const auto amount = e.find("amount");
        last_amount = amount != e.end() && amount->is_number() ? std::optional(std::fabs(amount->get<double>()))
                                                                 : std::nullopt;
      }
      const auto l = e.find("label");
      if (!label && l != e.end() && l->is_string() && !l->get_ref<const std::string&>().empty())
        label = l->get<std::string>();
    }
  }
  Json o = Json::object();
  o["known"] = count > 0;
  o["count"] = count;
  o["last_time"] = last_time ? Json(*last_time) : Json(nullptr);
  o["last_amount"] = last_amount ? Json(*last_amount) : Json(nullptr);
  o["label"] = label ? Json(*label) : Json(nullptr);
  return o;
}

Result<Json> address_send_history(const std::string& address) {
  auto reply = node_rpc("listtransactions", Json::array({"*", 200, 0, true}));
  if (!reply) return reply;
  return send_history_of(*reply, address);
}

}  // namespace qs::wallet
