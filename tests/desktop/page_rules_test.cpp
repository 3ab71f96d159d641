// What a page may and may not do: embedded frames get no road to the core,
// the top-level page stays one of ours, window.open opens nothing, and the
// page policy served with each page holds.
#include <algorithm>
#include <mutex>

#include "base/log.h"
#include "desktop_fixture.h"
#include "local_server.h"

namespace qs::test {
namespace {

class PageRules : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (HasFatalFailure()) return;
    shell().set_command_handler([this](Invoke&& inv) {
      if (inv.command != "frame_probe") return false;
      ++probes_;
      inv.reply.ok(true);
      return true;
    });
  }
  std::atomic<int> probes_{0};
};

// A module's lines that add a frame of `src` to the page. The module adds
// it after its listener: it runs after the document's own frames may have
// loaded and posted what they saw.
std::string frame_of(const std::string& src) {
  return "const frame = document.createElement('iframe');\nframe.src = '" + src + "';\ndocument.body.append(frame);\n";
}

TEST_F(PageRules, AScriptInAnEmbeddedFrameGetsNoInvokeThrough) {
  // The frame tries every road it might see: the top document's events,
  // the bridge world's object, a message handler of its own.
  LocalServer server({{"/frame.html",
                       {"text/html",
                        "<!doctype html><script>\n"
                        "const r = {webkit: typeof window.webkit};\n"
                        "try { parent.document.dispatchEvent(new CustomEvent('qs:invoke',"
                        " {detail: [1, 'frame_probe', '{}']})); r.parentDocument = 'reached'; }"
                        " catch (e) { r.parentDocument = 'blocked'; }\n"
                        "try { top.__qsBridge.event('[]'); r.bridge = 'reached'; } catch (e) { r.bridge = 'blocked'; }\n"
                        "try { window.webkit.messageHandlers.qs.postMessage(['frame_probe', '{}']);"
                        " r.handler = 'reached'; } catch (e) { r.handler = 'blocked'; }\n"
                        // A frame's own boxes are dismissed: no box shows, confirm says no.
                        "r.confirm = confirm('frame?'); alert('frame');\n"
                        "parent.postMessage(JSON.stringify(r), '*');\n"
                        "</script>"}}});
  Files files = fixture_files();
  files["/framed.html"] =
      "<!doctype html><html><head><meta charset=\"utf-8\"><script type=\"module\" src=\"/assets/framed.js\"></script>"
      "</head><body></body></html>";
  files["/assets/framed.js"] =
      "import * as bridge from './bridge.js';\n"
      "window.t = bridge;\n"
      "window.addEventListener('message', (e) => { window.frameReport = JSON.parse(e.data); });\n"
      "window.ready = true;\n" +
      frame_of(server.origin() + "/frame.html");
  serve(files, fixture_policy(server.port()));
  drive([&] {
    WindowSpec framed;
    framed.url = "framed.html";
    open("main", framed);
    ASSERT_TRUE(eventually_true("main", "return window.frameReport !== undefined;")) << "the frame never reported";
    EXPECT_EQ(eval("main", "return window.frameReport;"),
              (Json{{"webkit", "undefined"},
                     {"parentDocument", "blocked"},
                     {"bridge", "blocked"},
                     {"handler", "blocked"},
                     {"confirm", false}}));
    EXPECT_TRUE(shell().message_boxes_for_tests().empty());
    // The page itself does get through, and only it did.
    EXPECT_EQ(eval("main", "return await t.invoke('frame_probe');"), Json(true));
    EXPECT_EQ(probes_.load(), 1);
  });
}

// Invokes of the program's own pages travel over its asset scheme; the
// page's own scripts reach that address too, but not with the bridge's
// secret, and are turned away there.
TEST_F(PageRules, ThePagesOwnScriptsGetNoCallThroughTheSchemeWithoutTheBridge) {
  drive([&] {
    open("main");
    EXPECT_EQ(eval("main", "return await t.invoke('frame_probe');"), Json(true));
    for (const char* headers :
         {"{'X-Qs-Body': 'json'}", "{'X-Qs-Body': 'json', 'X-Qs-Bridge': '00000000000000000000000000000000'}",
          "{'X-Qs-Body': 'json', 'X-Qs-Bridge': ''}"})
      EXPECT_EQ(eval("main", std::string("return (await fetch('/__qs__/call/frame_probe', {method: 'POST', headers: ") +
                                 headers + ", body: '{}'})).status;"),
                Json(404))
          << headers;
    EXPECT_EQ(probes_.load(), 1);
  });
}

TEST_F(PageRules, TheTopLevelPageStaysOursAndWindowOpenOpensNothing) {
  LocalServer server({{"/away", {"text/html", "<!doctype html><title>away</title>"}},
                      {"/popup", {"text/html", "<!doctype html><title>popup</title>"}}});
  drive([&] {
    open("main");
    EXPECT_EQ(eval("main", "window.marker = 'still here'; return true;"), Json(true));
    EXPECT_EQ(eval("main", "location.href = '" + server.origin() + "/away'; return true;"), Json(true));
    EXPECT_EQ(eval("main", "return window.open('" + server.origin() + "/popup') === null;"), Json(true));
    EXPECT_EQ(eval("main", "location.href = 'file:///etc/hostname'; return true;"), Json(true));
    // The engine asked for the address; the answer never became the page.
    ASSERT_TRUE(eventually([&] { return server.asked("/away"); }));
    EXPECT_TRUE(eventually_true("main", "return document.readyState === 'complete';"));
    EXPECT_EQ(eval("main", "return [location.protocol, window.marker];"), (Json::array({"quill:", "still here"})));
    EXPECT_FALSE(server.asked("/popup"));
    EXPECT_EQ(shell().windows().size(), 1u);
  });
}

// A frame page that, asked by message, says it is there ({hello}), moves the
// top page ({to}) or calls the core with a secret ({secret, call}), and
// tells the top page what happened. The frame named "outer" holds a frame
// of its own, "nested".
const char* const kMovingFrame =
    "<!doctype html><body><script>\n"
    "const tell = (r) => top.postMessage(JSON.stringify(Object.assign({name: window.name}, r)), '*');\n"
    "window.addEventListener('message', (e) => {\n"
    "  if (e.data.hello) return tell({loaded: true});\n"
    "  if (e.data.secret) {\n"
    "    fetch(e.data.call, {method: 'POST', headers: {'X-Qs-Bridge': e.data.secret, 'X-Qs-Body': 'json'},"
    " body: '{}'}).then((res) => res.status, () => 'failed').then((call) => tell({call}));\n"
    "    return;\n"
    "  }\n"
    "  const r = {};\n"
    "  for (const [how, go] of [['href', (to) => { top.location.href = to; }],"
    " ['replace', (to) => top.location.replace(to)]]) {\n"
    "    try { go(e.data.to + '-' + how); r[how] = 'went'; } catch (err) { r[how] = err.name; }\n"
    "  }\n"
    "  tell(r);\n"
    "});\n"
    "if (window.name === 'outer') {\n"
    "  const f = document.createElement('iframe'); f.name = 'nested'; f.src = location.href; document.body.append(f);\n"
    "}\n"
    "</script></body>";

// A page with frames of the local server: one in its markup, the others
// added by its module, one of them inside a shadow root, which the shell's
// watch over the document does not see.
Files moving_frame_files(const LocalServer& server) {
  const std::string src = server.origin() + "/frame.html";
  Files files = fixture_files();
  files["/framed.html"] =
      "<!doctype html><html><head><meta charset=\"utf-8\"><script type=\"module\" src=\"/assets/framed.js\"></script>"
      "</head><body><iframe name=\"static\" src=\"" +
      src + "\"></iframe></body></html>";
  files["/assets/framed.js"] =
      "import * as bridge from './bridge.js';\n"
      "window.t = bridge;\n"
      "window.reports = {};\n"
      "window.addEventListener('message', (e) => {\n"
      "  const r = JSON.parse(e.data); window.reports[r.name] = Object.assign(window.reports[r.name] || {}, r);\n"
      "});\n"
      "const add = (parent, name, sandbox) => {\n"
      "  const f = document.createElement('iframe'); f.name = name;\n"
      "  if (sandbox !== undefined) f.setAttribute('sandbox', sandbox);\n"
      "  f.src = '" +
      src +
      "'; parent.append(f);\n"
      "};\n"
      "add(document.body, 'outer');\n"
      "add(document.body, 'asks-top', 'allow-scripts allow-top-navigation');\n"
      "add(document.body, 'asks-gesture', 'allow-scripts allow-same-origin allow-top-navigation-by-user-activation');\n"
      "add(document.body.appendChild(document.createElement('div')).attachShadow({mode: 'open'}), 'unwatched');\n"
      "window.frameNamed = (name) => name === 'nested' ? frameNamed('outer').frames[0]"
      " : name === 'unwatched' ? document.querySelector('div').shadowRoot.querySelector('iframe').contentWindow"
      " : document.querySelector(`iframe[name=\"${name}\"]`).contentWindow;\n"
      // Whether every frame named has said it is there; those that have not
      // yet (still loading, or loaded before this listener) are asked again.
      "window.allThere = (names) => names.filter((n) => !(window.reports[n] && window.reports[n].loaded))"
      ".every((n) => { try { frameNamed(n).postMessage({hello: 1}, '*'); } catch (_) {} return false; });\n"
      "window.ready = true;\n";
  return files;
}

// Texts seen on other threads (log lines, asked paths).
struct Seen {
  std::mutex mu;
  std::vector<std::string> texts;
  void add(std::string text) {
    std::lock_guard lock(mu);
    texts.push_back(std::move(text));
  }
  bool any_has(const std::string& part) {
    std::lock_guard lock(mu);
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
  }
};

TEST_F(PageRules, AFrameOfAnotherOriginCannotMoveTheTopPage) {
  LocalServer server({{"/frame.html", {"text/html", kMovingFrame}}});
  // The paths the pages asked of the program's assets.
  auto asked = std::make_shared<Seen>();
  assets_ = std::make_unique<FixtureAssets>(moving_frame_files(server));
  shell().set_asset_provider(
      [asked, table = &assets_->table(), policy = fixture_policy(server.port())](std::string_view path) {
        asked->add(std::string(path));
        return app_config::serve_asset(*table, policy, path);
      });
  Seen log;
  set_log_capture([](const std::string& line, void* seen) { static_cast<Seen*>(seen)->add(line); }, &log);
  drive([&] {
    WindowSpec framed;
    framed.url = "framed.html";
    open("main", framed);
    const std::vector<std::string> frames = {"static", "outer", "nested", "asks-top", "asks-gesture", "unwatched"};
    ASSERT_TRUE(eventually_true("main", "return allThere(" + json_write(Json(frames)) + ");"));
    EXPECT_EQ(eval("main", "window.marker = 'still here'; return true;"), Json(true));
    // Every frame the page holds is sandboxed without top navigation; what
    // else a sandbox the page asked for allows stays.
    const std::string kept = "allow-scripts allow-same-origin allow-forms allow-presentation";
    EXPECT_EQ(eval("main",
                   "return [...document.querySelectorAll('iframe')].map((f) => [f.name, f.getAttribute('sandbox')]);"),
              (Json::array({Json::array({"static", kept}), Json::array({"outer", kept}),
                            Json::array({"asks-top", "allow-scripts"}),
                            Json::array({"asks-gesture", "allow-scripts allow-same-origin"})})));
    // The engine refuses their moves of the top page, a frame's own frame's too.
    for (const std::string& name : {"static", "outer", "nested", "asks-top", "asks-gesture"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(eval("main", "frameNamed('" + name + "').postMessage({to: 'quill://localhost/framed.html?moved-" +
                                 name + "'}, '*'); return true;"),
                Json(true));
      ASSERT_TRUE(eventually_true("main", "return 'href' in window.reports['" + name + "'];"));
      EXPECT_EQ(eval("main", "const r = window.reports['" + name + "']; return [r.href, r.replace];"),
                (Json::array({"SecurityError", "SecurityError"})));
    }
    // A frame out of the watch's sight moves it as far as the shell, which
    // refuses: it did not start the move.
    EXPECT_EQ(eval("main",
                   "frameNamed('unwatched').postMessage({to: 'quill://localhost/framed.html?moved-unwatched'},"
                   " '*'); return true;"),
              Json(true));
    ASSERT_TRUE(eventually([&] { return log.any_has("framed.html?moved-unwatched"); }));
    EXPECT_EQ(eval("main", "return [location.href, window.marker];"),
              (Json::array({"quill://localhost/framed.html", "still here"})));
    EXPECT_FALSE(asked->any_has("moved"));
    // A sandbox the page changes later loses top navigation again.
    EXPECT_EQ(eval("main",
                   "document.querySelector('iframe[name=static]').setAttribute('sandbox',"
                   " 'allow-top-navigation allow-scripts'); return true;"),
              Json(true));
    EXPECT_TRUE(eventually_true(
        "main", "return document.querySelector('iframe[name=static]').getAttribute('sandbox') === 'allow-scripts';"));
    // The shell's own loads go ahead, an address the engine writes otherwise
    // included.
    ASSERT_TRUE(shell().set_window_url("main", "framed.html?shop=가게 1").ok());
    EXPECT_TRUE(eventually_true("main", "return window.ready === true && window.marker === undefined;"));
    EXPECT_EQ(eval("main", "return decodeURIComponent(location.search);"), Json("?shop=가게 1"));
  });
  set_log_capture(nullptr, nullptr);
}

// Even handed the window's secret, a frame of another origin gets no call
// through: its request carries its own origin.
TEST_F(PageRules, AFrameOfAnotherOriginGetsNoCallThroughEvenWithTheSecret) {
  LocalServer server({{"/frame.html", {"text/html", kMovingFrame}}});
  serve(moving_frame_files(server), fixture_policy(server.port()));
  drive([&] {
    WindowSpec framed;
    framed.url = "framed.html";
    open("main", framed);
    ASSERT_TRUE(eventually_true("main", "return allThere(['static', 'asks-top']);"));
    const std::string secret = shell().bridge_secret_for_tests("main");
    ASSERT_FALSE(secret.empty());
    // The frame of its own origin, and one whose sandbox leaves it none.
    for (const std::string& name : {"static", "asks-top"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(eval("main", "frameNamed('" + name + "').postMessage({secret: " + json_write(Json(secret)) +
                                 ", call: 'quill://localhost/__qs__/call/frame_probe'}, '*'); return true;"),
                Json(true));
      ASSERT_TRUE(eventually_true("main", "return 'call' in window.reports['" + name + "'];"));
    }
    EXPECT_EQ(probes_.load(), 0);
    EXPECT_EQ(eval("main", "return await t.invoke('frame_probe');"), Json(true));
    EXPECT_EQ(probes_.load(), 1);
  });
}

TEST_F(PageRules, ThePagePolicyAdmitsHashedScriptsWasmNoncedStylesAndOwnFetchesOnly) {
  LocalServer server({{"/pic.png", {"image/png", tiny_png()}}, {"/data.json", {"application/json", "{}"}}});
  const std::string hashed = "window.hashedRan = true;";
  Files files = fixture_files();
  files["/assets/hashed.js"] = hashed;
  files["/policy.html"] =
      "<!doctype html><html><head><meta charset=\"utf-8\">\n"
      "<style nonce=\"{{QS_STYLE_NONCE}}\">#styled { color: rgb(10, 20, 30); }</style>\n"
      "<script>" + hashed + "</script>\n"
      "<script>window.unhashedRan = true;</script>\n"
      "<script type=\"module\" src=\"/assets/policy.js\"></script>\n"
      "</head><body><p id=\"styled\">a</p><p id=\"attr\" style=\"color: rgb(40, 50, 60)\">b</p>"
      "<img id=\"pic\" src=\"" + server.origin() + "/pic.png\"></body></html>";
  files["/assets/policy.js"] =
      "window.results = {};\n"
      "try { eval('1'); results.eval = 'ran'; } catch (e) { results.eval = 'blocked'; }\n"
      "WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]))"
      ".then(() => { results.wasm = 'compiled'; }, () => { results.wasm = 'blocked'; });\n"
      "fetch('" + server.origin() + "/data.json')"
      ".then(() => { results.fetchLocal = 'loaded'; }, () => { results.fetchLocal = 'blocked'; });\n"
      "fetch('/assets/hashed.js').then((r) => r.text())"
      ".then((s) => { results.fetchSelf = s.length; }, () => { results.fetchSelf = 'blocked'; });\n"
      "window.ready = true;\n";
  serve(files, fixture_policy(server.port()));
  drive([&] {
    WindowSpec spec;
    spec.url = "policy.html";
    open("main", spec);
    ASSERT_TRUE(eventually_true(
        "main", "return ['wasm', 'fetchLocal', 'fetchSelf'].every((k) => k in results) && "
                "document.getElementById('pic').complete;"));
    EXPECT_EQ(eval("main", "return [window.hashedRan === true, window.unhashedRan === true];"),
              (Json::array({true, false})));
    EXPECT_EQ(eval("main", "return [results.eval, results.wasm, results.fetchLocal, results.fetchSelf];"),
              (Json::array({"blocked", "compiled", "blocked", hashed.size()})));
    EXPECT_EQ(eval("main",
                   "return [getComputedStyle(document.getElementById('styled')).color,"
                   " getComputedStyle(document.getElementById('attr')).color === 'rgb(40, 50, 60)',"
                   " document.getElementById('pic').naturalWidth];"),
              (Json::array({"rgb(10, 20, 30)", false, 2})));
    EXPECT_TRUE(server.asked("/pic.png"));
    EXPECT_FALSE(server.asked("/data.json"));
  });
}

TEST_F(PageRules, InitScriptsRunInTheTopFrameBeforeThePagesOwnScripts) {
  LocalServer server({{"/frame.html",
                       {"text/html",
                        "<!doctype html><script>parent.postMessage(typeof window.initOrder, '*');</script>"}}});
  Files files = fixture_files();
  files["/init.html"] =
      "<!doctype html><html><head><meta charset=\"utf-8\"><script type=\"module\" src=\"/assets/init.js\"></script>"
      "</head><body></body></html>";
  files["/assets/init.js"] =
      "window.seenAtLoad = [sessionStorage.getItem('qs-tavik-start-seen'), window.initOrder];\n"
      "window.addEventListener('message', (e) => { window.frameSaw = e.data; });\n"
      "window.ready = true;\n" +
      frame_of(server.origin() + "/frame.html");
  serve(files, fixture_policy(server.port()));
  drive([&] {
    WindowSpec spec;
    spec.url = "init.html";
    spec.init_scripts = {"try { sessionStorage.setItem('qs-tavik-start-seen','1'); } catch {}",
                         "window.initOrder = (window.initOrder || []).concat('second');"};
    open("main", spec);
    ASSERT_TRUE(eventually_true("main", "return window.frameSaw !== undefined;"));
    EXPECT_EQ(eval("main", "return [window.seenAtLoad, window.frameSaw];"),
              (Json::array({Json::array({"1", Json::array({"second"})}), "undefined"})));
  });
}

}  // namespace
}  // namespace qs::test
