/*
 * Compares the application's JSON description with the record built in code, so that a change to
 * one without the other fails. It also pins the permission catalogue and the grant table derived
 * from it by their sizes and by sample commands, windows and addresses.
 */
#include "app_config/description.h"
#include "base/text.h"

namespace qs::app_config {
namespace {

TEST(Description, JsonTextAgreesWithTheRecord) {
  const std::string_view text = app_description_json();
  // Pins the number of lines, so adding or removing a line in the JSON text means changing this
  // number too.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 115);
  EXPECT_EQ(text.back(), '\n');
  auto parsed = json_parse(text);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  const Json& j = *parsed;
  std::vector<std::string> top;
  for (auto it = j.begin(); it != j.end(); ++it) top.push_back(it.key());
  // The names are compared in the order they are read, so Json has to keep the order of the text;
  // sorted by name, "app" would come before "productName".
  EXPECT_EQ(top, (std::vector<std::string>{"$schema", "productName", "version", "identifier", "build", "app",
                                           "bundle", "plugins"}));

  AppDescription d = create_app_description(embedded_assets());
  EXPECT_EQ(j["productName"], d.product_name);
  EXPECT_EQ(j["version"], d.version);
  EXPECT_EQ(j["identifier"], d.identifier);
  const Json& w = j["app"]["windows"][0];
  ASSERT_EQ(d.windows.size(), 1u);
  EXPECT_EQ(w["title"], d.windows[0].title);
  EXPECT_EQ(d.windows[0].title, "Quillstone Desktop");
  EXPECT_EQ(w["width"], d.windows[0].width);
  EXPECT_EQ(w["create"], false);
  EXPECT_EQ(d.windows[0].label, "main");
  EXPECT_EQ(d.windows[0].url, "index.html");

  // The policy: the same twelve directives in both forms.
  const Json& csp = j["app"]["security"]["csp"];
  EXPECT_EQ(csp.size(), 12u);
  EXPECT_EQ(d.csp.size(), 12u);
  // The two sizes are equal, so finding each directive of the record in the JSON with the same
  // sources also rules out an extra one there.
  for (const auto& [name, sources] : d.csp) EXPECT_EQ(csp[name], sources) << name;
  EXPECT_EQ(d.csp["script-src"], "'self' 'wasm-unsafe-eval'");
  EXPECT_EQ(d.csp["form-action"], "'none'");
  EXPECT_EQ(d.csp["connect-src"].find("127.0.0.1"), std::string::npos) << "the local servers are not fetched";

  EXPECT_EQ(j["build"]["devUrl"], "http://localhost:1420");
  // The record holds the address with its "/" path added, so it differs from the JSON text by that
  // one character.
  EXPECT_EQ(d.dev_url, "http://localhost:1420/");

  const Json& up = j["plugins"]["updater"];
  const std::string pubkey = up["pubkey"].get<std::string>();
  EXPECT_EQ(pubkey, d.updater.pubkey);
  EXPECT_EQ(pubkey.size(), 152u);
  // The key is stored as base64 of a whole minisign public key text, so decoding it must give the
  // comment line first.
  auto key_text = base64_decode(pubkey);
  ASSERT_TRUE(key_text);
  EXPECT_EQ(key_text->rfind("untrusted comment: minisign public key ", 0), 0u);
  EXPECT_EQ(up["endpoints"][0], d.updater.endpoints.at(0));
  EXPECT_EQ(d.updater.endpoints[0].rfind("https://", 0), 0u);
  // The double-brace placeholders are still unfilled in the record.
  EXPECT_TRUE(d.updater.endpoints[0].ends_with("/update/{{target}}/{{arch}}/{{current_version}}"));
  EXPECT_EQ(up["dangerousInsecureTransportProtocol"], false);
  EXPECT_EQ(up["windows"]["installMode"], "passive");
  EXPECT_EQ(d.package.description, "레이븐 노드 · IPFS · 채굴 · 자판기 · 가게 계산대를 한 프로그램으로");
}

TEST(Description, VersionsCompareByTheirNumbers) {
  // As plain text "0.9.10" would sort before "0.9.9", because '1' is less than '9'; compared as
  // numbers, 10 is greater than 9.
  EXPECT_LT(parse_semver("0.9.9").value(), parse_semver("0.9.10").value());
  EXPECT_EQ(create_app_description(embedded_assets()).package.version, (SemVer{0, 9, 10}));
  // In turn: too few parts, too many, no digits, a leading zero and a trailing space. Parsing is
  // strict and does not trim.
  for (const char* bad : {"0.9", "0.9.10.1", "a.b.c", "01.2.3", "1.2.3 "}) EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(Permissions, CatalogueHasEverySetAndPermission) {
  PermissionCatalogue cat = build_permission_catalogue();
  EXPECT_EQ(cat.size(), 14u);
  // Sums the permissions over the sets, so a permission added to or removed from one set shows up
  // here even if the number of sets stays 14.
  size_t total = 0;
  for (const auto& [name, set] : cat) total += set.permissions.size();
  EXPECT_EQ(total, 355u);
  EXPECT_TRUE(cat.at("core").permissions.empty());
  EXPECT_EQ(cat.at("core:window").permissions.size(), 156u);
  EXPECT_EQ(cat.at("core:window").default_members.size(), 28u);
  // Permission names and command names differ: confirm and ask both stand for the "message"
  // command, which is why the grants below are keyed by plugin:dialog|message.
  EXPECT_EQ(cat.at("dialog").permissions.at("allow-confirm").allow, std::vector<std::string>{"message"});
  EXPECT_EQ(cat.at("dialog").permissions.at("deny-ask").deny, std::vector<std::string>{"message"});
  EXPECT_FALSE(cat.at("opener").permissions.count("deny-default-urls"));
  EXPECT_EQ(cat.at("opener").permissions.at("allow-default-urls").scope_allow.size(), 4u);
  // The core default yields the defaults of the nine core sets.
  size_t core_commands = 0;
  // Members of the core default look like "core:window:default". Cutting the last eight
  // characters, ":default", leaves the set's own name, and at() throws if there is no such set.
  for (const auto& member : cat.at("core").default_members)
    core_commands += cat.at(member.substr(0, member.size() - 8)).default_members.size();
  EXPECT_EQ(core_commands, 92u);
}

TEST(Permissions, GrantsByWindow) {
  // The table is derived from the catalogue, so a change there can move these results as well as
  // the counts in the test above.
  GrantTable t = build_grant_table(build_permission_catalogue());
  EXPECT_EQ(t.allowed.size(), 102u);
  struct Case {
    const char* key;
    const char* window;
    bool allowed;
  } cases[] = {
      {"plugin:event|listen", "mini", true},
      {"plugin:event|unlisten", "standby", true},
      {"plugin:event|listen", "tavik-companion", true},
      {"plugin:window|start_dragging", "mini", true},
      {"plugin:event|emit", "mini", false},
      {"plugin:window|start_dragging", "standby", false},
      {"plugin:window|start_dragging", "tavik-companion", false},
      {"plugin:event|listen", "Mini", false},
      {"plugin:event|listen", "other", false},
      {"plugin:window|set_position", "main", true},
      {"plugin:window|internal_toggle_maximize", "main", true},
      {"plugin:dialog|message", "main", true},
      {"plugin:opener|open_url", "main", true},
      {"plugin:opener|open_path", "main", false},
      {"plugin:process|restart", "main", true},
      {"plugin:process|exit", "main", false},
      {"plugin:updater|check", "main", false},
      {"plugin:updater|download_and_install", "main", false},
      {"plugin:window|close", "main", false},
      {"plugin:window|hide", "main", false},
      {"plugin:window|show", "main", false},
      {"plugin:window|set_size", "main", false},
      {"plugin:window|toggle_maximize", "main", false},
      {"plugin:webview|create_webview_window", "main", false},
      {"plugin:app|shell_version", "main", true},
  };
  // Both the key and the window label must match exactly: "Mini" is refused where "mini" is
  // allowed, and internal_toggle_maximize is granted to main while toggle_maximize is not.
  for (const auto& c : cases) EXPECT_EQ(grant_allows(t, c.key, c.window), c.allowed) << c.key << " " << c.window;
  EXPECT_EQ(acl_refusal_text("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
  for (const char* url : {"mailto:a@b.c", "tel:+8210", "http://x", "https://x/y"}) EXPECT_TRUE(opener_url_allowed(t, url)) << url;
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "HTTPS://x"})
    EXPECT_FALSE(opener_url_allowed(t, url)) << url;
}

}  // namespace
}  // namespace qs::app_config
