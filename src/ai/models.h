#pragma once
// Which model each provider is asked for: the owner's choice in
// "models.json", else the newest model the list refresh found
// ("models-auto.json"), else the built-in default. Files are read on every
// call; nothing is cached.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "base/result.h"

namespace qs::ai {

// The six built-in providers, in the order the model settings list them.
inline constexpr std::string_view kBuiltInProviders[] = {"anthropic", "openai", "google", "groq", "xai", "meta"};

// The provider's default model; "" for "custom" and unknown ids.
std::string default_model_for(std::string_view provider);
// 1 to 80 bytes of ASCII letters, digits, "-", ".", "/", ":", "_", no "..".
bool is_valid_model_id(std::string_view model);
// The member of "models-auto.json" (a provider id, or one with "_image"),
// trimmed; nothing when missing, empty or not a text. Not checked.
std::optional<std::string> read_auto_model(std::string_view member);
// The model to send to a built-in provider. Never fails.
std::string provider_model(std::string_view provider);

// Stores the owner's choice (a blank model clears it).
Status save_model(std::string_view provider, std::string_view model);

struct ModelSetting {
  std::string model;
  std::string default_model;
};
const RecordForm<ModelSetting>& record_form(Tag<ModelSetting>);
// {provider: {model, default}} for the six built-in providers.
Members<ModelSetting> model_settings();

struct ModelVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::string rest;
};
std::optional<ModelVersion> parse_model_version(std::string_view model, std::string_view prefix);
// The newest chat or image model of a provider's list ("models/" dropped).
std::optional<std::string> pick_chat_model(std::string_view provider, const std::vector<std::string>& ids);
std::optional<std::string> pick_image_model(std::string_view provider, const std::vector<std::string>& ids);

}  // namespace qs::ai
