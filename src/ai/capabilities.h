#pragma once
// The assistant's capability catalogue: one JSON document built into the
// program that lists the actions the assistant may propose, its guide
// cards, the screens it may open and the translations of its Korean texts.
// The owner chat's instructions take its action lines; the assistant takes
// its screen names.
#include <string>
#include <string_view>

namespace qs::ai {

// The document as built into the program.
std::string_view capability_catalogue();

inline constexpr std::string_view kCapabilitiesPlaceholder = "{{TAVIK_CAPABILITIES}}";

// One of the catalogue's action types ("shop_set", "send_prepare", ...).
bool is_chat_action_type(std::string_view type);

// `instructions` with every placeholder replaced by the catalogue's action
// prompts, in catalogue order, one line feed between them.
std::string expand_chat_capabilities(std::string_view instructions);

}  // namespace qs::ai
