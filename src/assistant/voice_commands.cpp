#include "assistant/voice_commands.h"

#include "assistant/voice_consent.h"
#include "commands/registry.h"

namespace qs::assistant {

void register_voice_commands(Registry& r) {
  using namespace cmd;
  r.add<bool>("voice_consent", at_once, args(text("provider")),
              [](std::string provider) { return voice_consent_given(provider); });
  r.add<void>("voice_set_consent", at_once, args(text("provider"), boolean("allowed")),
              [](std::string provider, bool allowed) { return set_voice_consent(provider, allowed); });
  r.add<void>("voice_cancel", at_once, [] { ++voice_cancel_generation(); });
}

}  // namespace qs::assistant
