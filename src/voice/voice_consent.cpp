/*
 * Keeps the list of voice providers the user has allowed, as a small JSON array in the
 * application's home folder. Each check reads the file afresh under one mutex, and each change
 * reads, alters and rewrites it under the same mutex, so no change made here is lost to another.
 * Doubt counts as no consent: an unreadable, oversized or malformed file allows nobody.
 */
#include "voice/voice_consent.h"

#include <algorithm>
#include <mutex>

#include "base/files.h"
#include "base/json.h"
#include "home/paths.h"

namespace qs::assistant {

namespace {

constexpr std::string_view kVoiceProviders[] = {"openai", "groq", "google"};

// Every check and every change of the file, one at a time.
std::mutex g_voice_consent_mu;

// An exact match, so a name in other letter case is unknown.
bool known_voice_provider(std::string_view provider) {
  return std::find(std::begin(kVoiceProviders), std::end(kVoiceProviders), provider) != std::end(kVoiceProviders);
}

// The consents given; a file that is there but could not be read gives
// none, and `unread` says so, so that no change is written over it.
std::vector<std::string> read_consents_locked(bool* unread = nullptr) {
  using Consents = std::vector<std::string>;
  if (unread) *unread = false;
  return read_file(app_home_path(kVoiceConsentFile), kSettingsMost)
      .match(
          [](std::string_view bytes) -> Consents {
            // The three known names take 26 bytes as compact JSON, so a file of 256 bytes or more
            // is not a list written here and counts as empty.
            if (bytes.size() >= 256) return {};
            auto value = json_parse(bytes);
            if (!value || !value->is_array()) return {};
            Consents out;
            for (const Json& v : *value) {
              // One entry that is not a string voids the whole list, not just itself.
              if (!v.is_string()) return {};
              out.push_back(v.get<std::string>());
            }
            return out;
          },
          []() -> Consents { return {}; },
          [&](std::string) -> Consents {
            if (unread) *unread = true;
            return {};
          });
}

}  // namespace

bool voice_consent_given(std::string_view provider) {
  // Tested before the file is read, so a name that stands in the file but is not known still gets
  // no consent.
  if (!known_voice_provider(provider)) return false;
  std::lock_guard lock(g_voice_consent_mu);
  const auto list = read_consents_locked();
  return std::find(list.begin(), list.end(), provider) != list.end();
}

Status set_voice_consent(std::string_view provider, bool allowed) {
  std::lock_guard lock(g_voice_consent_mu);
  bool unread = false;
  std::vector<std::string> list = read_consents_locked(&unread);
  // Granting would overwrite consents that could not be read. A withdrawal goes on, as it empties
  // the list whatever it held.
  if (unread && allowed) return fail("storage");
  if (!allowed) {
    // Withdrawing one provider withdraws them all, and the name is not checked. The counter rises
    // before the write, so it has moved even when the write fails.
    ++voice_cancel_generation();
    list.clear();
  } else {
    if (!known_voice_provider(provider)) return fail("unsupported_provider");
    // A repeated grant adds no second entry, but the file is still rewritten.
    if (std::find(list.begin(), list.end(), provider) == list.end()) list.emplace_back(provider);
  }
  // The error is not looked at here: if the folder is missing, the write below fails and gives
  // "storage".
  std::error_code ec;
  fs::create_directories(app_home_dir(), ec);
  WriteOptions options;
  options.temp_name = std::string(kVoiceConsentFile) + ".tmp";
  if (Status written = write_file_atomic(app_home_path(kVoiceConsentFile), json_write(Json(list)), options); !written)
    return fail("storage");
  return {};
}

std::atomic<uint64_t>& voice_cancel_generation() {
  // One counter for the process, created on first use. Being atomic, it can be raised without the
  // consent mutex, as voice_cancel does.
  static std::atomic<uint64_t> generation{0};
  return generation;
}

}  // namespace qs::assistant
