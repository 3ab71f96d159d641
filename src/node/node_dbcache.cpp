#include "node/node_dbcache.h"

#include <algorithm>
#include <string>

#include "node/computer_survey.h"
#include "node/node_conf.h"

namespace qs::node {

namespace {

constexpr std::int64_t kWorthIt = 512;

Json conf_values_now() {
  Json v = conf_read()["values"];
  return v.is_object() ? v : Json::object();
}

Result<Json> write_dbcache(std::int64_t mb) {
  Json values = conf_values_now();
  values["dbcache"] = mb;
  auto w = conf_write(values);
  if (!w) return std::move(w).take_error();
  return Json(nullptr);
}

}  // namespace

Json dbcache_advice_from(std::optional<std::uint64_t> total_gb, std::optional<std::uint64_t> free_mb,
                         std::int64_t now) {
  const std::uint64_t memory_gb = total_gb.value_or(8);
  std::int64_t suggest;
  std::string why;
  if (free_mb) {
    suggest = static_cast<std::int64_t>(std::clamp<std::uint64_t>(*free_mb / 4, 450, 4096));
    why = "이 컴퓨터 빈 메모리가 약 " + std::to_string(*free_mb) + "MB 라서 " + std::to_string(suggest) +
          "MB 로 맞췄습니다. 다 따라잡은 뒤에는 되돌리는 편이 좋습니다 — 계산대 메모리를 노드가 계속 물고 있으면 주문 "
          "화면이 느려집니다.";
  } else {
    const std::uint64_t above = memory_gb > 4 ? std::min<std::uint64_t>(memory_gb - 4, 1000) : 0;
    suggest = static_cast<std::int64_t>(std::clamp<std::uint64_t>(512 * above, 512, 4096));
    why = "빈 메모리를 못 읽어서, 이 컴퓨터 전체 메모리(" + std::to_string(memory_gb) + "GB)를 기준으로 " +
          std::to_string(suggest) + "MB 로 맞췄습니다.";
  }
  // Compared without overflow whatever the file holds.
  const bool lower = now > suggest && now - suggest > kWorthIt;
  const bool worth_it = (suggest > now && static_cast<std::uint64_t>(suggest) - static_cast<std::uint64_t>(now) >
                                              static_cast<std::uint64_t>(kWorthIt)) ||
                        lower;
  Json a = Json::object();
  a["memory_gb"] = memory_gb;
  a["measured"] = total_gb.has_value();
  a["free_mb"] = free_mb ? Json(*free_mb) : Json(nullptr);
  a["now"] = now;
  a["suggest"] = suggest;
  a["lower"] = lower;
  a["worth_it"] = worth_it;
  a["why"] = why;
  return a;
}

std::int64_t dbcache_now() {
  Json values = conf_values_now();
  auto it = values.find("dbcache");
  if (it == values.end() || !it->is_number_integer()) return kNodeDefaultDbcache;
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return kNodeDefaultDbcache;
  return it->get<std::int64_t>();
}

Json dbcache_advice() { return dbcache_advice_from(total_memory_gb(), free_memory_mb(), dbcache_now()); }

Result<Json> dbcache_apply_advice() {
  Json advice = dbcache_advice();
  const std::int64_t mb = advice["suggest"].get<std::int64_t>();
  auto w = write_dbcache(mb);
  if (!w) return std::move(w).take_error();
  Json out = Json::object();
  out["set"] = mb;
  out["mb"] = mb;
  out["free_mb"] = advice["free_mb"];
  out["note"] = "설정했습니다. **노드를 껐다 켜야** 적용됩니다 — 재색인은 이어서 합니다(처음부터 다시 하지 않습니다).";
  return out;
}

Result<Json> dbcache_restore() {
  const std::int64_t now = dbcache_now();
  Json out = Json::object();
  if (now <= kNodeDefaultDbcache) {
    out["changed"] = false;
    out["now"] = now;
    return out;
  }
  auto w = write_dbcache(kNodeDefaultDbcache);
  if (!w) return std::move(w).take_error();
  out["changed"] = true;
  out["from"] = now;
  out["now"] = kNodeDefaultDbcache;
  out["note"] = "되돌렸습니다. **노드를 껐다 켜야** 적용됩니다.";
  return out;
}

}  // namespace qs::node
