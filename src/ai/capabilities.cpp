#include "ai/capabilities.h"

#include "base/json.h"

namespace qs::ai {

// capability_catalogue.json, compiled in by the build.
extern const std::string_view kCapabilityCatalogueText;

namespace {

// The action prompts in catalogue order, one line feed between them; the
// catalogue is part of the program, so it is read once and always parses.
const std::string& capability_action_lines() {
  static const std::string lines = [] {
    const Json catalogue = json_parse(kCapabilityCatalogueText).value();
    std::string out;
    for (const Json& action : catalogue["actions"]) {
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

std::string expand_chat_capabilities(std::string_view instructions) {
  const std::string& lines = capability_action_lines();
  std::string out(instructions);
  for (size_t at = out.find(kCapabilitiesPlaceholder); at != std::string::npos;
       at = out.find(kCapabilitiesPlaceholder, at + lines.size()))
    out.replace(at, kCapabilitiesPlaceholder.size(), lines);
  return out;
}

}  // namespace qs::ai
