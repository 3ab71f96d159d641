#include "ipfs/cid_read.h"

#include <algorithm>
#include <chrono>

#include "base/record_describe.h"
#include "base/text.h"
#include "ipfs/daemon_client.h"

namespace qs::ipfs {

namespace {

bool cid_read_shape_ok(std::string_view cid) {
  if (cid.size() != 46 || !cid.starts_with("Qm")) return false;
  for (char c : cid)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(CidContent, (), (size, data))
const RecordForm<CidContent>& record_form(Tag<CidContent>) {
  static const RecordForm<CidContent> form = described_form<CidContent>("CidContent");
  return form;
}

Result<CidContent> creator_cid_read(std::string_view cid_arg, std::optional<std::uint64_t> max_bytes) {
  const std::string_view cid = trim_unicode_ws(cid_arg);
  if (!cid_read_shape_ok(cid)) return fail("CID 모양이 아니에요(Qm… 46자).");
  const std::uint64_t limit = !max_bytes ? kCidReadDefaultLimit : std::clamp<std::uint64_t>(*max_bytes, 1, kCidReadDefaultLimit);
  HttpRequest req;
  req.method = "POST";
  req.url = ipfs_api_url("cat?arg=" + std::string(cid) + "&length=" + std::to_string(limit + 1));
  req.timeout = std::chrono::seconds(30);
  req.max_body = limit + 1;
  req.idempotent = false;
  HttpResponse r = http_send(req);
  const std::string too_large = "너무 커요(" + std::to_string(limit / 1048576) + "MB 까지).";
  if (r.failure == HttpFailure::BodyTooLarge) return fail(too_large);
  if (r.status == 0) return fail("IPFS 에 닿지 못했어요. IPFS 가 켜져 있는지 확인해 주세요.");
  if (r.status < 200 || r.status > 299) return fail("이 CID 를 지금 받을 수 없어요.");
  if (!r.ok()) return fail("받는 중에 끊겼어요.");
  if (r.body.size() > limit) return fail(too_large);
  return CidContent{static_cast<std::uint64_t>(r.body.size()), base64_encode(r.body)};
}

}  // namespace qs::ipfs
