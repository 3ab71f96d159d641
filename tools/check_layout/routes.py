"""A route of the shop server is added only in a routes file.

add_route is called only in a *_routes.cpp or *_route.cpp file, or the
descriptor's file (*_commands.cpp), from the descriptor's add_routes hook;
no module but the server names register_route_handler (a handler without
its route, group and rules).
"""

import os
import re

import common

# Where a topic adds its routes of the shop server, and the server's module,
# whose route table they go into.
ROUTES_FILE_SUFFIXES = ("_routes.cpp", "_route.cpp", common.COMMANDS_FILE_SUFFIX)
SERVER_MODULE = "shop_server"
ROUTE_ADD_RE = re.compile(r"(?<![A-Za-z0-9_])add_route\s*\(")
BARE_HANDLER_RE = re.compile(r"(?<![A-Za-z0-9_])register_route_handler(?![A-Za-z0-9_])")


def route_additions(path):
    """Yields (line number, name) for each add_route call and each naming of
    register_route_handler in the file's code (comments are not code)."""
    code = common.blank_comments_and_literals(common.read_text(path))
    for m in ROUTE_ADD_RE.finditer(code):
        yield common.line_of(code, m.start()), "add_route"
    for m in BARE_HANDLER_RE.finditer(code):
        yield common.line_of(code, m.start()), "register_route_handler"


def check_file(tree, f, problems):
    if f.module == SERVER_MODULE:
        return
    for number, name in route_additions(f.path):
        if name == "register_route_handler":
            problems.append(
                f"{f.rel_path}:{number}: names register_route_handler: a topic adds each "
                f"route with its group and handler through "
                f"{SERVER_MODULE}::add_route, from its descriptor's add_routes hook")
        elif not os.path.basename(f.path).endswith(ROUTES_FILE_SUFFIXES):
            problems.append(
                f"{f.rel_path}:{number}: adds a route (add_route) outside a routes file: "
                f"a topic's routes are added in its *_routes.cpp (or "
                f"{f.module}{common.COMMANDS_FILE_SUFFIX}), from the descriptor's add_routes hook")


# (what is wrong, files changed from the clean tree (None removes one),
#  text that must appear in one reported line)
REFUSED = [
    ("a route added in a body file",
     {"src/wallet/wallet_seal.cpp":
          "#include \"wallet/wallet.h\"\n// add_route( in a comment is fine\nvoid install() {\n"
          "  shop_server::add_route(RouteGroup::main, \"GET\", \"/api/seal\", seal_route);\n}\n"},
     ["src/wallet/wallet_seal.cpp:4:", "adds a route (add_route) outside a routes file", "add_routes hook"]),
    ("a handler registered without its route",
     {"src/wallet/wallet_routes.cpp":
          "#include \"wallet/wallet.h\"\nvoid add_wallet_routes() {\n"
          "  shop_server::register_route_handler(\"GET\", \"/api/seal\", seal_route);\n}\n"},
     ["src/wallet/wallet_routes.cpp:3:", "names register_route_handler", "add_route"]),
]

# (what, files changed from the clean tree): near misses that must pass.
PASSES = [
    ("routes added in a routes file, and the server naming its own handler table",
     {"src/wallet/wallet_routes.cpp":
          "#include \"wallet/wallet.h\"\nvoid add_wallet_routes() {\n"
          "  shop_server::add_route(RouteGroup::main, \"GET\", \"/api/seal\", seal_route);\n}\n",
      "src/shop_server/CMakeLists.txt": "qs_module(shop_server)\n",
      "src/shop_server/route_table.cpp":
          "void register_route_handler(const char* m) {}\nvoid add_route(const char* m) { register_route_handler(m); }\n"},
     None),
]
