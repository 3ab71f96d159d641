#pragma once
// Pictures the owner's AI features make: one drawn from a description by
// Google's or OpenAI's image service, its kind told from its first bytes,
// and the owner's saving of a Base64 picture to a file of their choosing.
// Blocking: run them on the blocking pool.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::ai {

inline constexpr std::size_t kPictureSaveMax = 41'943'040;
inline constexpr std::size_t kPictureDescriptionChars = 1000;
inline constexpr std::string_view kDefaultGoogleImageModel = "gemini-3.1-flash-image";
inline constexpr std::string_view kDefaultOpenAiImageModel = "gpt-image-2.5-flare";
inline constexpr std::string_view kNoPictureKeyText =
    "그림을 만들 수 있는 키(Google 또는 OpenAI)가 없습니다. AI 화면의 「AI 키」에서 넣어 주세요.";

// "image/png", "image/jpeg" or "image/webp" from the first 16 Base64
// characters; nothing for fewer, undecodable or another kind.
std::optional<std::string> sniff_image_b64(std::string_view b64);

// The image model of a provider: the refreshed one when it is a sound id,
// else the default ("google" its own, every other id OpenAI's).
std::string image_model(std::string_view provider);

struct PictureData {
  std::string mime;
  std::string b64;
};
// The first inline picture of the candidates (inlineData or inline_data).
std::optional<PictureData> gemini_image_from_reply(const Json& reply);
// The first `data` element's b64_json.
std::optional<PictureData> openai_image_from_reply(const Json& reply);

struct DrawnPicture {
  std::string provider;
  std::string model;
  std::string mime;  // as the data itself tells
  std::string b64;
};
const RecordForm<DrawnPicture>& record_form(Tag<DrawnPicture>);
// Google, then OpenAI ("openai" first when `prefer` says so exactly); a
// provider without a key is skipped; the last failure is the one told.
Result<DrawnPicture> ai_image_task(std::string_view prompt, std::optional<std::string_view> prefer);

struct SavedPicture {
  std::string path;
};
const RecordForm<SavedPicture>& record_form(Tag<SavedPicture>);
// Writes the picture at `path`, adding the kind's extension unless the path
// ends in a picture extension already.
Result<SavedPicture> image_save(std::string_view path, std::string_view b64);

}  // namespace qs::ai
