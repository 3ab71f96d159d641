/*
 * Answers two questions about a CID through the same two steps: media_checked_cid takes the CID
 * from the query or produces the refusal, then describe_ipfs_content looks at the content. The
 * kind route boils the description down to one word with media_kind and still answers ok when the
 * lookup fails, while the profile route sends the whole description and reports a failed lookup as
 * an upstream error.
 */
#include "shop_public/ipfs_routes.h"

#include <variant>

#include "base/record.h"
#include "base/record_describe.h"
#include "ipfs/content_kind.h"
#include "ipfs/ipfs_gateway.h"
#include "shop_public/public_answers.h"
#include "shop_server/json_replies.h"
#include "shop_server/routes.h"

namespace qs::shop_public {

namespace {

struct MediaKindAnswer {
  std::string kind;
};

BOOST_DESCRIBE_STRUCT(MediaKindAnswer, (), (kind))
const RecordForm<MediaKindAnswer>& record_form(Tag<MediaKindAnswer>) {
  // Built on the first call and shared by later ones, so the returned reference stays valid after
  // the function ends.
  static const RecordForm<MediaKindAnswer> form = described_form<MediaKindAnswer>("MediaKindAnswer");
  return form;
}

// "audio", "video", "image", "book", "web" or "other" for a description;
// "image" when the gateway could not be reached.
std::string_view media_kind(const Result<ipfs::ContentKind>& description) {
  // A failed lookup is settled first, because the description may be read only when there is one.
  if (!description) return "image";
  const auto* d = std::get_if<ipfs::ContentFound>(&*description);
  if (!d) return "other";
  if (d->is_audio) return "audio";
  if (d->is_video) return "video";
  if (d->is_image) return "image";
  if (d->is_pdf) return "book";
  // An HTML directory counts as "other"; only a single HTML file is "web".
  if (d->mime == "text/html") return d->is_dir ? "other" : "web";
  return "other";
}

// The checked `cid` of the query, or the answer that ends the request.
std::variant<std::string, ServerResponse> media_checked_cid(ServerRequest& request) {
  // An undecodable query and a missing or malformed cid get different refusals. With cid given
  // twice, only the last one is checked and used.
  auto query = decode_query(request.query());
  if (!query) return bad_request_undecodable();
  auto cid = last_query_value(*query, "cid");
  if (!cid || !ipfs::ipfs_cid_ok(*cid)) return shop_server::error_reply(ErrorKind::BadInput, std::string(kNoCidText));
  return std::move(*cid);
}

ServerResponse ipfs_kind_route(const shop_server::ServerState&, ServerRequest& request) {
  auto cid = media_checked_cid(request);
  // The refusal must be tested before std::get<std::string> below, which throws when the variant
  // holds the answer instead.
  if (auto* refusal = std::get_if<ServerResponse>(&cid)) return std::move(*refusal);
  const auto kind = media_kind(ipfs::describe_ipfs_content(std::get<std::string>(cid)));
  return shop_server::record_reply(HttpStatus::ok, MediaKindAnswer{std::string(kind)});
}

ServerResponse shop_profile_route(const shop_server::ServerState&, ServerRequest& request) {
  auto cid = media_checked_cid(request);
  if (auto* refusal = std::get_if<ServerResponse>(&cid)) return std::move(*refusal);
  auto description = ipfs::describe_ipfs_content(std::get<std::string>(cid));
  if (!description) return shop_server::error_reply(ErrorKind::Upstream, description.message());
  return shop_server::record_reply(HttpStatus::ok, *description);
}

}  // namespace

void register_ipfs_routes() {
  using shop_server::AnswerWidth;
  shop_server::claim_routes({{"/api/ipfs-kind", shop_server::gate::open, AnswerWidth::records},
                             {"/api/shop-profile", shop_server::gate::open, AnswerWidth::records}});
  shop_server::add_route(shop_server::RouteGroup::main, "GET", "/api/ipfs-kind", shop_server::gate::open,
                         shop_server::answers<MediaKindAnswer>(), ipfs_kind_route);
  shop_server::add_route(shop_server::RouteGroup::main, "GET", "/api/shop-profile", shop_server::gate::open,
                         shop_server::answers<ipfs::ContentKind>(), shop_profile_route);
}

}  // namespace qs::shop_public
