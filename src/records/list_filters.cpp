#include "records/list_filters.h"

#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "records/json_members.h"
#include "records/pruning.h"
#include "records/typed_orderings.h"

namespace qs {

std::vector<std::string> json_array_strings(const std::vector<Json>& members) {
  std::vector<std::string> out;
  for (const Json& m : members)
    if (const std::string* s = json_text(&m)) out.push_back(*s);
  return out;
}

Json json_array_of_strings(const std::vector<std::string>& texts) {
  Json out = Json::array();
  for (const std::string& t : texts) out.push_back(t);
  return out;
}

Json json_array_of_values(const std::vector<Json>& values) {
  Json out = Json::array();
  for (const Json& v : values) out.push_back(v);
  return out;
}

Json json_array_of_i64s(const std::vector<int64_t>& numbers) {
  Json out = Json::array();
  for (int64_t n : numbers) out.push_back(n);
  return out;
}

std::vector<std::string_view> member_texts(const std::vector<Json>& records, std::string_view key) {
  std::vector<std::string_view> out;
  for (const Json& r : records)
    if (const std::string* s = member_str(r, key)) out.push_back(*s);
  return out;
}

std::vector<std::string> redacted_pass_assets(const std::vector<Json>& passes) {
  std::vector<std::string> out;
  for (const Json& p : passes) {
    const Json* red = json_member(p, "redacted");
    const std::string* asset = member_str(p, "asset");
    if (red != nullptr && red->is_boolean() && red->get<bool>() && asset != nullptr) out.push_back(*asset);
  }
  return out;
}

std::vector<std::string> asset_cid_keys(const std::vector<Json>& records) {
  std::vector<std::string> out;
  for (const Json& r : records) {
    const std::string* asset = member_str(r, "asset");
    const std::string* cid = member_str(r, "cid");
    if (asset != nullptr && cid != nullptr) out.push_back(*asset + '\x01' + *cid);
  }
  return out;
}

std::vector<std::string> model_ids(const std::vector<Json>& models) {
  std::vector<std::string> out;
  for (const Json& m : models) {
    const Json* v = json_member(m, "id");
    if (v == nullptr) v = json_member(m, "name");
    if (const std::string* s = json_text(v)) out.push_back(*s);
  }
  return out;
}

std::vector<Json> clipped_string_members(const std::vector<Json>& members, size_t limit) {
  std::vector<Json> out;
  for (size_t i = 0; i < members.size() && i < limit; ++i)
    if (const std::string* s = json_text(&members[i])) out.emplace_back(std::string(utf8_prefix(*s, 80)));
  return out;
}

std::vector<double> attack_hourly_costs(const std::vector<Json>& entries) {
  std::vector<double> out;
  for (const Json& e : entries)
    if (auto c = member_f64(e, "attack_hourly_cost"); c && std::isfinite(*c) && *c >= 0) out.push_back(*c);
  return out;
}

std::vector<std::string_view> names_not_listed(const std::vector<std::string>& names,
                                               const std::vector<std::string>& listed) {
  std::vector<std::string_view> out;
  for (const std::string& n : names)
    if (std::find(listed.begin(), listed.end(), n) == listed.end()) out.push_back(n);
  return out;
}

std::vector<std::string> owner_token_roots(const Json& by_asset) {
  std::vector<std::string> out;
  if (!by_asset.is_object()) return out;
  for (auto it = by_asset.begin(); it != by_asset.end(); ++it) {
    std::string_view name = it.key();
    if (!is_owner_token(name)) continue;
    while (is_owner_token(name)) name.remove_suffix(1);
    out.emplace_back(name);
  }
  return out;
}

std::vector<std::string> owner_token_names(const Json& by_asset) {
  std::vector<std::string> out;
  if (!by_asset.is_object()) return out;
  for (auto it = by_asset.begin(); it != by_asset.end(); ++it)
    if (is_owner_token(it.key())) out.push_back(it.key());
  return out;
}

const Json* find_by_code(const std::vector<Json>& records, std::string_view code) {
  for (const Json& r : records)
    if (member_text_is(r, "code", code)) return &r;
  return nullptr;
}

void record_ids(const std::vector<Json>& records, std::vector<std::string>& ids) {
  for (const Json& r : records)
    if (const std::string* id = member_str(r, "id")) ids.push_back(*id);
}

void stale_create_job_ids(const std::vector<Json>& entries, int64_t now, std::vector<std::string>& ids) {
  for (const Json& e : entries)
    if (const std::string* id = member_str(e, "id"); id != nullptr && is_stale_create_job(e, now)) ids.push_back(*id);
}

std::vector<Json> awaiting_payment_items(const Json& orders) {
  std::vector<Json> out;
  if (!orders.is_array()) return out;
  for (const Json& q : orders) {
    Json item = Json::object();
    item["status"] = "awaiting_payment";
    const auto at = member_i64(q, "quoted_at");
    item["at"] = at ? Json(*at) : Json();
    out.push_back(std::move(item));
  }
  return out;
}

bool text_in_lists(std::string_view text, const std::vector<std::string>& first, const std::vector<std::string>& second) {
  return std::find(first.begin(), first.end(), text) != first.end() ||
         std::find(second.begin(), second.end(), text) != second.end();
}

std::vector<std::string> relay_texts(const std::vector<Json>& values) {
  std::vector<std::string> out;
  for (const Json& v : values) {
    const std::string* s = json_text(&v);
    if (s == nullptr) s = member_str(v, "relay");
    if (s != nullptr) out.push_back(*s);
  }
  return out;
}

std::vector<std::string> shortened_texts(const std::vector<std::string>& texts, size_t limit) {
  std::vector<std::string> out;
  for (size_t i = 0; i < texts.size() && i < limit; ++i) {
    const std::string& t = texts[i];
    out.push_back(t.size() >= 13 ? t.substr(0, 4) + "\u2026" + t.substr(t.size() - 4) : t);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> listed_cid_pairs(const std::vector<std::string>& entries,
                                                                  size_t limit) {
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < entries.size() && i < limit; ++i) {
    const std::string_view e = entries[i];
    const size_t sep = e.find('\x01');
    if (sep == std::string_view::npos) continue;
    const std::string_view cid = trim_unicode_ws(e.substr(sep + 1));
    if (cid.size() != 46 || !cid.starts_with("Qm")) continue;
    out.emplace_back(std::string(trim_unicode_ws(e.substr(0, sep))), std::string(cid));
  }
  return out;
}

std::vector<uint32_t> date_number_pieces(std::string_view text) {
  std::vector<uint32_t> out;
  for (;;) {
    const size_t dash = text.find('-');
    std::string_view piece = text.substr(0, dash);
    if (piece.starts_with('+')) piece.remove_prefix(1);
    const bool digits = !piece.empty() && piece.find_first_not_of("0123456789") == std::string_view::npos;
    uint32_t v = 0;
    if (digits) {
      const auto r = std::from_chars(piece.data(), piece.data() + piece.size(), v);
      if (r.ec == std::errc() && r.ptr == piece.data() + piece.size()) out.push_back(v);
    }
    if (dash == std::string_view::npos) break;
    text.remove_prefix(dash + 1);
  }
  return out;
}

}  // namespace qs

namespace qs {

std::vector<std::string> missing_pack_files(const std::filesystem::path& folder, std::span<const VoicePackFile> table) {
  std::vector<std::string> out;
  for (const VoicePackFile& row : table) {
    std::error_code ec;
    const auto path = folder / row.path;
    const auto st = std::filesystem::status(path, ec);
    bool complete = !ec && std::filesystem::is_regular_file(st);
    if (complete) {
      const auto size = std::filesystem::file_size(path, ec);
      complete = !ec && size == row.size;
    }
    if (!complete) out.emplace_back(row.key);
  }
  return out;
}

}  // namespace qs
