#include "shop_public/keepphoto_routes.h"

#include <string>

#include "base/record.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "ipfs/keep_url.h"
#include "ipfs/photo_checks.h"
#include "shop_server/device_roles.h"
#include "shop_server/gates.h"
#include "shop_server/json_body.h"
#include "shop_server/json_replies.h"
#include "shop_server/routes.h"

namespace qs::shop_public {

namespace {

constexpr std::string_view kKeepPhotoPath = "/api/keepphoto";

struct PhotoBusy {
  bool kept = false;
  std::string why;
};
BOOST_DESCRIBE_STRUCT(PhotoBusy, (), (kept, why))
const RecordForm<PhotoBusy>& record_form(Tag<PhotoBusy>) {
  static const RecordForm<PhotoBusy> form = described_form<PhotoBusy>("PhotoBusy");
  return form;
}

}  // namespace

ServerResponse keep_photo_route(const shop_server::ServerState& state, ServerRequest& request, Json body) {
  // The caller is checked before a permit is taken: a refused request never
  // holds one.
  if (auto deny = shop_server::role_request_denied(state, request, kKeepPhotoPath))
    return shop_server::deny_reply(*deny);
  // A body that is not {"url": text} is the caller's mistake, not a photo that failed.
  const auto url = body.is_object() ? body.find("url") : body.end();
  if (!body.is_object() || url == body.end() || !url->is_string())
    return shop_server::record_reply(ErrorKind::BadInput,
                                     ipfs::PhotoNotKept{false, std::string(ipfs::kPhotoUrlUnreadableText)});
  // Held until this handler returns, however it ends; a phone that went
  // away meanwhile leaves nothing held.
  auto permit = ipfs::PhotoPermit::try_take();
  if (!permit) return shop_server::record_reply(ErrorKind::Busy, PhotoBusy{false, std::string(kPhotoBusyText)});
  return shop_server::json_reply(HttpStatus::ok,
                                 record_json(ipfs::keep_photo_from_url(url->get_ref<const std::string&>())));
}

void register_keepphoto_routes() {
  shop_server::claim_routes({{kKeepPhotoPath, shop_server::gate::sealed, shop_server::AnswerWidth::records}});
  shop_server::add_route(shop_server::RouteGroup::main, "POST", std::string(kKeepPhotoPath), shop_server::gate::sealed,
                         shop_server::answers<ipfs::PhotoKeeping>(), shop_server::json_route<Json>(keep_photo_route));
}

}  // namespace qs::shop_public
