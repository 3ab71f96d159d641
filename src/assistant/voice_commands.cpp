/*
 * Binds the voice command names to the functions that do the work, with typed arguments. The
 * consent commands and the cancel are registered as at_once, the transcription as task.
 */
#include "assistant/voice_commands.h"

#include "ai/usage_counters.h"
#include "assistant/voice_consent.h"
#include "assistant/voice_transcribe.h"
#include "commands/registry.h"

namespace qs::assistant {

void register_voice_commands(Registry& r) {
  using namespace cmd;
  r.add<bool>("voice_consent", at_once, args(text("provider")),
              [](std::string provider) { return voice_consent_given(provider); });
  r.add<void>("voice_set_consent", at_once, args(text("provider"), boolean("allowed")),
              [](std::string provider, bool allowed) { return set_voice_consent(provider, allowed); });
  // Names no particular transcription: it only moves the process's generation counter on by one.
  r.add<void>("voice_cancel", at_once, [] { ++voice_cancel_generation(); });
  r.add<std::string>("voice_transcribe", task,
                     args(text("provider"), byte_list("audio"), text("mime"), u32("durationMs"), text("language")),
                     [](std::string provider, std::vector<uint8_t> audio, std::string mime, uint32_t duration_ms,
                        std::string language) {
                       // The shared usage counters are passed in here, so the interface supplies
                       // only the audio and its description.
                       return voice_transcribe(ai::ai_usage_counters(), provider, audio, mime, duration_ms, language);
                     });
}

}  // namespace qs::assistant
