/*
 * Connects the shop-key functions to the rest of the program: named commands, one GET route, and
 * two hooks for the server start and the tunnel. shop_keys_subsystem hands these steps over as
 * functions, so nothing is registered until its caller runs them. The handlers hold little logic
 * of their own: signing is first moved to the blocking pool, and the shop profile is first given
 * the signboard public key. Work that may wait on the node or on a dialog is registered as a task,
 * while a few handlers run at once.
 */
#include "shop_keys/shop_keys_commands.h"

#include "commands/registry.h"
#include "nostr/relay_publish.h"
#include "platform/shell.h"
#include "runtime/runtime.h"
#include "sending/wallet_sends.h"
#include "shop/shop_metadata.h"
#include "shop_keys/keep_files.h"
#include "shop_keys/peer_computers.h"
#include "shop_keys/pin_files.h"
#include "shop_keys/shop_card.h"
#include "shop_keys/shop_key.h"
#include "shop_keys/shop_move.h"
#include "shop_keys/store_sign.h"
#include "shop_server/json_replies.h"
#include "shop_server/routes.h"
#include "shop_server/server_start.h"
#include "shop_server/tunnel.h"

namespace qs::shop_keys {

namespace {

// Used only when the signing work throws; a refusal that store_sign_confirmed returns, such as the
// one for a locked wallet, keeps its own text.
constexpr std::string_view kSignStoppedText = "서명하지 못했어요.";

// The dialog holds its thread: the work goes to the blocking pool.
Result<StoreSignature> store_sign_digest(Shell& app, const std::string& digest, const std::string& reason) {
  // The lambda can capture by reference because rt_run_blocking hands back its result, so app,
  // digest and reason outlive the work. The catch turns an exception into a failed Result, and its
  // details are dropped.
  try {
    return rt_run_blocking([&] { return store_sign_confirmed(app, digest, reason); });
  } catch (...) {
    return fail(std::string(kSignStoppedText));
  }
}

// The document names the signboard key when it can be had; without it the
// document is still built.
shop::ShopMetadataDocument build_shop_profile(const shop::ShopProfileFields& fields) {
  // On first use this call also makes and saves the key. A failure becomes an empty optional and
  // its message goes no further.
  auto pubkey = shop_pubkey();
  return shop::shop_metadata_document(fields, pubkey ? std::optional<std::string>(std::move(*pubkey)) : std::nullopt);
}

// Values from args reach the handler by position, so their order and types must match the lambda's
// parameters; the quoted names are the ones the caller sends.
void register_shop_keys_commands(Registry& r) {
  using namespace cmd;
  // The first use may wait on the node for the recovery words.
  r.add<std::string>("shop_pubkey", task, [] { return shop_pubkey(); });
  r.add<ShopKeyOrigin>("shopkey_origin", at_once, [] { return shopkey_origin(); });
  r.add<StoreKeyInfo>("store_key_info", task, [] { return store_key_info(); });
  r.uncalled("store_sign_digest", "internal: a raw store-key signature; the device list is signed by lan_list_renew");
  r.add<StoreSignature>("store_sign_digest", task, args(app(), text("digest"), text("reason")),
                        [](Shell& app, std::string digest, std::string reason) {
                          return store_sign_digest(app, digest, reason);
                        });
  r.add<KeyMovePlan>("shop_key_move_plan", task, [] { return build_key_move_plan(); });
  // typed_amount keeps a refusal text beside the amount, so shop_key_move decides when to report
  // an unusable number. The move builds its own plan, so shop_key_move_plan need not be called
  // first.
  r.add<KeyMoved>("shop_key_move", task, args(f64("qty"), opt_text("passphrase")),
                  [](double qty, std::optional<std::string> passphrase) {
                    return shop_key_move(sending::typed_amount(qty), std::move(passphrase));
                  });
  r.add<nostr::PublishOutcome>("shop_announce", task, args(text("asset"), text("url")),
                               [](std::string asset, std::string url) { return announce_shop_card(asset, url); });
  r.add<nostr::PublishOutcome>("shop_refresh", task, [] { return shop_refresh(); });
  r.add<bool>("cid_alive", task, args(text("cid"), u64("timeoutSecs")),
              [](std::string cid, std::uint64_t secs) { return cid_alive(cid, secs); });
  r.add<PeerHelp>("peer_help", task, args(text("url")), [](std::string url) { return peer_help(url); });
  r.add<MyPinReport>("pin_my_assets", task, [] { return run_pin_my_assets(); });
  r.add<PeerList>("peer_list", at_once, [] { return peer_list(); });
  r.add<PeerList>("peer_add", task, args(text("name"), text("address"), text("note"), i64("nowUnix")),
                  [](std::string name, std::string address, std::string note, std::int64_t now) {
                    return peer_add(name, address, note, now);
                  });
  r.add<PeerList>("peer_remove", at_once, args(text("address")),
                  [](std::string address) { return peer_remove(address); });
  // A task: the first use of the signboard key may wait on the node.
  r.add<shop::ShopMetadataDocument>(
      "build_shop_profile", task,
      args(value("displayNames"), value("descriptions"), text("paymentAddress"), opt_text("location"), opt_f64("lat"),
           opt_f64("lon"), opt_text("phone"), boolean("delivery"), boolean("pickup"), opt_text("menuCid"),
           opt_text("icon"), opt_text("photosCid"), opt_text("orderUrl")),
      [](Json names, Json descriptions, std::string payment_address, std::optional<std::string> location,
         std::optional<double> lat, std::optional<double> lon, std::optional<std::string> phone, bool delivery,
         bool pickup, std::optional<std::string> menu_cid, std::optional<std::string> icon,
         std::optional<std::string> photos_cid, std::optional<std::string> order_url) {
        // Designated initialisers must follow the declaration order of ShopProfileFields, and they
        // tie each value to a field by name. The lambda's parameters have no such check: menuCid,
        // icon, photosCid and orderUrl are four optional strings in a row, and swapping two of
        // them would still compile.
        return build_shop_profile({.display_names = std::move(names),
                                   .descriptions = std::move(descriptions),
                                   .payment_address = std::move(payment_address),
                                   .location = std::move(location),
                                   .lat = lat,
                                   .lon = lon,
                                   .phone = std::move(phone),
                                   .delivery = delivery,
                                   .pickup = pickup,
                                   .menu_cid = std::move(menu_cid),
                                   .icon = std::move(icon),
                                   .photos_cid = std::move(photos_cid),
                                   .order_url = std::move(order_url)});
      });
}

void add_shop_keys_routes() {
  // The path and its gate are given twice, here and in add_route, and the two have to agree.
  shop_server::claim_routes({{"/api/pins", shop_server::gate::open, shop_server::AnswerWidth::records}});
  shop_server::add_route(shop_server::RouteGroup::main, "GET", "/api/pins", shop_server::gate::open,
                         shop_server::answers<OfferedPins>(), [](const shop_server::ServerState&, ServerRequest&) {
                           // State and request go unused, so the answer does not depend on who
                           // asks.
                           return shop_server::record_reply(HttpStatus::ok, offered_pins_now());
                         });
}

}  // namespace

Subsystem shop_keys_subsystem() {
  return {.name = "shop_keys",
          .register_commands = register_shop_keys_commands,
          .add_routes = add_shop_keys_routes,
          .install = [] {
            // Only stores the function; auto_pin_loop is not started here.
            shop_server::server_start_slots().held_back_watch = auto_pin_loop;
            // The tunnel announces each new address (empty when it stops);
            // nobody waits for the outcome.
            shop_server::set_tunnel_announcer([](const std::string& asset, const std::string& address) {
              (void)announce_shop_card(asset, address);
            });
          }};
}

}  // namespace qs::shop_keys
