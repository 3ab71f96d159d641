/*
 * Turns a text description into a picture through one of two image services, and writes a base64
 * picture to disk. ai_image_task tries the providers in turn; for each one with a key, draw_with
 * builds the request, sends it and hands the parsed reply to that provider's reader. The readers
 * only find the base64 text. What kind of picture it is gets decided by sniff_image_b64 from the
 * leading bytes, and image_save applies the same test before it writes.
 */
#include "ai/pictures.h"

#include <array>
#include <filesystem>

#include "ai/ai_keys.h"
#include "ai/ai_services.h"
#include "ai/models.h"
#include "ai/redaction.h"
#include "base/base64_reading.h"
#include "base/files.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "base/text.h"

namespace qs::ai {

namespace {

// Applies to one provider's request, so a run that falls through to the second provider can wait
// for two of these, 300 seconds in all.
constexpr std::chrono::milliseconds kPictureRequestLimit{150'000};

// A missing member and one of another type both give nullopt, so odd replies never reach the
// string conversion.
std::optional<std::string> text_member(const Json& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The webp fallback is exact for image_save, which passes only what sniff_image_b64 returned: png,
// jpeg or webp.
std::string_view extension_of(std::string_view mime) {
  if (mime == "image/png") return "png";
  if (mime == "image/jpeg") return "jpg";
  return "webp";
}

// One provider's attempt: the picture, or the failure text that replaces
// the run's last one.
Result<DrawnPicture> draw_with(HttpRequest request, std::string_view provider, const std::string& key,
                               std::string_view prompt) {
  const std::string id(provider);
  const std::string model = image_model(provider);
  Json body = Json::object();
  request.method = "POST";
  request.timeout = kPictureRequestLimit;
  request.idempotent = false;
  request.headers.emplace_back("Content-Type", "application/json");
  if (provider == "google") {
    body["contents"] = Json::array({Json{{"parts", Json::array({Json{{"text", std::string(prompt)}}})}}});
    body["generationConfig"] = Json{{"responseModalities", Json::array({"TEXT", "IMAGE"})}};
    // Here the model name is part of the URL path, while the other branch sends it in the body.
    request.url = ai_service_settings().gemini_base + "/v1beta/models/" + model + ":generateContent";
    request.headers.emplace_back("x-goog-api-key", key);
  } else {
    body["model"] = model;
    body["prompt"] = std::string(prompt);
    body["size"] = "1024x1024";
    body["n"] = 1;
    request.url = openai_compatible_base("openai") + "/images/generations";
    request.headers.emplace_back("Authorization", "Bearer " + key);
  }
  request.body = json_write(body);
  const HttpResponse response = http_send(request);
  // Status 0 means no HTTP answer arrived at all. Text that comes from outside goes through
  // redact_api_key, because it may repeat the key and ends up in the message returned to the
  // caller.
  if (!response.ok() && response.status == 0)
    return fail(redact_api_key(id + ": 연결하지 못했습니다: " + response.error, key));
  if (!response.ok()) return fail(redact_api_key(id + ": 응답을 읽지 못했습니다: " + response.error, key));
  auto parsed = json_parse(response.body);
  if (!parsed) return fail(redact_api_key(id + ": 응답을 읽지 못했습니다: " + parsed.message(), key));
  // Reached only after a successful status, so this catches an error object delivered in an
  // otherwise good reply.
  if (parsed->is_object() && parsed->contains("error")) {
    const Json& error = (*parsed)["error"];
    const std::optional<std::string> message = error.is_object() ? text_member(error, "message") : std::nullopt;
    return fail(redact_api_key(id + ": " + message.value_or("알 수 없는 오류"), key));
  }
  auto picture = provider == "google" ? gemini_image_from_reply(*parsed) : openai_image_from_reply(*parsed);
  if (!picture) return fail(id + ": 그림이 오지 않았습니다(요청이 거절됐을 수 있어요).");
  // The type the reply claimed is dropped here in favour of the one read from the bytes.
  auto mime = sniff_image_b64(picture->b64);
  if (!mime) return fail(id + ": 받은 것이 그림 파일이 아니어서 버렸습니다.");
  return DrawnPicture{id, model, std::move(*mime), std::move(picture->b64)};
}

}  // namespace

std::optional<std::string> sniff_image_b64(std::string_view b64) {
  // Sixteen base64 characters decode to 12 bytes, just enough for the longest signature: "RIFF",
  // four size bytes, then "WEBP" at offset 8. Padding within them leaves fewer bytes, hence the
  // size check on the webp line.
  if (b64.size() < 16) return std::nullopt;
  auto head = base64_decode(b64.substr(0, 16));
  if (!head) return std::nullopt;
  const std::string& bytes = *head;
  if (bytes.starts_with("\x89PNG")) return "image/png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
  return std::nullopt;
}

std::string image_model(std::string_view provider) {
  // Looks up a name such as "google_image"; a stored model that is absent or fails the id check
  // gives way to the built-in default.
  if (auto refreshed = read_auto_model(std::string(provider) + "_image"); refreshed && is_valid_model_id(*refreshed))
    return *refreshed;
  return std::string(provider == "google" ? kDefaultGoogleImageModel : kDefaultOpenAiImageModel);
}

// Returns the first part that carries inline data as a string. Text parts are skipped, since the
// request asks for both text and image. A candidate whose parts hold no picture passes the search
// to the next one, but a malformed candidate ends it.
std::optional<PictureData> gemini_image_from_reply(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto candidates = reply.find("candidates");
  if (candidates == reply.end() || !candidates->is_array()) return std::nullopt;
  for (const Json& candidate : *candidates) {
    if (!candidate.is_object()) return std::nullopt;
    auto content = candidate.find("content");
    if (content == candidate.end()) return std::nullopt;
    if (!content->is_object()) return std::nullopt;
    auto parts = content->find("parts");
    if (parts == content->end() || !parts->is_array()) return std::nullopt;
    for (const Json& part : *parts) {
      if (!part.is_object()) continue;
      auto inline_data = part.find("inlineData");
      // Both spellings of the member are accepted, as with the mime type below.
      if (inline_data == part.end()) inline_data = part.find("inline_data");
      if (inline_data == part.end() || !inline_data->is_object()) continue;
      auto data = text_member(*inline_data, "data");
      if (!data) continue;
      auto mime = inline_data->contains("mimeType") ? text_member(*inline_data, "mimeType")
                                                    : text_member(*inline_data, "mime_type");
      return PictureData{mime.value_or("image/png"), std::move(*data)};
    }
  }
  return std::nullopt;
}

std::optional<PictureData> openai_image_from_reply(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto data = reply.find("data");
  if (data == reply.end() || !data->is_array() || data->empty() || !(*data)[0].is_object()) return std::nullopt;
  auto b64 = text_member((*data)[0], "b64_json");
  if (!b64) return std::nullopt;
  return PictureData{"image/png", std::move(*b64)};
}

// A field added to the struct must be listed here too, or described_form will not see it.
BOOST_DESCRIBE_STRUCT(DrawnPicture, (), (provider, model, mime, b64))
const RecordForm<DrawnPicture>& record_form(Tag<DrawnPicture>) {
  static const RecordForm<DrawnPicture> form = described_form<DrawnPicture>("DrawnPicture");
  return form;
}

Result<DrawnPicture> ai_image_task(std::string_view prompt, std::optional<std::string_view> prefer) {
  const std::string_view trimmed = trim_unicode_ws(prompt);
  if (trimmed.empty()) return fail(std::string("어떤 그림인지 적어 주세요."));
  // Counted in characters after trimming, not bytes: a Hangul syllable is three bytes but counts
  // once. The message spells the limit out, so it must change along with the constant.
  if (utf8_length(trimmed) > kPictureDescriptionChars)
    return fail(std::string("설명이 너무 깁니다. 1000자 안으로 줄여 주세요."));
  auto client = ai_http_client();
  if (!client) return std::move(client).take_error();
  // Survives to the end only if neither provider has a key. If google fails and openai has no key,
  // google's failure is what the caller sees.
  std::string last_failure(kNoPictureKeyText);
  std::array<std::string_view, 2> order = {"google", "openai"};
  // A preference only changes the order; the other provider is still tried after a failure. Any
  // value but "openai" leaves google first.
  if (prefer == std::optional<std::string_view>("openai")) std::swap(order[0], order[1]);
  for (std::string_view provider : order) {
    auto key = load_provider_key(provider);
    if (!key || key->empty()) continue;
    // The request is passed by value, so the key header added for one provider is not carried over
    // to the next.
    auto drawn = draw_with(*client, provider, *key, trimmed);
    if (drawn) return drawn;
    last_failure = drawn.message();
  }
  return fail(std::move(last_failure));
}

BOOST_DESCRIBE_STRUCT(SavedPicture, (), (path))
const RecordForm<SavedPicture>& record_form(Tag<SavedPicture>) {
  static const RecordForm<SavedPicture> form = described_form<SavedPicture>("SavedPicture");
  return form;
}

Result<SavedPicture> image_save(std::string_view path, std::string_view b64) {
  auto mime = sniff_image_b64(b64);
  if (!mime) return fail(std::string("그림 파일이 아니어서 저장하지 않았습니다."));
  auto bytes = base64_decode(b64, Base64Reading::lenient);
  if (!bytes) return fail(std::string("그림을 읽지 못했습니다."));
  if (bytes->size() > kPictureSaveMax) return fail(std::string("그림이 너무 큽니다."));
  std::string target(trim_unicode_ws(path));
  // Lowercased for comparison only: "cat.PNG" keeps its name, "cat" holding a PNG becomes
  // "cat.png", and "cat.gif" becomes "cat.gif.png".
  const std::string extension = to_lower_ascii(fs::path(target).extension().string());
  if (extension != ".png" && extension != ".jpg" && extension != ".jpeg" && extension != ".webp")
    target += "." + std::string(extension_of(*mime));
  if (auto written = write_file_atomic(fs::path(target), *bytes); !written)
    return fail("저장하지 못했습니다: " + written.message());
  // The path actually written, which may be longer than the one asked for.
  return SavedPicture{target};
}

}  // namespace qs::ai
