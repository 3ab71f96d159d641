// The shop server's whole route table as the program assembles it, held
// topic by topic to the table each topic keeps beside its tests
// (tests/<topic>/route_table.txt): every method and pattern with its group,
// body limit, gate and declared answer, and whether a handler answers it. A
// route a topic adds, or a gate or answer loosened, shows there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/record.h"
#include "program/subsystems.h"
#include "shop_server/routes.h"
#include "support/program_routes.h"
#include "support/route_gates.h"

namespace qs::program {
namespace {

namespace fs = std::filesystem;
using shop_server::RouteGroup;

constexpr const char* kTopicTable = "route_table.txt";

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

std::string shape_text(const ValueShape& shape) {
  auto parts = [&shape] {
    std::string out;
    for (const ValueShape* p : shape.parts) out += (out.empty() ? "" : ", ") + shape_text(*p);
    return out;
  };
  switch (shape.form) {
    case ValueForm::null: return "null";
    case ValueForm::text: return "text";
    case ValueForm::boolean: return "boolean";
    case ValueForm::integer: return "integer";
    case ValueForm::number: return "number";
    case ValueForm::any: return "any";
    case ValueForm::optional: return "optional " + parts();
    case ValueForm::list: return "list of " + parts();
    case ValueForm::object: return "object of " + parts();
    case ValueForm::pair: return "pair of (" + parts() + ")";
    case ValueForm::record: return shape.record->name;
    case ValueForm::one_of: return "one of (" + parts() + ")";
  }
  return "?";
}

std::string answer_text(const AnswerForm& form) {
  switch (form.kind) {
    case AnswerForm::Kind::undeclared: return "undeclared";
    case AnswerForm::Kind::free: return "free JSON";
    case AnswerForm::Kind::bytes: return "bytes";
    case AnswerForm::Kind::shaped: return shape_text(*form.shape);
  }
  return "?";
}

// The path under the source tree of a file the compiler named.
std::string tree_path(std::string_view file) {
  if (file.starts_with("src/")) return std::string(file);
  const size_t at = file.rfind("/src/");
  return at == std::string_view::npos ? std::string(file) : std::string(file.substr(at + 1));
}

// The topic whose file added the route: its folder under src/.
std::string topic_of(const shop_server::RouteEntry& e) {
  const std::string path = tree_path(e.file);
  const size_t slash = path.find('/', 4);
  return path.starts_with("src/") && slash != std::string::npos ? path.substr(4, slash - 4) : path;
}

// "METHOD pattern group limit | gate | answer [handled]" of each route, by
// topic, sorted.
std::map<std::string, std::vector<std::string>> tables_by_topic() {
  const shop_server::RouteHandlers handlers = shop_server::registered_route_handlers();
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& e : shop_server::route_table()) {
    std::string row = std::string(e.method) + " " + std::string(e.pattern) + " " + group_name(e.group) + " " +
                      body_limit(e.group) + " | " + test::route_gate_text(e.gate) + " | " + answer_text(e.answer);
    // The LAN paths exist only while the LAN sync serves; its own tests
    // answer them.
    if (e.group != RouteGroup::lan && handlers.find(e.method, e.pattern) != nullptr) row += " | handled";
    out[topic_of(e)].push_back(std::move(row));
  }
  for (auto& [topic, rows] : out) std::sort(rows.begin(), rows.end());
  return out;
}

// The rows of a topic's table file; its comment lines (#) and blank lines
// left out.
std::vector<std::string> table_file_rows(const fs::path& file) {
  std::vector<std::string> rows;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.front() != '#') rows.push_back(line);
  return rows;
}

std::string joined(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& r : rows) out += r + "\n";
  return out;
}

using RouteTable = test::ProgramRoutes;

TEST_F(RouteTable, EachTopicsRoutesAsItsTableHoldsThem) {
  const std::map<std::string, std::vector<std::string>> tables = tables_by_topic();
  ASSERT_FALSE(tables.empty());
  const fs::path tests = fs::path(QS_SOURCE_DIR) / "tests";
  for (const auto& [topic, rows] : tables) {
    const fs::path file = tests / topic / kTopicTable;
    EXPECT_TRUE(fs::exists(file)) << "tests/" << topic << "/" << kTopicTable << " is missing; it holds:\n"
                                  << joined(rows);
    if (!fs::exists(file)) continue;
    EXPECT_EQ(joined(table_file_rows(file)), joined(rows))
        << "tests/" << topic << "/" << kTopicTable << " differs from the routes " << topic << " adds";
  }
  // A table of a topic that adds no route is stale.
  for (const auto& dir : fs::directory_iterator(tests))
    if (fs::exists(dir.path() / kTopicTable))
      EXPECT_TRUE(tables.count(dir.path().filename().string()))
          << "tests/" << dir.path().filename().string() << "/" << kTopicTable << ": its topic adds no route";
}

// A route's file is the one add_route is called from: no caller gives another.
template <class... A>
concept AddRouteTakes = requires(A... a) {
  shop_server::add_route(a...);
};
static_assert(AddRouteTakes<RouteGroup, const char*, const char*, shop_server::RouteGate, shop_server::RouteAnswer,
                            shop_server::RouteHandler>);
static_assert(!AddRouteTakes<RouteGroup, const char*, const char*, shop_server::RouteGate, shop_server::RouteAnswer,
                             shop_server::RouteHandler, const char*>);

// A topic adds its routes in its routes files or its descriptor's file,
// from its descriptor's route hook (the table closes after the hooks).
TEST_F(RouteTable, EachRouteIsAddedFromItsTopicsRoutesFile) {
  const std::regex routes_file(R"(src/[a-z0-9_]+/[a-z0-9_]+(_routes|_route|_commands)\.cpp)");
  for (const auto& e : shop_server::route_table())
    EXPECT_TRUE(std::regex_match(tree_path(e.file), routes_file))
        << e.method << " " << e.pattern << " is added from " << e.file;
}

// The program's own route hooks, then the close that ends them: every route
// stands within its topic's claims and the shop's path rules (the close
// checks each against every topic's claims), and a loose one planted among
// them fails the close, naming it.
TEST_F(RouteTable, TheProgramsHooksPassTheCloseAndAPlantedLooseRouteFailsIt) {
  EXPECT_NO_THROW(add_all_routes(program_subsystems()));
  shop_server::reopen_route_table_for_tests();
  Subsystem planted{.name = "planted"};
  planted.add_routes = [] {
    // A test's file claims nothing; its route is held to the path rules.
    shop_server::add_route(RouteGroup::owner, "GET", "/api/staff/refund/planted", shop_server::gate::shop,
                           shop_server::answers<FreeJson>(), {});
  };
  std::vector<Subsystem> with_planted = program_subsystems();
  with_planted.push_back(planted);
  try {
    add_all_routes(with_planted);
    ADD_FAILURE() << "the planted route was taken";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(),
                 "route without a sealed request where the shop's rules ask one: GET /api/staff/refund/planted");
  }
  shop_server::reopen_route_table_for_tests();
}

// A route added after the program's route hooks ran, from a setup step say,
// would be served without this table seeing it: the start fails there,
// naming it.
TEST_F(RouteTable, ARouteAddedAfterTheRouteHooksFailsWithItsName) {
  Subsystem late{.name = "late"};
  late.setup = [] {
    shop_server::add_route(RouteGroup::main, "GET", "/api/late", shop_server::gate::open,
                           shop_server::answers<FreeJson>(), {});
  };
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
