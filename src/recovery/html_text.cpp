#include "recovery/html_text.h"

#include "base/json.h"
#include "base/text.h"

namespace qs::recovery {

std::string html_list_items(const Json& object, std::string_view member) {
  if (!object.is_object()) return {};
  auto it = object.find(member);
  if (it == object.end() || !it->is_array()) return {};
  std::string out;
  for (const Json& e : *it) {
    if (!e.is_string()) continue;
    out += "<li>";
    out += html_escape_text(e.get_ref<const std::string&>());
    out += "</li>";
  }
  return out;
}

}  // namespace qs::recovery
