#include "app/helpers.h"

#include <cmath>

namespace qs {

std::string write_asset_rows(const std::vector<AssetRow>& rows) {
  Json arr = Json::array();
  for (const auto& r : rows) {
    Json o = Json::object();
    o["name"] = r.name;
    o["amount"] = std::isfinite(r.amount) ? Json(r.amount) : Json(nullptr);
    o["ipfs_hash"] = r.ipfs_hash ? Json(*r.ipfs_hash) : Json(nullptr);
    o["mine"] = r.mine;
    o["root"] = r.root;
    o["units"] = r.units ? Json(*r.units) : Json(nullptr);
    o["reissuable"] = r.reissuable ? Json(*r.reissuable) : Json(nullptr);
    arr.push_back(std::move(o));
  }
  return json_write(arr);
}

namespace {

bool has_label(const Json& e) {
  auto it = e.find("label");
  return it != e.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

double number_or_zero(const Json& e, const char* key) {
  auto it = e.find(key);
  if (it == e.end() || !it->is_number()) return 0;
  return it->get<double>();
}

std::optional<std::uint64_t> at_of(const Json& c) {
  auto it = c.find("at");
  if (it == c.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

bool string_is(const Json& c, const char* key, std::string_view want) {
  auto it = c.find(key);
  return it != c.end() && it->is_string() && it->get_ref<const std::string&>() == want;
}

bool own_scheme(const Json& c) { return string_is(c, "scheme", "quillstone") || string_is(c, "scheme", "app"); }

std::string path_json(const Json& c) {
  auto it = c.find("path");
  return it == c.end() ? std::string("null") : json_write(*it);
}

}  // namespace

bool addr_book_order(const Json& a, const Json& b) {
  const bool la = a.is_object() && has_label(a);
  const bool lb = b.is_object() && has_label(b);
  if (la != lb) return la;
  const double ba = a.is_object() ? number_or_zero(a, "balance") : 0;
  const double bb = b.is_object() ? number_or_zero(b, "balance") : 0;
  return ba > bb;
}

bool backup_candidate_order(const Json& a, const Json& b) {
  static const Json empty = Json::object();
  const Json& x = a.is_object() ? a : empty;
  const Json& y = b.is_object() ? b : empty;
  auto ax = at_of(x), ay = at_of(y);
  if (ax.has_value() != ay.has_value()) return ax.has_value();
  if (ax && *ax != *ay) return *ax > *ay;
  const bool ox = own_scheme(x), oy = own_scheme(y);
  if (ox != oy) return ox;
  const bool cx = string_is(x, "verification", "complete"), cy = string_is(y, "verification", "complete");
  if (cx != cy) return cx;
  return path_json(x) < path_json(y);
}

double distance_metres(double lat1, double lon1, double lat2, double lon2) {
  constexpr double k = 0.017453292519943295;
  const double p1 = lat1 * k, p2 = lat2 * k, l1 = lon1 * k, l2 = lon2 * k;
  const double dlat = p2 - p1, dlon = l2 - l1;
  const double s1 = std::sin(dlat / 2), s2 = std::sin(dlon / 2);
  const double h = s1 * s1 + std::cos(p1) * std::cos(p2) * s2 * s2;
  return 12742000.0 * std::asin(std::sqrt(h));
}

std::vector<std::uint16_t> read_utf16z(std::string_view bytes) {
  std::vector<std::uint16_t> out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto u = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8));
    if (u == 0) break;
    out.push_back(u);
  }
  return out;
}

}  // namespace qs
