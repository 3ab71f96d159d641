/*
 * Talks to the local IPFS daemon over its HTTP API and turns each answer into a record, an error
 * or a plain yes or no. repo_size goes through the shared ipfs_api_post helper, while the other
 * two calls build their own requests and set their own time limits. The calls share no state here,
 * so they need no particular order.
 */
#include "ipfs/storage.h"

#include <chrono>
#include <cmath>

#include "base/record_describe.h"
#include "base/text.h"
#include "ipfs/daemon_client.h"
#include "ipfs/status_phrase.h"

namespace qs::ipfs {

namespace {

std::uint64_t storage_whole_member(const Json& reply, const char* key) {
  // A missing, negative or fractional count reads as 0, so a caller can't tell it from a real
  // zero.
  if (reply.is_object() && reply.contains(key) && reply[key].is_number_unsigned()) return reply[key].get<std::uint64_t>();
  return 0;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(RepoSize, (), (used_bytes, max_bytes, objects))
const RecordForm<RepoSize>& record_form(Tag<RepoSize>) {
  static const RecordForm<RepoSize> form = described_form<RepoSize>("RepoSize");
  return form;
}

BOOST_DESCRIBE_STRUCT(StorageMaxSet, (), (storage_max, needs_restart))
const RecordForm<StorageMaxSet>& record_form(Tag<StorageMaxSet>) {
  static const RecordForm<StorageMaxSet> form = described_form<StorageMaxSet>("StorageMaxSet");
  return form;
}

Result<RepoSize> repo_size() {
  auto r = ipfs_api_post("repo/stat");
  if (!r) return std::move(r).take_error();
  auto reply = json_parse(r->body);
  if (!reply) return fail("Could not read repo stats: " + reply.message());
  return RepoSize{storage_whole_member(*reply, "RepoSize"), storage_whole_member(*reply, "StorageMax"),
                  storage_whole_member(*reply, "NumObjects")};
}

Result<StorageMaxSet> ipfs_set_storage_max(double gb) {
  // Negating the range also refuses NaN, which fails both comparisons. The bounds are whole
  // numbers, so rounding stays inside them: 5.4 gives "5GB" and 499.6 gives "500GB".
  if (!(gb >= 5.0 && gb <= 500.0)) return fail(std::string(kStorageRangeText));
  const std::string limit = std::to_string(static_cast<std::int64_t>(std::round(gb))) + "GB";
  HttpRequest req;
  req.method = "POST";
  req.url = ipfs_api_url("config?arg=Datastore.StorageMax&arg=" + percent_encode(limit));
  req.timeout = std::chrono::milliseconds(0);
  req.idempotent = false;
  HttpResponse r = http_send(req);
  if (r.status == 0) return fail("IPFS 파일창고에 닿지 못했습니다: " + r.error);
  if (r.status < 200 || r.status > 299)
    return fail("IPFS 파일창고가 거절했습니다(" + http_status_text(r.status) + ").");
  return StorageMaxSet{limit, true};
}

bool check_alive(std::string_view cid, std::uint64_t timeout_secs) {
  // libcurl reads a limit of 0 as none; a zero wait answers at once.
  if (timeout_secs == 0) return false;
  constexpr std::uint64_t kLongest = 365ull * 24 * 3600;
  HttpRequest req;
  req.method = "POST";
  req.url = ipfs_api_url("cat?arg=" + percent_encode(cid) + "&length=1");
  // The one-year cap keeps a huge unsigned count from overflowing once it becomes a signed
  // duration. The same limit then covers connecting, so a slow connection can use up the whole
  // wait.
  req.timeout = std::chrono::seconds(std::min(timeout_secs, kLongest));
  req.connect_timeout = req.timeout;
  req.idempotent = false;
  HttpResponse r = http_send(req);
  return r.ok() && r.status >= 200 && r.status <= 299;
}

}  // namespace qs::ipfs
