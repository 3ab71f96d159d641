#include "ipfs/content_kind.h"

#include <chrono>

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

Result<Json> describe_ipfs_content(std::string_view path) {
  const std::string url = ipfs_gateway_url(path);
  HttpResponse head = gateway_send({.method = "HEAD", .url = url, .timeout = kProbeLimit});
  if (!head.ok()) return fail("Could not reach the local gateway: " + head.error);
  Json out = Json::object();
  if (head.status < 200 || head.status > 299) {
    out["available"] = false;
    return out;
  }
  const std::string mime = content_mime(head.header("content-type"));
  const auto size = content_length_value(head.header("content-length"));
  Json entries = mime == "text/html" ? kind_entries(path) : Json::array();
  Json metadata = nullptr;
  if (mime == "application/json" && size && *size < kJsonFetchBelow) metadata = kind_json_document(url);
  out["available"] = true;
  out["mime"] = mime;
  out["size"] = size ? Json(*size) : Json(nullptr);
  out["is_image"] = mime.starts_with("image/");
  out["is_video"] = mime.starts_with("video/");
  out["is_audio"] = mime.starts_with("audio/");
  out["is_pdf"] = mime == "application/pdf";
  out["is_dir"] = !entries.empty();
  out["entries"] = std::move(entries);
  out["metadata"] = std::move(metadata);
  out["url"] = url;
  return out;
}

const RecordForm<ContentAbsent>& record_form(Tag<ContentAbsent>) {
  static const RecordForm<ContentAbsent> form{"ContentAbsent", {{"available", &ContentAbsent::available}}};
  return form;
}

const RecordForm<ContentFound>& record_form(Tag<ContentFound>) {
  static const RecordForm<ContentFound> form{"ContentFound",
                                             {{"available", &ContentFound::available},
                                              {"mime", &ContentFound::mime},
                                              {"size", &ContentFound::size},
                                              {"is_image", &ContentFound::is_image},
                                              {"is_video", &ContentFound::is_video},
                                              {"is_audio", &ContentFound::is_audio},
                                              {"is_pdf", &ContentFound::is_pdf},
                                              {"is_dir", &ContentFound::is_dir},
                                              {"entries", &ContentFound::entries},
                                              {"metadata", &ContentFound::metadata},
                                              {"url", &ContentFound::url}}};
  return form;
}

Result<Json> content_kind(std::string_view cid) {
  if (!ipfs_cid_ok(cid)) {
    Json out = Json::object();
    out["available"] = false;
    return out;
  }
  return describe_ipfs_content(cid);
}

}  // namespace qs::ipfs
