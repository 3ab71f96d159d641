#include "recovery/html_text.h"

#include "base/json.h"

namespace qs::recovery {

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string html_list_items(const Json& object, std::string_view member) {
  if (!object.is_object()) return {};
  auto it = object.find(member);
  if (it == object.end() || !it->is_array()) return {};
  std::string out;
  for (const Json& e : *it) {
    if (!e.is_string()) continue;
    out += "<li>";
    out += html_escape(e.get_ref<const std::string&>());
    out += "</li>";
  }
  return out;
}

}  // namespace qs::recovery
