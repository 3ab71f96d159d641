/*
 * Fills the route table with the owner's and staff paths. Paths are first claimed with their gate
 * and answer width, then each method and path is bound to its handler with the type it answers.
 * The assistant and issue routes are not among them; they have registration functions of their
 * own.
 */
#include "shop_owner/owner_routes.h"

#include <string>

#include "node/node_stop.h"
#include "shop_owner/order_board.h"
#include "shop_owner/owner_ask_route.h"
#include "shop_owner/owner_shop.h"
#include "shop_server/ai_questions.h"
#include "shop_server/json_body.h"
#include "shop_server/routes.h"

namespace qs::shop_owner {

namespace {

// Tells the user that moving by a number over Wi-Fi was stopped because it cannot carry the backup
// password safely. It asks for an encrypted backup file carried by USB, the password handed over
// separately, and no new assets created.
constexpr std::string_view kMoveCodeText =
    "와이파이 숫자 이사는 백업 암호를 안전하게 전달할 수 없어 중단했습니다. 옛 컴퓨터에서 암호화 백업 파일(예: "
    "이사.zip.qnlock)을 만들고 USB로 새 컴퓨터에 옮긴 뒤 복구하세요. 백업 암호는 파일과 따로 전달하세요. 자산을 "
    "새로 만들지 마세요.";

}  // namespace

// Every code gets the same 403 text: the request is not even named, so the typed number is never
// looked at.
ServerResponse move_code_route(const shop_server::ServerState&, ServerRequest&) {
  return ServerResponse::text(HttpStatus::forbidden, std::string(kMoveCodeText));
}

void register_owner_routes() {
  using shop_server::add_route;
  using shop_server::answers;
  using shop_server::DeviceRole;
  using shop_server::json_route;
  using shop_server::RouteGroup;
  namespace gate = shop_server::gate;
  using shop_server::AnswerWidth;
  // Staff phones work the kitchen board and ask questions, so those paths take this gate; the
  // other admin paths below use the plain sealed one.
  const shop_server::RouteGate staff = gate::sealed_for(DeviceRole::staff);
  // Gates stand both here and in the add_route calls below, so a change to one must be made in the
  // other.
  shop_server::claim_routes({{"/api/admin/orders", staff, AnswerWidth::free_json},
                             {"/api/admin/states", staff, AnswerWidth::free_json},
                             {"/api/admin/state", staff, AnswerWidth::records},
                             {"/api/admin/shop", gate::sealed, AnswerWidth::records},
                             {"/api/admin/publish", gate::sealed, AnswerWidth::records},
                             {"/api/admin/assets", gate::sealed, AnswerWidth::free_json},
                             {"/api/admin/backup", gate::sealed, AnswerWidth::free_json},
                             {"/api/admin/machine", gate::sealed, AnswerWidth::free_json},
                             {"/api/owner-ask", staff, AnswerWidth::records},
                             {"/move", gate::shop, AnswerWidth::bytes}});
  add_route(RouteGroup::owner, "GET", "/api/admin/orders", gate::sealed_for(DeviceRole::staff), answers<FreeJson>(),
            admin_orders_route);
  add_route(RouteGroup::owner, "GET", "/api/admin/states", gate::sealed_for(DeviceRole::staff), answers<FreeJson>(),
            admin_states_route);
  // The body reader wraps the handler, so admin_set_state_route receives a parsed StateBody, and a
  // body that cannot be read does not reach it.
  add_route(RouteGroup::owner, "POST", "/api/admin/state", gate::sealed_for(DeviceRole::staff), answers<BoardMoved>(),
            json_route<orders::StateBody>(admin_set_state_route));
  add_route(RouteGroup::owner, "GET", "/api/admin/shop", gate::sealed, answers<ShopadmView>(), admin_shop_route);
  add_route(RouteGroup::owner, "POST", "/api/admin/publish", gate::sealed, answers<ShopadmPublished>(),
            shop_server::owner_json_route<PublishBody>(admin_publish_route));
  add_route(RouteGroup::owner, "GET", "/api/admin/assets", gate::sealed, answers<FreeJson>(), admin_assets_route);
  add_route(RouteGroup::owner, "POST", "/api/admin/backup", gate::sealed, answers<FreeJson>(), admin_backup_route);
  add_route(RouteGroup::owner, "GET", "/api/admin/machine", gate::sealed, answers<FreeJson>(), admin_machine_route);
  add_route(RouteGroup::owner, "POST", "/api/admin/machine/start", gate::sealed, answers<node::ShopOpened>(),
            machine_start_route);
  add_route(RouteGroup::owner, "GET", "/move/{code}", gate::shop, answers<RawBytes>(), move_code_route);
  // Put in the main group, unlike the routes above. The handler reads its own body, so no
  // json_route wraps it here.
  add_route(RouteGroup::main, "POST", "/api/owner-ask", gate::sealed_for(DeviceRole::staff),
            answers<shop_server::QuestionAnswer>(), owner_ask_route);
}

}  // namespace qs::shop_owner
