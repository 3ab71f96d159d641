/*
 * Registers the voice commands and passes each one's arguments to the consent, transcription,
 * voice pack or speech functions. The handlers keep no state. What the commands share lies behind
 * those functions, such as the cancel counter that voice_cancel and a withdrawn consent both
 * raise. Most return the answer as it comes; only tavik_tts_read repacks its result.
 */
#include "voice/voice_commands.h"

#include "ai/usage_counters.h"
#include "commands/registry.h"
#include "platform/shell.h"
#include "voice/voice_consent.h"
#include "voice/voice_download.h"
#include "voice/voice_speech.h"
#include "voice/voice_transcribe.h"

namespace qs::assistant {

namespace {

// Where the licence copy among the application's resources is looked for.
fs::path voice_resource_folder(const Shell& shell) {
  // A folder in the voice pack settings goes before the shell's own. It is looked up at each call,
  // so a changed setting counts from the next read.
  const std::string set = voice_pack_settings().resource_dir;
  return set.empty() ? shell.resource_dir() : fs::path(set);
}

void register_voice_commands(Registry& r) {
  using namespace cmd;
  r.add<bool>("voice_consent", at_once | in_companion, args(text("provider")),
              [](std::string provider) { return voice_consent_given(provider); });
  r.add<void>("voice_set_consent", at_once | in_companion, args(text("provider"), boolean("allowed")),
              [](std::string provider, bool allowed) { return set_voice_consent(provider, allowed); });
  // Only raises the counter: no file is read and the consent stays as it was. The voice pack
  // download has a cancel command of its own, tavik_voice_cancel.
  r.add<void>("voice_cancel", at_once | while_locked | in_companion, [] { ++voice_cancel_generation(); });
  // The usage counters are handed in here, so voice_transcribe need not fetch them. The audio's
  // type and duration are the caller's statements, passed on as they are.
  r.add<std::string>("voice_transcribe", task | in_companion,
                     args(text("provider"), byte_list("audio"), text("mime"), u32("durationMs"), text("language")),
                     [](std::string provider, std::vector<uint8_t> audio, std::string mime, uint32_t duration_ms,
                        std::string language) {
                       return voice_transcribe(ai::ai_usage_counters(), provider, audio, mime, duration_ms, language);
                     });

  r.add<VoicePackStatus>("tavik_voice_pack_status", task, args(app()),
                         [](Shell&) { return tavik_voice_pack_status(); });
  r.add<VoiceDownloadAnswer>("tavik_voice_download", task, args(app()),
                             [](Shell& shell) { return tavik_voice_download(&shell); });
  r.add<VoiceCancelAnswer>("tavik_voice_cancel", task, [] { return tavik_voice_cancel(); });
  r.add<VoiceRemoveAnswer>("tavik_voice_remove", task, [] { return tavik_voice_remove(); });
  // The answer takes one of two shapes, ready or missing, so a missing voice is an ordinary answer
  // and not an error.
  r.add<std::variant<TtsReady, TtsMissing>>("tavik_tts_status", task, args(app()),
                                            [](Shell&) { return tavik_tts_status(); });
  r.add<RawBytes>("tavik_tts_read", task, args(app(), text("key"), u64("offset"), u64("len")),
                  [](Shell& shell, std::string key, uint64_t offset, uint64_t len) -> Result<RawBytes> {
                    // offset and len go on unchanged, so a caller can fetch one key's sound in
                    // pieces; their limits are a matter for tavik_tts_read.
                    auto bytes = tavik_tts_read(voice_resource_folder(shell), key, offset, len);
                    if (!bytes) return std::move(bytes).take_error();
                    // Wrapped as RawBytes to match the command's declared answer, and moved so
                    // that the sound is not copied. The two returns differ in type, which is why
                    // the lambda spells out its result.
                    return RawBytes{std::move(*bytes)};
                  });
}

}  // namespace

// No setup step is given: this subsystem contributes commands only.
Subsystem voice_subsystem() { return {.name = "voice", .register_commands = register_voice_commands}; }

}  // namespace qs::assistant
