#include "ipfs/daemon_client.h"

#include <atomic>
#include <random>

#include "base/record_describe.h"
#include "base/text.h"
#include "ipfs/status_phrase.h"
#include "node/node_process.h"
#include "records/text_helpers.h"

namespace qs::ipfs {

namespace {

constexpr std::chrono::milliseconds kNoLimit{0};  // libcurl reads 0 as none

bool client_success(long status) { return status >= 200 && status <= 299; }

HttpResponse client_post(std::string url, std::chrono::milliseconds limit, std::string body = {},
                         std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpRequest req;
  req.method = "POST";
  req.url = std::move(url);
  req.body = std::move(body);
  req.headers = std::move(headers);
  req.timeout = limit;
  req.idempotent = false;
  return http_send(req);
}

}  // namespace

MultipartForm::MultipartForm() {
  std::random_device rd;
  static constexpr char kHex[] = "0123456789abcdef";
  boundary_ = "qs-part-";
  for (int i = 0; i < 32; ++i) boundary_ += kHex[rd() % 16];
}

void MultipartForm::add_file(std::string_view field, std::string_view file_name, std::string_view bytes) {
  body_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + std::string(field) +
           "\"; filename=\"" + percent_encode(file_name) + "\"\r\n\r\n";
  body_.append(bytes);
  body_ += "\r\n";
}

std::string MultipartForm::content_type() const { return "multipart/form-data; boundary=" + boundary_; }

std::string MultipartForm::finish() && {
  body_ += "--" + boundary_ + "--\r\n";
  return std::move(body_);
}

std::string ipfs_api_url(std::string_view path) { return node::ipfs_api_root() + "/api/v0/" + std::string(path); }

Result<HttpResponse> ipfs_api_post(std::string_view path_and_query) {
  HttpResponse r = client_post(ipfs_api_url(path_and_query), kNoLimit);
  // An answer whose body broke off still counts as an answer.
  if (r.status == 0) return fail("IPFS daemon is not reachable: " + r.error);
  return r;
}

Status ipfs_unpin(std::string_view cid) {
  auto r = ipfs_api_post("pin/rm?arg=" + percent_encode(cid));
  if (!r) return std::move(r).take_error();
  if (client_success(r->status)) return {};
  return fail("Could not unpin " + std::string(cid) + ": " + (r->ok() ? r->body : std::string()));
}

Status ipfs_pin(std::string_view cid) {
  HttpResponse r = client_post(ipfs_api_url("pin/add?arg=" + percent_encode(cid)), std::chrono::seconds(300));
  if (r.status == 0) return fail("Pinning failed: " + r.error);
  if (client_success(r.status)) return {};
  return fail("IPFS refused to pin " + std::string(cid) + ": " + (r.ok() ? r.body : std::string()));
}

bool ipfs_block_alive(std::string_view cid, std::chrono::milliseconds limit) {
  const HttpResponse r = client_post(ipfs_api_url("block/stat?arg=" + percent_encode(cid)), limit);
  return r.status != 0 && client_success(r.status);
}

Result<std::vector<std::string>> ipfs_pinned_cids() {
  auto r = ipfs_api_post("pin/ls?type=recursive");
  if (!r) return std::move(r).take_error();
  auto reply = json_parse(r->body);
  if (!reply) return fail("Could not read the pin list: " + reply.message());
  std::vector<std::string> out;
  if (reply->is_object() && reply->contains("Keys") && (*reply)["Keys"].is_object())
    for (auto it = (*reply)["Keys"].begin(); it != (*reply)["Keys"].end(); ++it) out.push_back(it.key());
  return out;
}

BOOST_DESCRIBE_STRUCT(IpfsDown, (), (running))
const RecordForm<IpfsDown>& record_form(Tag<IpfsDown>) {
  static const RecordForm<IpfsDown> form = described_form<IpfsDown>("IpfsDown");
  return form;
}

BOOST_DESCRIBE_STRUCT(IpfsUp, (), (running, peers, id, version))
const RecordForm<IpfsUp>& record_form(Tag<IpfsUp>) {
  static const RecordForm<IpfsUp> form = described_form<IpfsUp>("IpfsUp");
  return form;
}

BOOST_DESCRIBE_STRUCT(AddedFile, (), (cid, name, size))
const RecordForm<AddedFile>& record_form(Tag<AddedFile>) {
  static const RecordForm<AddedFile> form = described_form<AddedFile>("AddedFile");
  return form;
}

Result<IpfsNodeStatus> ipfs_node_status() {
  auto id = ipfs_api_post("id");
  if (!id) return IpfsNodeStatus{IpfsDown{}};
  auto ident = json_parse(id->body);
  if (!ident) return fail("IPFS returned something unexpected: " + ident.message());
  std::optional<std::uint64_t> peers;
  if (auto sw = ipfs_api_post("swarm/peers")) {
    auto swarm = json_parse(sw->body);
    if (swarm && swarm->is_object() && swarm->contains("Peers") && (*swarm)["Peers"].is_array())
      peers = (*swarm)["Peers"].size();
  }
  auto text_member = [&ident](const char* key) -> std::string {
    if (ident->is_object() && ident->contains(key) && (*ident)[key].is_string()) return (*ident)[key];
    return "";
  };
  return IpfsNodeStatus{IpfsUp{true, peers, text_member("ID"), text_member("AgentVersion")}};
}

Result<std::string> ipfs_post_json(std::string_view query, MultipartForm form, std::chrono::milliseconds limit) {
  const std::string type = form.content_type();
  HttpRequest req;
  req.method = "POST";
  req.url = ipfs_api_url("add?" + std::string(query));
  req.headers = {{"Content-Type", type}};
  req.body = std::move(form).finish();
  req.timeout = limit;
  req.idempotent = false;
  HttpResponse r = http_send(req);
  if (r.failure == HttpFailure::ConnectFailed || r.failure == HttpFailure::TimedOutBeforeSend ||
      r.failure == HttpFailure::BadRequest || (r.failure == HttpFailure::FailedAfterSend && r.status == 0))
    return fail("IPFS 파일창고에 올리지 못했습니다: " + r.error);
  if (!client_success(r.status)) return fail("IPFS 파일창고가 거부했습니다: " + http_status_text(r.status));
  if (!r.ok()) return fail("IPFS 파일창고 응답을 읽지 못했습니다: " + r.error);
  return std::move(r.body);
}

namespace {
std::atomic<std::int64_t> g_hash_only_limit_ms{120'000};
}  // namespace

void set_hash_only_limit_for_tests(std::chrono::milliseconds limit) { g_hash_only_limit_ms = limit.count(); }

Result<std::string> ipfs_hash_only(std::string_view name, std::string_view bytes) {
  MultipartForm form;
  form.add_file("file", name, bytes);
  return ipfs_post_json("only-hash=true&pin=false&cid-version=0&quieter=true", std::move(form),
                        std::chrono::milliseconds(g_hash_only_limit_ms.load()));
}

Result<AddedFile> ipfs_add_pinned(std::string_view name, std::string_view bytes) {
  MultipartForm form;
  form.add_file("file", name, bytes);
  auto reply = ipfs_post_json("pin=true&cid-version=0", std::move(form));
  if (!reply) return std::move(reply).take_error();
  auto lines = parse_ipfs_add_lines(*reply);
  if (lines.empty()) return fail(std::string(kNoHashText));
  return AddedFile{lines.back().hash, std::string(name), static_cast<std::uint64_t>(bytes.size())};
}

Json link_record_json(const std::vector<Json>& links) {
  Json out = Json::array();
  for (const Json& link : links) {
    const bool obj = link.is_object();
    auto text = [&](const char* key) -> std::string {
      return obj && link.contains(key) && link[key].is_string() ? link[key].get<std::string>() : "";
    };
    Json rec = Json::object();
    rec["name"] = text("Name");
    rec["hash"] = text("Hash");
    rec["size"] = obj && link.contains("Size") && link["Size"].is_number_unsigned() ? link["Size"].get<std::uint64_t>()
                                                                                      : std::uint64_t{0};
    rec["is_dir"] = obj && link.contains("Type") && link["Type"].is_number_integer() && link["Type"].get<std::int64_t>() == 1;
    out.push_back(std::move(rec));
  }
  return out;
}

std::vector<std::string> raw_gateway_urls(const std::vector<std::string>& bases, std::string_view cid) {
  std::vector<std::string> out;
  for (std::string base : bases) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    out.push_back(base + "/ipfs/" + std::string(cid) + "?format=raw");
  }
  return out;
}

}  // namespace qs::ipfs
