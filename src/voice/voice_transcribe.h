#pragma once
// The owner's short recording turned into text by an outside
// speech-to-text service the owner allowed. Nothing of it touches the disk
// or a log; every failure is a short code whose kind the interface words.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::ai {
struct AiUsageCounters;
}

namespace qs::assistant {

// Where the three services are reached: settings of the build, their public
// hosts by default (the paths are the services' own).
struct VoiceServiceSettings {
  std::string openai_host = "https://api.openai.com";
  std::string groq_host = "https://api.groq.com";
  std::string google_host = "https://generativelanguage.googleapis.com";
  std::chrono::milliseconds request_timeout{45'000};
  std::chrono::milliseconds cancel_tick{50};
  // The system's microphone privacy page; the opener refuses it here.
  std::string microphone_settings_url = "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
};
VoiceServiceSettings voice_service_settings();
void set_voice_service_settings(VoiceServiceSettings settings);

inline constexpr std::size_t kVoiceAudioMax = 4'194'304;
inline constexpr std::size_t kVoiceReplyMax = 32'768;
inline constexpr std::size_t kVoiceTranscriptMax = 12'000;

// The endpoint of "openai", "groq" or "google"; else "unsupported_provider".
Result<std::string> voice_endpoint(std::string_view provider);

struct VoiceUpload {
  std::string type;       // the type sent
  std::string file_name;  // the file name sent
};
// Size, duration, the declared type (cut at ";", trimmed) and the first
// bytes; else "invalid_audio".
Result<VoiceUpload> check_voice_recording(std::string_view declared, const std::vector<uint8_t>& audio,
                                          uint32_t duration_ms);

// The texts of a Gemini answer's parts joined, thought parts left out.
std::string join_answer_parts(const Json& parts);

// The transcript of a 2xx reply body, trimmed and with the key masked; else
// "response" or "silence".
Result<std::string> read_transcription_reply(std::string_view body, std::string_view provider, std::string_view key);

// The transcript, or one of the codes "unsupported_provider",
// "invalid_audio" (BadInput), "consent", "cancelled" (Conflict), "key"
// (Unavailable), "budget" (Busy), "network", "response" (Upstream),
// "silence" (NotFound).
Result<std::string> voice_transcribe(ai::AiUsageCounters& usage, std::string_view provider,
                                     const std::vector<uint8_t>& audio, std::string_view mime, uint32_t duration_ms,
                                     std::string_view language);

}  // namespace qs::assistant
