/*
 * Checks how stored interface files are served, first from a small hand-made table and then from
 * the compiled one, and runs the embedding tool on a sample folder. A request path is resolved to
 * a Brotli stream by trying fallbacks, the stream is unpacked, and an HTML answer gets its style
 * nonces filled in and a policy header to match. The compiled table is compared with the interface
 * folder it was built from, including the script hashes that end up in that policy.
 */
#include <brotli/encode.h>
#include <openssl/sha.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <set>

#include "app_config/assets.h"
#include "app_config/description.h"
#include "support/app_test_env.h"
#include "base/text.h"

extern char** environ;

namespace qs::app_config {
namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> compress(std::string_view text) {
  // The bound covers the worst case for this input size; the 16 extra bytes are spare room.
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Passes the buffer's capacity in and receives the number of bytes written, which resize then
  // cuts the buffer to.
  size_t n = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &n, out.data()));
  out.resize(n);
  return out;
}

std::string body_of(const AssetResponse& r) { return std::string(r.body.begin(), r.body.end()); }

// Returns the first match, or an empty string if the header is absent, so an absent header and an
// empty one look the same to the tests.
std::string header(const AssetResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return {};
}

// A small table: a page with two style nonces, a script, a folder index,
// a corrupt stream standing before a good fallback.
class ServeTest : public ::testing::Test {
 protected:
  ServeTest() {
    // This must be filled before entries_, which holds raw pointers into these buffers. Changing
    // streams_ afterwards would leave those pointers dangling.
    streams_ = {compress("<p>about</p>"),
                {0x1b, 0x00, 0x42, 0x42},  // not a Brotli stream
                compress("<h1>docs</h1>"),
                compress("<style nonce=\"{{QS_STYLE_NONCE}}\"></style><style nonce=\"{{QS_STYLE_NONCE}}\"></style>"),
                compress("console.log(1);\n"),
                compress("{}")};
    // The keys stand in sorted order, as in the compiled table. "/about" points to the corrupt
    // stream and "/about.html" to the good one, which sets up the fallback case.
    entries_ = {{"/about", {streams_[1].data(), streams_[1].size()}},
                {"/about.html", {streams_[0].data(), streams_[0].size()}},
                {"/app.js", {streams_[4].data(), streams_[4].size()}},
                {"/docs/index.html", {streams_[2].data(), streams_[2].size()}},
                {"/i18n/ko.json", {streams_[5].data(), streams_[5].size()}},
                {"/index.html", {streams_[3].data(), streams_[3].size()}}};
    // Built in the constructor body because hashes_ and pages_ have received their default values
    // by then, although they are declared further down.
    table_ = AssetTable{entries_, hashes_, pages_};
  }
  std::vector<std::vector<unsigned char>> streams_;
  std::vector<EmbeddedAsset> entries_;
  std::vector<std::string_view> hashes_ = {"'sha256-AAA='"};
  std::vector<std::string_view> pages_ = {"/index.html"};
  AssetTable table_;
  CspDirectives csp_ = {{"default-src", "'self'"}, {"script-src", "'self'"}, {"style-src", "'self' 'unsafe-inline'"}};
};

TEST_F(ServeTest, PathFallbacks) {
  struct Case {
    const char* path;
    const char* body;
  } cases[] = {
      {"/", "<style"},                  // empty path: the main page
      {"", "<style"},
      {"/about", "<p>about</p>"},       // corrupt stream counts as missing, ".html" follows
      {"/about/", "<p>about</p>"},      // final "/" dropped
      {"/docs", "<h1>docs</h1>"},       // folder index
      {"/%61bout.html", "<p>about</p>"},  // percent-escapes decoded
      {"/nowhere/at/all", "<style"},    // anything else: the main page
      {"/i18n/ko.json", "{}"},
  };
  for (const auto& c : cases) {
    AssetResponse r = serve_asset(table_, csp_, c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    // rfind with position 0 can match only at the start, so this is a prefix test; the main page
    // is recognised by its opening "<style".
    EXPECT_EQ(body_of(r).rfind(c.body, 0), 0u) << c.path << ": " << body_of(r);
  }
  // The direct lookup tries no other names, so the corrupt stream is simply missing here, while
  // serve_asset went on to "/about.html".
  EXPECT_FALSE(asset_lookup(table_, "/about")) << "a corrupt stream is no file";
  // With an empty table even the main page is missing, which is when the fallbacks end in a 404.
  AssetResponse none = serve_asset(AssetTable{}, csp_, "/x");
  EXPECT_EQ(none.status, 404);
}

TEST_F(ServeTest, PagesGetThePolicyWithHashesAndFreshNonces) {
  AssetResponse a = serve_asset(table_, csp_, "/index.html");
  AssetResponse b = serve_asset(table_, csp_, "/index.html");
  EXPECT_EQ(header(a, "Content-Type"), "text/html");
  const std::string page = body_of(a);
  EXPECT_EQ(page.find("{{QS_STYLE_NONCE}}"), std::string::npos);
  // Two blocks, two different numbers, each in the policy.
  std::vector<std::string> nonces;
  for (size_t at = 0; (at = page.find("nonce=\"", at)) != std::string::npos;) {
    // Skips the seven characters of nonce=" so that the value starts at this position, and the
    // next search begins after the match just found.
    at += 7;
    nonces.push_back(page.substr(at, page.find('"', at) - at));
  }
  ASSERT_EQ(nonces.size(), 2u);
  EXPECT_NE(nonces[0], nonces[1]);
  for (const auto& n : nonces) {
    EXPECT_FALSE(n.empty());
    // The nonces are plain decimal digits, so they need no escaping in the attribute or in the
    // header.
    EXPECT_EQ(n.find_first_not_of("0123456789"), std::string::npos);
  }
  // Script hashes are added to script-src and nonces to style-src, behind the sources already
  // there; nonces follow the order of the blocks in the page.
  EXPECT_EQ(header(a, "Content-Security-Policy"),
            "default-src 'self'; script-src 'self' 'sha256-AAA='; style-src 'self' 'unsafe-inline' 'nonce-" +
                nonces[0] + "' 'nonce-" + nonces[1] + "'");
  EXPECT_NE(body_of(a), body_of(b)) << "every answer draws new nonces";

  // This page is not listed in pages_ and has no placeholder. It still gets the policy with the
  // script hashes, but no nonce; the script below gets no policy at all.
  AssetResponse about = serve_asset(table_, csp_, "/about.html");
  EXPECT_EQ(header(about, "Content-Security-Policy"), "default-src 'self'; script-src 'self' 'sha256-AAA='; style-src 'self' 'unsafe-inline'");
  AssetResponse script = serve_asset(table_, csp_, "/app.js");
  EXPECT_EQ(header(script, "Content-Type"), "text/javascript");
  EXPECT_EQ(header(script, "Content-Security-Policy"), "");
}

TEST(AssetTypes, ByExtension) {
  struct Case {
    const char* key;
    const char* type;
  } cases[] = {{"/a.html", "text/html"}, {"/a.js", "text/javascript"}, {"/a.mjs", "text/javascript"},
               {"/a.css", "text/css"},   {"/a.json", "application/json"}, {"/a.txt", "text/plain"},
               {"/a.wasm", "application/wasm"}, {"/a.woff2", "font/woff2"}, {"/a.webp", "image/webp"},
               {"/a.png", "image/png"}};
  for (const auto& c : cases) EXPECT_EQ(asset_content_type(c.key), c.type);
}

std::string raw_hash(const std::string& text) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d);
  // The single quotes belong to the source expression in the policy. sizeof d is the full 32-byte
  // digest because d is an array here, not a pointer.
  return "'sha256-" + base64_encode(std::string_view(reinterpret_cast<char*>(d), sizeof d)) + "'";
}

// The policy hash: of the text with every CR LF pair as LF.
std::string expected_hash(const std::string& text) {
  // Only a CR directly before an LF is left out. "a\r\nb" becomes "a\nb", while a lone CR, also
  // one at the very end, stays and counts in the hash.
  std::string lf;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
  return raw_hash(lf);
}

// The compiled table: every file of the built interface folder, one hash
// per script in key order, the four pages.
TEST(EmbeddedAssets, TableMatchesTheInterfaceFolder) {
  const AssetTable& t = embedded_assets();
  const fs::path ui = fs::path(QS_UI_DIST);
  std::vector<std::string> keys, hashes;
  for (const auto& e : fs::recursive_directory_iterator(ui)) {
    if (!e.is_regular_file()) continue;
    keys.push_back("/" + fs::relative(e.path(), ui).generic_string());
  }
  // Directory iteration has no fixed order, so the keys are sorted before they are compared. This
  // also puts the collected hashes in key order, which the vector comparison below relies on.
  std::sort(keys.begin(), keys.end());
  // An assertion, not an expectation, because the loop indexes t.entries by the positions in keys.
  ASSERT_EQ(t.entries.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(t.entries[i].key, keys[i]);
    // The leading "/" is removed because joining a path with an absolute one would discard the
    // interface folder.
    std::ifstream in(ui / keys[i].substr(1), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(asset_lookup(t, keys[i]).value(), content) << keys[i];
    if (keys[i].ends_with(".js") || keys[i].ends_with(".mjs")) hashes.push_back(expected_hash(content));
  }
  EXPECT_EQ(std::vector<std::string>(t.script_hashes.begin(), t.script_hashes.end()), hashes);
  // Compared as sets, so the order of the pages in the table does not matter.
  std::set<std::string> pages(t.pages.begin(), t.pages.end());
  EXPECT_EQ(pages, (std::set<std::string>{"/companion.html", "/index.html", "/mini.html", "/standby.html"}));
}

TEST(EmbeddedAssets, PagesCarryTheirTitles) {
  const AssetTable& t = embedded_assets();
  const std::pair<const char*, const char*> pages[] = {{"/index.html", "<title>Quillstone Desktop</title>"},
                                                       {"/mini.html", "<title>퀼스톤 미니</title>"},
                                                       {"/companion.html", "<title>퀼스톤 · 타빅</title>"},
                                                       {"/standby.html", "<title>퀼스톤 대기화면</title>"}};
  AppDescription d = create_app_description(t);
  for (const auto& [key, title] : pages) {
    AssetResponse r = serve_asset(t, d.csp, key);
    EXPECT_NE(body_of(r).find(title), std::string::npos) << key;
    EXPECT_NE(body_of(r).find("<html lang=\"ko\">"), std::string::npos) << key;
    const std::string policy = header(r, "Content-Security-Policy");
    // Each page's policy carries the hashes of all scripts in the table, not just of those the
    // page loads.
    for (auto h : t.script_hashes) EXPECT_NE(policy.find(h), std::string::npos) << key;
  }
}

// The build step itself on a small folder: CR LF pairs become LF before
// hashing, and identical files share one stored stream.
TEST(EmbedTool, HashesAndSharedStreams) {
  const fs::path tool = QS_EMBED_TOOL;
  test::TempDir d;
  test::touch(d / "ui" / "run.mjs", "a();\r\nb();\r\n");
  test::touch(d / "ui" / "face.webp", "pixels");
  test::touch(d / "ui" / "tavik" / "face.webp", "pixels");
  const std::string out = (d / "out.cpp").string();
  std::string ui = (d / "ui").string(), prog = tool.string();
  // posix_spawn wants a null-terminated array of mutable strings. The strings behind it are locals
  // that live until the test ends, and the program path is used as given, without a search through
  // PATH.
  char* argv[] = {prog.data(), ui.data(), const_cast<char*>(out.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  // Waiting also makes sure that the tool has finished writing before its output is read. The exit
  // code below has a meaning only after WIFEXITED is true.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(out);
  std::string src((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(src.find(raw_hash("a();\nb();\n")), std::string::npos);
  EXPECT_EQ(src.find(raw_hash("a();\r\nb();\r\n")), std::string::npos);
  // In key order /face.webp comes first and takes stream 0, and /tavik/face.webp has the same
  // bytes and reuses it. The script needs one more stream, so the number 2 must not appear.
  EXPECT_NE(src.find("{\"/face.webp\", {kBlob0, sizeof kBlob0}}"), std::string::npos) << src;
  EXPECT_NE(src.find("{\"/tavik/face.webp\", {kBlob0, sizeof kBlob0}}"), std::string::npos);
  EXPECT_EQ(src.find("kBlob2"), std::string::npos) << "two streams for three files";
}

}  // namespace
}  // namespace qs::app_config
