#include "ipfs/content_kind.h"

#include <chrono>

#include "base/record_describe.h"
#include "base/text.h"
#include "ipfs/daemon_client.h"
#include "ipfs/ipfs_gateway.h"

namespace qs::ipfs {

namespace {

constexpr std::chrono::seconds kProbeLimit{25};
constexpr std::uint64_t kJsonFetchBelow = 2'000'000;

bool kind_visible_ascii(std::string_view s) {
  for (unsigned char c : s)
    if ((c < 0x20 || c > 0x7E) && c != '\t') return false;
  return true;
}

Json kind_entries(std::string_view path) {
  HttpRequest req;
  req.method = "POST";
  req.url = ipfs_api_url("ls?arg=" + percent_encode(path));
  req.timeout = kProbeLimit;
  req.idempotent = false;
  HttpResponse r = http_send(req);
  if (!r.ok()) return Json::array();
  auto listing = json_parse(r.body);
  if (!listing || !listing->is_object() || !listing->contains("Objects")) return Json::array();
  const Json& objects = (*listing)["Objects"];
  if (!objects.is_array() || objects.empty() || !objects[0].is_object() || !objects[0].contains("Links") ||
      !objects[0]["Links"].is_array())
    return Json::array();
  return link_record_json(objects[0]["Links"].get<std::vector<Json>>());
}

Json kind_json_document(const std::string& url) {
  HttpResponse r = gateway_send({.method = "GET", .url = url, .timeout = kProbeLimit, .max_body = kJsonFetchBelow});
  if (!r.ok()) return nullptr;
  auto doc = json_parse(r.body);
  return doc ? std::move(*doc) : Json(nullptr);
}

}  // namespace

std::string content_mime(const std::optional<std::string>& content_type) {
  if (!content_type || !kind_visible_ascii(*content_type)) return "application/octet-stream";
  return content_type->substr(0, content_type->find(';'));
}

std::optional<std::uint64_t> content_length_value(const std::optional<std::string>& content_length) {
  if (!content_length || !kind_visible_ascii(*content_length)) return std::nullopt;
  std::string_view digits = *content_length;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

Result<ContentKind> describe_ipfs_content(std::string_view path) {
  const std::string url = ipfs_gateway_url(path);
  HttpResponse head = gateway_send({.method = "HEAD", .url = url, .timeout = kProbeLimit});
  if (!head.ok()) return fail("Could not reach the local gateway: " + head.error);
  if (head.status < 200 || head.status > 299) return ContentKind(ContentAbsent{});
  ContentFound out;
  out.mime = content_mime(head.header("content-type"));
  out.size = content_length_value(head.header("content-length"));
  out.entries = out.mime == "text/html" ? kind_entries(path) : Json::array();
  if (out.mime == "application/json" && out.size && *out.size < kJsonFetchBelow) out.metadata = kind_json_document(url);
  out.is_image = out.mime.starts_with("image/");
  out.is_video = out.mime.starts_with("video/");
  out.is_audio = out.mime.starts_with("audio/");
  out.is_pdf = out.mime == "application/pdf";
  out.is_dir = !out.entries.empty();
  out.url = url;
  return ContentKind(std::move(out));
}

BOOST_DESCRIBE_STRUCT(ContentAbsent, (), (available))
const RecordForm<ContentAbsent>& record_form(Tag<ContentAbsent>) {
  static const RecordForm<ContentAbsent> form = described_form<ContentAbsent>("ContentAbsent");
  return form;
}

BOOST_DESCRIBE_STRUCT(ContentFound, (),
                      (available, mime, size, is_image, is_video, is_audio, is_pdf, is_dir, entries, metadata, url))
const RecordForm<ContentFound>& record_form(Tag<ContentFound>) {
  static const RecordForm<ContentFound> form = described_form<ContentFound>("ContentFound");
  return form;
}

Result<ContentKind> content_kind(std::string_view cid) {
  if (!ipfs_cid_ok(cid)) return ContentKind(ContentAbsent{});
  return describe_ipfs_content(cid);
}

}  // namespace qs::ipfs
