/*
 * Turns picture data URLs into raw bytes and back, for PNG and JPEG only. The prefix names the
 * type on the way in, and the leading signature bytes must agree with it; on the way out the
 * signature alone picks the type.
 */
#include "base/image_data.h"

#include "base/base64_reading.h"
#include "base/text.h"

namespace qs {

namespace {

constexpr std::string_view kPng = "\x89PNG\r\n\x1a\n";
constexpr std::string_view kJpeg = "\xFF\xD8\xFF";
constexpr std::string_view kPngPrefix = "data:image/png;base64,";
constexpr std::string_view kJpegPrefix = "data:image/jpeg;base64,";

}  // namespace

Result<ImageData> image_data_url(std::string_view text, std::size_t max_bytes) {
  const bool png = text.starts_with(kPngPrefix);
  if (!png && !text.starts_with(kJpegPrefix)) return fail(std::string("PNG 나 JPG 그림만 넣을 수 있어요."));
  const std::string_view body = text.substr(png ? kPngPrefix.size() : kJpegPrefix.size());
  // Base64 spends 4 characters on 3 bytes, so a 3000-byte limit lets 4008 characters through; the
  // exact size is checked after decoding.
  if (max_bytes * 4 / 3 + 8 < body.size())
    return fail("그림이 너무 커요(" + std::to_string(max_bytes / 1024) + "KB 까지).");
  auto bytes = base64_decode(body, Base64Reading::lenient);
  if (!bytes) return fail(std::string("그림을 읽지 못했어요."));
  if (!bytes->starts_with(png ? kPng : kJpeg) || bytes->size() > max_bytes)
    return fail(std::string("그림 파일이 아니거나 너무 커요."));
  return ImageData{std::move(*bytes), png ? "image/png" : "image/jpeg"};
}

std::optional<std::string> image_bytes_data_url(std::string_view bytes) {
  const char* type = bytes.starts_with(kPng) ? "image/png" : bytes.starts_with(kJpeg) ? "image/jpeg" : nullptr;
  if (!type) return std::nullopt;
  return "data:" + std::string(type) + ";base64," + base64_encode(bytes);
}

}  // namespace qs
