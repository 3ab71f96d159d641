/*
 * Copies plain lists into JSON arrays, and gathers one text member from many records without
 * copying the text.
 */
#include "records/list_filters.h"

#include "records/json_members.h"

namespace qs {

Json json_array_of_strings(const std::vector<std::string>& texts) {
  // Starting from an explicit array makes an empty list give [] rather than null.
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

// The views borrow from records, which must outlive them unchanged.
std::vector<std::string_view> member_texts(const std::vector<Json>& records, std::string_view key) {
  std::vector<std::string_view> out;
  for (const Json& r : records)
    if (const std::string* s = member_str(r, key)) out.push_back(*s);
  return out;
}

}  // namespace qs
