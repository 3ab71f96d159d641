/*
 * Settles which model id goes to a provider and ranks the ids a provider lists. To rank,
 * parse_model_version splits an id into major, minor and a remainder; the pickers accept only the
 * remainders they know and keep the highest version. The refresh in model_lists.cpp stores what
 * the pickers return and provider_model reads it back under the provider's id, so the member names
 * have to agree on both sides.
 */
#include "ai/models.h"

#include "ai/ai_keys.h"
#include "ai/provider_defaults.h"
#include "ai/provider_texts.h"
#include "ai/settings_files.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "home/paths.h"

namespace qs::ai {

namespace {

fs::path models_path() { return app_home_dir() / "models.json"; }

bool digit(char c) { return c >= '0' && c <= '9'; }

// The run of 1 to 7 ASCII digits at `text`'s start: its value and length.
std::optional<std::pair<std::uint32_t, size_t>> digit_run(std::string_view text) {
  // The cap of 7 digits keeps the value at 9,999,999 or less, well inside 32 bits. It also keeps a
  // date from passing as a version: "20250514" has eight digits and gives nothing, not its first
  // seven.
  size_t n = 0;
  while (n < text.size() && digit(text[n])) ++n;
  if (n == 0 || n > 7) return std::nullopt;
  std::uint32_t value = 0;
  for (size_t i = 0; i < n; ++i) value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
  return std::pair{value, n};
}

// Takes a dash and eight digits, as in "-20250514". Only the shape counts, not whether such a day
// exists.
bool date_rest(std::string_view rest) {
  if (rest.size() != 9 || rest[0] != '-') return false;
  for (char c : rest.substr(1))
    if (!digit(c)) return false;
  return true;
}

std::string without_models_prefix(std::string_view id) {
  if (id.size() > 6 && id.starts_with("models/")) id.remove_prefix(7);
  return std::string(id);
}

}  // namespace

std::string default_model_for(std::string_view provider) {
  if (provider == "anthropic") return "claude-sonnet-5";
  if (provider == "google") return "gemini-3.8-flash";
  if (auto d = provider_defaults(provider)) return std::string(d->model);
  return "";
}

bool is_valid_model_id(std::string_view model) {
  if (model.empty() || model.size() > 80 || model.find("..") != std::string_view::npos) return false;
  for (char c : model) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || digit(c) || c == '-' || c == '.' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> read_auto_model(std::string_view member) {
  const auto object = read_json_object(app_home_dir() / "models-auto.json");
  if (!object) return std::nullopt;
  auto it = object->find(std::string(member));
  if (it == object->end() || !it->is_string()) return std::nullopt;
  std::string text(trim_unicode_ws(it->get_ref<const std::string&>()));
  if (text.empty()) return std::nullopt;
  return text;
}

// The sources are tried in order, but the id is checked once, at the end: a choice of the owner
// that breaks the id rule leads straight to the built-in default, without a look at the refreshed
// model.
std::string provider_model(std::string_view provider) {
  std::optional<std::string> candidate;
  if (const auto chosen = read_json_object(models_path())) {
    auto it = chosen->find(std::string(provider));
    if (it != chosen->end() && it->is_string() && !trim_unicode_ws(it->get_ref<const std::string&>()).empty())
      candidate = it->get<std::string>();
  }
  if (!candidate) candidate = read_auto_model(provider);
  if (candidate && is_valid_model_id(*candidate)) return *candidate;
  return default_model_for(provider);
}

// Only the provider's name is checked here. The model's form is checked on reading, by
// provider_model.
Status save_model(std::string_view provider, std::string_view model) {
  if (!is_provider_name(provider)) return fail(std::string(kUnknownProviderText));
  const std::string_view trimmed = trim_unicode_ws(model);
  return update_json_object(models_path(), [&](Json& object) {
    // The member is removed rather than stored blank, so the next read falls through to the
    // refreshed model.
    if (trimmed.empty()) {
      object.erase(std::string(provider));
    } else {
      object[std::string(provider)] = std::string(trimmed);
    }
  });
}

// The JSON name is "default", a reserved word in C++, hence the field's longer name.
const RecordForm<ModelSetting>& record_form(Tag<ModelSetting>) {
  static const RecordForm<ModelSetting> form{
      "ModelSetting", {{"model", &ModelSetting::model}, {"default", &ModelSetting::default_model}}};
  return form;
}

Members<ModelSetting> model_settings() {
  Members<ModelSetting> out;
  for (std::string_view id : kBuiltInProviders)
    out.set(std::string(id), ModelSetting{provider_model(id), default_model_for(id)});
  return out;
}

// Splits "gemini-3.8-flash" with the prefix "gemini-" into major 3, minor 8 and rest "-flash".
// Without a number right after the prefix there is no version, so "gpt-image-1" gives nothing for
// "gpt-". A missing minor counts as 0.
std::optional<ModelVersion> parse_model_version(std::string_view model, std::string_view prefix) {
  if (model.size() > 6 && model.starts_with("models/")) model.remove_prefix(7);
  if (!model.starts_with(prefix)) return std::nullopt;
  std::string_view rest = model.substr(prefix.size());
  const auto major = digit_run(rest);
  if (!major) return std::nullopt;
  ModelVersion out;
  out.major = major->first;
  rest.remove_prefix(major->second);
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '.')) {
    const auto minor = digit_run(rest.substr(1));
    // After a dash a minor has at most two digits, since longer runs there are dates or build
    // numbers: "claude-sonnet-4-5" is 4.5, while "gpt-4-0613" stays 4.0 with "-0613" in the rest.
    // After a dot the length is free.
    if (minor && (rest[0] == '.' || minor->second <= 2)) {
      out.minor = minor->first;
      rest.remove_prefix(1 + minor->second);
    }
  }
  out.rest = std::string(rest);
  return out;
}

std::optional<std::string> pick_chat_model(std::string_view provider, const std::vector<std::string>& ids) {
  std::string_view prefix;
  if (provider == "anthropic") prefix = "claude-sonnet-";
  else if (provider == "openai") prefix = "gpt-";
  else if (provider == "google") prefix = "gemini-";
  else if (provider == "xai") prefix = "grok-";
  else return std::nullopt;
  // The remainder sorts out the variants: "gpt-4o" leaves "o" and "gemini-3.8-flash-lite" leaves
  // "-flash-lite", so neither is taken. Anthropic's ids may also end in a date.
  auto accepted = [&](const std::string& rest) {
    if (provider == "anthropic") return rest.empty() || date_rest(rest);
    if (provider == "google") return rest == "-flash";
    return rest.empty();
  };
  std::optional<std::pair<ModelVersion, std::string>> best;
  for (const auto& id : ids) {
    auto v = parse_model_version(id, prefix);
    if (!v || !accepted(v->rest)) continue;
    if (!best) {
      best = {*v, id};
      continue;
    }
    const ModelVersion& b = best->first;
    // Numbers are compared as numbers, so 3.10 beats 3.9. At the same version an id without a date
    // replaces a dated one: "claude-sonnet-4-5" wins over "claude-sonnet-4-5-20250929" in
    // whichever order they come. On a full tie the first listed stays.
    const bool newer = v->major > b.major || (v->major == b.major && v->minor > b.minor) ||
                       (v->major == b.major && v->minor == b.minor && !b.rest.empty() && v->rest.empty());
    if (newer) best = {*v, id};
  }
  if (!best) return std::nullopt;
  return without_models_prefix(best->second);
}

std::optional<std::string> pick_image_model(std::string_view provider, const std::vector<std::string>& ids) {
  std::string_view prefix;
  std::vector<std::string_view> rests;
  if (provider == "google") {
    prefix = "gemini-";
    rests = {"-flash-image"};
  } else if (provider == "openai") {
    prefix = "gpt-image-";
    // The order is the preference within one version, best first; the empty text is the plain
    // model.
    rests = {"-flare", "-mini", ""};
  } else {
    return std::nullopt;
  }
  // The place in `rests` is the rank, lower being better; a remainder not listed drops the id.
  auto rank = [&](const std::string& rest) -> std::optional<size_t> {
    for (size_t i = 0; i < rests.size(); ++i)
      if (rests[i] == rest) return i;
    return std::nullopt;
  };
  std::optional<std::tuple<ModelVersion, size_t, std::string>> best;
  for (const auto& id : ids) {
    auto v = parse_model_version(id, prefix);
    if (!v) continue;
    const auto r = rank(v->rest);
    if (!r) continue;
    if (best) {
      const auto& [b, br, bid] = *best;
      // The version decides before the variant: "gpt-image-2" beats "gpt-image-1-mini" although
      // the plain form ranks last.
      const bool better = v->major > b.major || (v->major == b.major && v->minor > b.minor) ||
                          (v->major == b.major && v->minor == b.minor && *r < br);
      if (!better) continue;
    }
    best = {*v, *r, id};
  }
  if (!best) return std::nullopt;
  return without_models_prefix(std::get<2>(*best));
}

}  // namespace qs::ai
