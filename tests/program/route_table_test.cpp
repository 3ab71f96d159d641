// The shop server's whole route table as the program assembles it: every
// method and pattern with its group, the body limit and gate rules that
// group and path give it, and whether a handler answers it. A change in how
// topics add their routes must leave this table as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "program/subsystems.h"
#include "shop_server/gates.h"
#include "shop_server/routes.h"
#include "support/program_routes.h"

namespace qs::program {
namespace {

using shop_server::RouteGroup;

const char* group_name(RouteGroup g) {
  switch (g) {
    case RouteGroup::companion: return "companion";
    case RouteGroup::main: return "main";
    case RouteGroup::owner: return "owner";
    case RouteGroup::lan: return "lan";
  }
  return "?";
}

std::string body_limit(RouteGroup g) {
  if (g == RouteGroup::companion) return std::to_string(shop_server::kCompanionBodyLimit);
  if (g == RouteGroup::lan) return std::to_string(shop_server::kLanBodyLimit);
  return "default";
}

// "METHOD pattern group limit public sealed handled", sorted.
std::vector<std::string> served_table() {
  const shop_server::RouteHandlers handlers = shop_server::registered_route_handlers();
  std::vector<std::string> rows;
  for (const auto& e : shop_server::route_table()) {
    std::string row =
        std::string(e.method) + " " + std::string(e.pattern) + " " + group_name(e.group) + " " + body_limit(e.group);
    if (shop_server::public_path(e.pattern)) row += " public";
    if (shop_server::token_protected_path(e.pattern)) row += " sealed";
    // The LAN paths exist only while the LAN sync serves; its own tests
    // answer them.
    if (e.group != RouteGroup::lan && handlers.find(e.method, e.pattern) != nullptr) row += " handled";
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

using RouteTable = test::ProgramRoutes;

TEST_F(RouteTable, EveryRouteWithItsGroupRulesAndHandler) {
  const std::vector<std::string> want = {
      "GET / main default public handled",
      "GET /admin owner default handled",
      "GET /admin.bundle.js owner default handled",
      "GET /api/admin/assets owner default sealed handled",
      "GET /api/admin/machine owner default sealed handled",
      "GET /api/admin/orders owner default sealed handled",
      "GET /api/admin/shop owner default sealed handled",
      "GET /api/admin/states owner default sealed handled",
      "GET /api/admin/status owner default sealed handled",
      "GET /api/ai-status main default public handled",
      "GET /api/capabilities companion 210000 public handled",
      "GET /api/chain/address companion 210000 public handled",
      "GET /api/chain/asset companion 210000 public handled",
      "GET /api/chain/coin companion 210000 public handled",
      "GET /api/chain/coins companion 210000 public handled",
      "GET /api/chain/history companion 210000 public handled",
      "GET /api/chain/shops main default public handled",
      "GET /api/chain/transaction companion 210000 public handled",
      "GET /api/check-address main default public handled",
      "GET /api/directions main default public handled",
      "GET /api/ipfs-kind main default public handled",
      "GET /api/network companion 210000 public handled",
      "GET /api/notices main default public handled",
      "GET /api/offer main default public handled",
      "GET /api/order-state main default public handled",
      "GET /api/paid main default public handled",
      "GET /api/pins main default public handled",
      "GET /api/qr main default public handled",
      "GET /api/relay main default public handled",
      "GET /api/scan/member-info owner default sealed handled",
      "GET /api/scan/member-policy owner default sealed handled",
      "GET /api/scan/member-search owner default sealed handled",
      "GET /api/ship main default public handled",
      "GET /api/shop main default public handled",
      "GET /api/shop-history main default public handled",
      "GET /api/shop-profile main default public handled",
      "GET /api/shops main default public handled",
      "GET /api/staff/refund/limits owner default sealed handled",
      "GET /api/wait main default public handled",
      "GET /buy main default public handled",
      "GET /buy.bundle.js main default public handled",
      "GET /customer.bundle.js main default public handled",
      "GET /favicon-32.png main default public handled",
      "GET /help.js main default public handled",
      "GET /i18n.js main default public handled",
      "GET /icon.svg main default public handled",
      "GET /ipfs/{*path} main default public handled",
      "GET /legacy-wallet main default public handled",
      "GET /manifest.json main default public handled",
      "GET /move/{code} owner default handled",
      "GET /report.js main default public handled",
      "GET /rvn-icon-192.png main default public handled",
      "GET /scan owner default handled",
      "GET /scan.bundle.js owner default handled",
      "GET /shop-seal.bundle.js main default public handled",
      "GET /shops main default public handled",
      "GET /shops.bundle.js main default public handled",
      "GET /staff owner default handled",
      "GET /staff.bundle.js owner default handled",
      "GET /tabs.js main default public handled",
      "GET /tavik.js main default public handled",
      "GET /wallet main default public handled",
      "GET /wallet-boot.js main default public handled",
      "GET /wallet-integrity.js main default public handled",
      "GET /wallet-integrity.json main default public handled",
      "GET /wallet.bundle.js main default public handled",
      "GET /{name} main default handled",
      "POST /api/admin/ai owner default sealed handled",
      "POST /api/admin/backup owner default sealed handled",
      "POST /api/admin/issue owner default sealed handled",
      "POST /api/admin/machine/start owner default sealed handled",
      "POST /api/admin/publish owner default sealed handled",
      "POST /api/admin/state owner default sealed handled",
      "POST /api/ask main default public handled",
      "POST /api/bug-reports main default public handled",
      "POST /api/chain/send companion 210000 public handled",
      "POST /api/claim main default public handled",
      "POST /api/keepphoto main default sealed handled",
      "POST /api/nostr/publish main default public sealed handled",
      "POST /api/nostr/query main default public handled",
      "POST /api/order main default public handled",
      "POST /api/owner-ask main default sealed handled",
      "POST /api/scan/check owner default sealed handled",
      "POST /api/scan/in owner default sealed handled",
      "POST /api/scan/member owner default sealed handled",
      "POST /api/scan/member-groups owner default sealed handled",
      "POST /api/scan/member-memo owner default sealed handled",
      "POST /api/scan/sealed owner default handled",
      "POST /api/slots main default public handled",
      "POST /api/staff/refund owner default sealed handled",
      "POST /api/wait main default public handled",
      "POST /api/wait/cancel main default public handled",
      "POST /lan/grant lan 131072",
      "POST /lan/hello lan 131072",
      "POST /lan/latest lan 131072",
      "POST /lan/pull lan 131072",
      "POST /lan/push lan 131072",
  };
  const std::vector<std::string> got = served_table();
  EXPECT_EQ(got, want);
}

// The routes of the table that declare no answer, "METHOD pattern".
std::vector<std::string> undeclared_routes() {
  std::vector<std::string> out;
  for (const auto& e : shop_server::route_table())
    if (e.answer.kind == AnswerForm::Kind::undeclared)
      out.push_back(std::string(e.method) + " " + std::string(e.pattern));
  return out;
}

// Every route says what it answers, as every command does; the test programs
// hold each answer to it on its way out.
TEST_F(RouteTable, EveryRouteDeclaresItsAnswer) { EXPECT_EQ(undeclared_routes(), std::vector<std::string>{}); }

TEST_F(RouteTable, ARouteWithoutADeclarationIsFound) {
  shop_server::add_route(
      RouteGroup::main, "GET", "/api/undeclared",
      [](const shop_server::ServerState&, ServerRequest&) { return ServerResponse::empty(HttpStatus::no_content); });
  EXPECT_EQ(undeclared_routes(), std::vector<std::string>{"GET /api/undeclared"});
  // Declared again, so that the table holds no undeclared route for the
  // tests after this one in the same run.
  shop_server::add_route(RouteGroup::main, "GET", "/api/undeclared", shop_server::answers<RawBytes>(), {});
}

// A route added after the program's route hooks ran, from a setup step say,
// would be served without this table seeing it: the start fails there,
// naming it.
TEST_F(RouteTable, ARouteAddedAfterTheRouteHooksFailsWithItsName) {
  Subsystem late{.name = "late"};
  late.setup = [] { shop_server::add_route(RouteGroup::main, "GET", "/api/late", {}); };
  add_all_routes({late});
  try {
    late.setup();
    ADD_FAILURE() << "the late route was added";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "route added after the route hooks: GET /api/late");
  }
  shop_server::reopen_route_table_for_tests();
  const auto table = shop_server::route_table();
  EXPECT_TRUE(std::none_of(table.begin(), table.end(), [](const auto& e) { return e.pattern == "/api/late"; }));
}

}  // namespace
}  // namespace qs::program
