#pragma once
// The client of the local IPFS daemon's HTTP API. Every call builds its own
// request (nothing is kept between calls), none retries, and a status of
// 200 to 299 is a success. The API root is node::ipfs_api_root().
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "net/http_client.h"

namespace qs::ipfs {

// A multipart/form-data body: each part a field name, a file name and
// bytes, with no content type of its own. The daemon percent-decodes file
// names, so they are written percent-encoded and come back unchanged.
class MultipartForm {
 public:
  MultipartForm();
  void add_file(std::string_view field, std::string_view file_name, std::string_view bytes);
  std::string content_type() const;
  std::string finish() &&;

 private:
  std::string boundary_;
  std::string body_;
};

// The API address of a call path with its query ("pin/ls?type=recursive").
std::string ipfs_api_url(std::string_view path);

// POST with an empty body and no time limit; any status comes back, also
// with a body that broke off (not ok()). "IPFS daemon is not reachable: "
// when no answer came.
Result<HttpResponse> ipfs_api_post(std::string_view path_and_query);

// Each value percent-encoded as a query value.
Status ipfs_unpin(std::string_view cid);
Status ipfs_pin(std::string_view cid);
// Whether the daemon can deliver the block (block/stat answered 2xx within
// `limit`, the whole request); the body is not read.
bool ipfs_block_alive(std::string_view cid, std::chrono::milliseconds limit);
Result<std::vector<std::string>> ipfs_pinned_cids();
// The daemon's state: {running:false} alone when it is down.
struct IpfsDown {
  bool running = false;
};
struct IpfsUp {
  bool running = true;
  std::optional<std::uint64_t> peers;  // null when the swarm could not be read
  std::string id;
  std::string version;
};
using IpfsNodeStatus = std::variant<IpfsDown, IpfsUp>;
const RecordForm<IpfsDown>& record_form(Tag<IpfsDown>);
const RecordForm<IpfsUp>& record_form(Tag<IpfsUp>);
Result<IpfsNodeStatus> ipfs_node_status();

// POSTs the form to add?<query> (uploads: 600 s); the reply body as text.
Result<std::string> ipfs_post_json(std::string_view query, MultipartForm form,
                                   std::chrono::milliseconds limit = std::chrono::seconds(600));
// The add answer for a file whose address is only computed, nothing stored
// (120 s: the owner waits on it).
Result<std::string> ipfs_hash_only(std::string_view name, std::string_view bytes);
void set_hash_only_limit_for_tests(std::chrono::milliseconds limit);
// One file added pinned, with its version-0 CID.
struct AddedFile {
  std::string cid;
  std::string name;
  std::uint64_t size = 0;
};
const RecordForm<AddedFile>& record_form(Tag<AddedFile>);
Result<AddedFile> ipfs_add_pinned(std::string_view name, std::string_view bytes);

// The program's form of the entries of an `ls` reply's `Links`:
// {name, hash, size, is_dir} each.
Json link_record_json(const std::vector<Json>& links);

// Raw-block addresses of one CID, one per gateway base, trailing "/" dropped.
std::vector<std::string> raw_gateway_urls(const std::vector<std::string>& bases, std::string_view cid);

// Texts of the add path that callers and tests compare.
inline constexpr std::string_view kNoHashText = "IPFS 파일창고가 해시를 돌려주지 않았습니다";

}  // namespace qs::ipfs
