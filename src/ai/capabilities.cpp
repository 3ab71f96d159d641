#include "ai/capabilities.h"

#include <algorithm>

#include "base/json.h"

namespace qs::ai {

// capability_catalogue.json, compiled in by the build.
extern const std::string_view kCapabilityCatalogueText;

namespace {

const Json& catalogue_json() {
  static const Json catalogue = json_parse(kCapabilityCatalogueText).value();
  return catalogue;
}

// The action prompts in catalogue order, one line feed between them; the
// catalogue is part of the program, so it is read once and always parses.
const std::string& capability_action_lines() {
  static const std::string lines = [] {
    std::string out;
    for (const Json& action : catalogue_json()["actions"]) {
      auto prompt = action.find("prompt");
      if (prompt == action.end() || !prompt->is_string()) continue;
      if (!out.empty()) out += '\n';
      out += prompt->get_ref<const std::string&>();
    }
    return out;
  }();
  return lines;
}

}  // namespace

std::string_view capability_catalogue() { return kCapabilityCatalogueText; }

bool is_chat_action_type(std::string_view type) {
  const Json& actions = catalogue_json()["actions"];
  return std::any_of(actions.begin(), actions.end(), [&](const Json& action) {
    auto it = action.find("type");
    return it != action.end() && it->is_string() && it->get_ref<const std::string&>() == type;
  });
}

std::string expand_chat_capabilities(std::string_view instructions) {
  const std::string& lines = capability_action_lines();
  std::string out(instructions);
  for (size_t at = out.find(kCapabilitiesPlaceholder); at != std::string::npos;
       at = out.find(kCapabilitiesPlaceholder, at + lines.size()))
    out.replace(at, kCapabilitiesPlaceholder.size(), lines);
  return out;
}

}  // namespace qs::ai
