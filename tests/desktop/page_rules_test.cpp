// What a page may and may not do: embedded frames get no road to the core,
// the top-level page stays one of ours, window.open opens nothing, and the
// page policy served with each page holds.
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "base/log.h"
#include "desktop_fixture.h"
#include "local_server.h"
#include "x11_probe.h"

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

// The fixture's files and a page "framed.html" whose module exposes the
// bridge as window.t, then runs `module`.
Files framed_page_files(const std::string& module) {
  Files files = fixture_files();
  files["/framed.html"] =
      "<!doctype html><html><head><meta charset=\"utf-8\"><script type=\"module\" src=\"/assets/framed.js\"></script>"
      "</head><body></body></html>";
  files["/assets/framed.js"] = "import * as bridge from './bridge.js';\nwindow.t = bridge;\n" + module;
  return files;
}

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
  serve(framed_page_files("window.addEventListener('message', (e) => { window.frameReport = JSON.parse(e.data); });\n"
                          "window.ready = true;\n" +
                          frame_of(server.origin() + "/frame.html")),
        fixture_policy(server.port()));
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
    "tell({loaded: true});\n"
    "</script></body>";

// A page with frames of the local server: one in its markup and one in an
// open shadow root declared there, the others added by its module, one of
// them inside an open shadow root, and one inside a closed root declared in
// parsed markup, which no watch of the page can reach. Each frame is known
// by the window it announced itself from.
Files moving_frame_files(const LocalServer& server) {
  const std::string src = server.origin() + "/frame.html";
  Files files = fixture_files();
  files["/framed.html"] =
      "<!doctype html><html><head><meta charset=\"utf-8\"><script type=\"module\" src=\"/assets/framed.js\"></script>"
      "</head><body><iframe name=\"static\" src=\"" +
      src + "\"></iframe><div id=\"declared\"><template shadowrootmode=\"open\"><iframe name=\"declared\" src=\"" +
      src + "\"></iframe></template></div></body></html>";
  files["/assets/framed.js"] =
      "import * as bridge from './bridge.js';\n"
      "window.t = bridge;\n"
      "window.reports = {};\n"
      "window.sourceOf = {};\n"
      "window.addEventListener('message', (e) => {\n"
      "  const r = JSON.parse(e.data); window.reports[r.name] = Object.assign(window.reports[r.name] || {}, r);\n"
      "  window.sourceOf[r.name] = e.source;\n"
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
      "add(document.body.appendChild(document.createElement('div')).attachShadow({mode: 'open'}), 'shadowed');\n"
      "document.body.append(document.adoptNode(Document.parseHTMLUnsafe("
      "'<div><template shadowrootmode=\"closed\"><iframe name=\"unwatched\" src=\"" +
      src +
      "\"></iframe></template></div>').body.firstChild));\n"
      "const roots = () => [document, ...[...document.querySelectorAll('*')].map((e) => e.shadowRoot)"
      ".filter(Boolean)];\n"
      "window.frameNamed = (name) => window.sourceOf[name] || (name === 'nested' ? frameNamed('outer').frames[0]"
      " : roots().map((r) => r.querySelector(`iframe[name=\"${name}\"]`)).find(Boolean).contentWindow);\n"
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
  bool any_has(const std::string& part) { return count_has(part) > 0; }
  std::ptrdiff_t count_has(const std::string& part) {
    std::lock_guard lock(mu);
    return std::count_if(texts.begin(), texts.end(),
                         [&](const std::string& t) { return t.find(part) != std::string::npos; });
  }
};

// The shell's log lines while it lives.
struct CapturedLog : Seen {
  CapturedLog() {
    set_log_capture([](const std::string& line, void* seen) { static_cast<Seen*>(seen)->add(line); }, this);
  }
  ~CapturedLog() { set_log_capture(nullptr, nullptr); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;
  // The shell's refusals of moves to `to` so far.
  std::ptrdiff_t refusals(const std::string& to) { return count_has("a move to " + to + " that"); }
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
  CapturedLog log;
  drive([&] {
    WindowSpec framed;
    framed.url = "framed.html";
    open("main", framed);
    // A root the page's second script world attaches, where the main
    // world's own attachShadow never sees it.
    auto other = shell().eval_in_bridge_world_for_tests(
        "main",
        "const host = document.createElement('div'); host.id = 'other-world';"
        " host.attachShadow({mode: 'open'}).innerHTML = '<iframe name=\"other-world\" src=\"" +
            server.origin() + "/frame.html\"></iframe>'; document.body.append(host); return true;");
    ASSERT_TRUE(other.ok()) << other.message();
    const std::vector<std::string> frames = {"static",       "declared", "outer",       "nested",   "asks-top",
                                             "asks-gesture", "shadowed", "other-world", "unwatched"};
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
    EXPECT_EQ(eval("main",
                   "return ['#declared', 'div:not([id])', '#other-world'].map((host) =>"
                   " document.querySelector(host).shadowRoot.querySelector('iframe').getAttribute('sandbox'));"),
              (Json::array({kept, kept, kept})));
    // The engine refuses their moves of the top page, a frame's own frame's too.
    for (const std::string& name :
         {"static", "declared", "outer", "nested", "asks-top", "asks-gesture", "shadowed", "other-world"}) {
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

// Every move of the top page is judged by one rule: to the page the shell
// asked for, or a reload of the page shown. The page's own moves, by each
// road, to our own pages (the page shown among them) and to every other
// scheme, are refused; its reload goes ahead.
TEST_F(PageRules, ThePagesOwnMovesGoNowhereButToAReloadOfThePageShown) {
  LocalServer server({{"/away", {"text/html", "<!doctype html><title>away</title>"}}});
  CapturedLog log;
  drive([&] {
    open("main");
    const std::string shown = "quill://localhost/index.html";
    ASSERT_EQ(eval("main", "return location.href;"), Json(shown));
    EXPECT_EQ(eval("main", "window.marker = 'still here'; return true;"), Json(true));
    struct Case {
      const char* how;
      std::string to;
      std::string move;  // a script of the page, `to` in scope
    };
    const std::string link = "const a = document.createElement('a'); a.href = to; document.body.append(a); a.click();";
    const Case cases[] = {
        {"a link to another page of ours", "quill://localhost/index.html?by-link", link},
        {"a link to the page shown", shown, link},
        {"an address given", "quill://localhost/index.html?by-assign", "location.assign(to);"},
        {"an address put in its place", "quill://localhost/index.html?by-replace", "location.replace(to);"},
        {"a link to an empty page", "about:blank", link},
        {"an empty page given", "about:blank#given", "location.href = to;"},
        {"a srcdoc page given", "about:srcdoc", "location.href = to;"},
        {"a data page given", "data:text/html,away", "location.href = to;"},
        {"a web page given", server.origin() + "/away", "location.href = to;"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.how);
      const std::ptrdiff_t before = log.refusals(c.to);
      EXPECT_EQ(eval("main", "const to = " + json_write(Json(c.to)) + "; " + c.move + " return true;"), Json(true));
      EXPECT_TRUE(eventually([&] { return log.refusals(c.to) > before; })) << "the shell never refused it";
      EXPECT_TRUE(eventually_true("main", "return document.readyState === 'complete';"));
      ASSERT_EQ(eval("main", "return [location.href, window.marker];"), (Json::array({shown, "still here"})));
    }
    // A reload of the page shown goes ahead.
    eval_ending_page("main", "location.reload();");
    EXPECT_TRUE(eventually_true("main", "return window.ready === true && window.marker === undefined;"));
    EXPECT_EQ(eval("main", "return location.href;"), Json(shown));
  });
}

// A frame page that, told where ({to}), moves the top page there when the
// owner clicks it, and tells the top page how that went.
const char* const kClickedFrame =
    "<!doctype html><body><script>\n"
    "let to = null;\n"
    "const tell = (r) => top.postMessage(JSON.stringify(Object.assign({name: window.name}, r)), '*');\n"
    "window.addEventListener('message', (e) => { if (e.data.to) { to = e.data.to; tell({armed: to}); } });\n"
    "document.addEventListener('click', () => {\n"
    "  if (!to) return;\n"
    "  const r = {to};\n"
    "  try { top.location = to; r.moved = 'went'; } catch (err) { r.moved = err.name; }\n"
    "  to = null;\n"
    "  tell(r);\n"
    "});\n"
    "tell({loaded: true});\n"
    "</script></body>";

// A page whose module holds frames of the local server where a watch over
// its document alone does not see them: in an open shadow root, in a root
// attached (closed) after its host was placed, written into an about:blank
// frame's document, and written there by document.write; and two srcdoc
// frames. `clicked` tells a frame where to go and answers where to click it.
Files clicked_frame_files(const LocalServer& server, const std::string& frames_js) {
  return framed_page_files(
      "window.reports = {};\n"
      "window.sourceOf = {};\n"
      "window.addEventListener('message', (e) => {\n"
      "  if (typeof e.data !== 'string') return;\n"
      "  const r = JSON.parse(e.data); window.reports[r.name] = Object.assign(window.reports[r.name] || {}, r);\n"
      "  window.sourceOf[r.name] = e.source;\n"
      "});\n"
      "const src = '" +
      server.origin() +
      "/frame.html';\n"
      "window.hostOf = {};\n"
      "const frame = (name) => {\n"
      "  const f = document.createElement('iframe'); f.name = name; f.src = src; f.width = 240; f.height = 160;\n"
      "  return f;\n"
      "};\n" +
      frames_js +
      "window.clicked = (name, to) => {\n"
      "  delete window.reports[name].armed; delete window.reports[name].moved;\n"
      "  window.sourceOf[name].postMessage({to}, '*');\n"
      "  const r = window.hostOf[name].getBoundingClientRect();\n"
      "  return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];\n"
      "};\n"
      "window.ready = true;\n");
}

class ClickedFrames : public PageRules {
 protected:
  // Clicks the frame as the owner would, once it is told where to go, and
  // answers how its move went.
  std::string click_moving(const std::string& name, const std::string& to) {
    const Json at = eval("main", "return clicked(" + json_write(Json(name)) + ", " + json_write(Json(to)) + ");");
    if (!at.is_array() || at.size() != 2) return "no frame " + name;
    if (!eventually_true(
            "main", "return window.reports[" + json_write(Json(name)) + "].armed === " + json_write(Json(to)) + ";"))
      return "never armed";
    XProbe x;
    if (!x.click(shell().xid_for_tests("main"), at[0].get<int>(), at[1].get<int>())) return "no XTest";
    const std::string moved = "window.reports[" + json_write(Json(name)) + "].moved";
    if (!eventually_true("main", "return " + moved + " !== undefined;")) return "never clicked";
    const Json r = eval("main", "return " + moved + ";");
    return r.is_string() ? r.get<std::string>() : "?";
  }
  void open_framed() {
    WindowSpec framed;
    framed.url = "framed.html";
    framed.width = 1100;
    framed.height = 700;
    open("main", framed);
  }
};

TEST_F(ClickedFrames, FramesInShadowRootsAndChildDocumentsAreFencedAndCannotMoveTheTopPage) {
  LocalServer server({{"/frame.html", {"text/html", kClickedFrame}}});
  const std::string frames_js =
      // An open shadow root, its frame added at once.
      "const open = document.body.appendChild(document.createElement('div'));\n"
      "open.attachShadow({mode: 'open'}).append(window.hostOf['open-root'] = frame('open-root'));\n"
      // A closed root attached after its host was placed.
      "const late = document.body.appendChild(document.createElement('div'));\n"
      "setTimeout(() => { window.lateRoot = late.attachShadow({mode: 'closed'});"
      " window.lateRoot.append(window.hostOf['late-root'] = frame('late-root')); }, 0);\n"
      // Frames written into about:blank frames' documents, filling them.
      "const blank = (name) => {\n"
      "  const b = document.createElement('iframe'); b.width = 240; b.height = 160; document.body.append(b);\n"
      "  window.hostOf[name] = b; b.contentDocument.body.style.margin = '0';\n"
      "  return b.contentDocument;\n"
      "};\n"
      "const inner = `width=\"100%\" height=\"100%\" frameborder=\"0\" src=\"${src}\"`;\n"
      "blank('child-written').body.innerHTML = `<iframe name=\"child-written\" ${inner}></iframe>`;\n"
      "const w = blank('child-doc-write'); w.open();"
      " w.write(`<body><iframe name=\"child-doc-write\" ${inner}></iframe></body>`); w.close();"
      " w.body.style.margin = '0';\n"
      // A srcdoc frame placed with its document, and one given it later.
      "const placed = document.createElement('iframe'); placed.id = 'srcdoc-placed'; placed.width = 100;"
      " placed.height = 50; placed.srcdoc = '<p>placed</p>'; document.body.append(placed);\n"
      "const given = document.body.appendChild(document.createElement('iframe')); given.id = 'srcdoc-given';"
      " given.width = 100; given.height = 50;\n"
      "setTimeout(() => { given.srcdoc = '<p>given</p>'; }, 0);\n";
  serve(clicked_frame_files(server, frames_js), fixture_policy(server.port()));
  CapturedLog log;
  drive([&] {
    open_framed();
    const std::vector<std::string> frames = {"open-root", "late-root", "child-written", "child-doc-write"};
    ASSERT_TRUE(eventually_true("main", "return " + json_write(Json(frames)) +
                                            ".every((n) => window.reports[n] && window.reports[n].loaded);"));
    EXPECT_EQ(eval("main", "window.marker = 'still here'; return true;"), Json(true));
    const std::string kept = "allow-scripts allow-same-origin allow-forms allow-presentation";
    EXPECT_EQ(eval("main",
                   "const inner = (n) => window.hostOf[n].contentDocument.querySelector('iframe');"
                   "return [window.hostOf['open-root'], window.hostOf['late-root'], inner('child-written'),"
                   " inner('child-doc-write')].map((f) => f.getAttribute('sandbox'));"),
              (Json::array({kept, kept, kept, kept})));
    // The srcdoc frames the page holds get their documents.
    EXPECT_TRUE(eventually_true("main",
                                "const text = (id) => { const d = document.getElementById(id).contentDocument;"
                                " return d && d.body ? d.body.textContent : null; };"
                                " return text('srcdoc-placed') === 'placed' && text('srcdoc-given') === 'given';"));
    // Clicked by the owner, each tries to blank the window: its sandbox
    // refuses, and the move never reaches the shell (which refused the
    // about:blank frames' own first documents: they keep the empty ones
    // they were made with, written into above).
    const std::ptrdiff_t refused = log.refusals("about:blank");
    for (const std::string& name : frames) {
      SCOPED_TRACE(name);
      EXPECT_EQ(click_moving(name, "about:blank"), "SecurityError");
    }
    EXPECT_EQ(log.refusals("about:blank"), refused);
    EXPECT_EQ(eval("main", "return [location.href, window.marker];"),
              (Json::array({"quill://localhost/framed.html", "still here"})));
  });
}

// A frame no watch of the page can reach (in a closed root declared in
// parsed markup) keeps no sandbox; clicked by the owner it may move the top
// page, and the shell refuses each move, whatever its address.
TEST_F(ClickedFrames, AFrameTheFenceCannotReachClickedByTheOwnerCannotMoveTheTopPage) {
  LocalServer server({{"/frame.html", {"text/html", kClickedFrame}}, {"/away", {"text/html", "<title>away</title>"}}});
  const std::string frames_js =
      "const host = document.body.appendChild(document.adoptNode(Document.parseHTMLUnsafe("
      "`<div><template shadowrootmode=\"closed\"><iframe name=\"unreached\" src=\"${src}\""
      " width=\"240\" height=\"160\"></iframe></template></div>`).body.firstChild));\n"
      "host.style.width = '240px'; host.style.height = '160px';\n"
      "window.hostOf['unreached'] = host;\n";
  serve(clicked_frame_files(server, frames_js), fixture_policy(server.port()));
  CapturedLog log;
  drive([&] {
    open_framed();
    ASSERT_TRUE(
        eventually_true("main", "return !!(window.reports['unreached'] && window.reports['unreached'].loaded);"));
    EXPECT_EQ(eval("main", "window.marker = 'still here'; return true;"), Json(true));
    for (const std::string& to :
         {std::string("about:blank"), std::string("about:srcdoc"), std::string("data:text/html,away"),
          server.origin() + "/away", std::string("quill://localhost/framed.html?clicked")}) {
      SCOPED_TRACE(to);
      const std::ptrdiff_t before = log.refusals(to);
      EXPECT_EQ(click_moving("unreached", to), "went");
      EXPECT_TRUE(eventually([&] { return log.refusals(to) > before; })) << "the shell never refused it";
      EXPECT_TRUE(eventually_true("main", "return document.readyState === 'complete';"));
      ASSERT_EQ(eval("main", "return [location.href, window.marker];"),
                (Json::array({"quill://localhost/framed.html", "still here"})));
    }
  });
}

// The program's pages save files through its own commands and their
// dialogs: whatever the engine would download, for the page or one of its
// frames, is refused and said in the log, and no file is written where the
// engine puts its downloads.
TEST_F(PageRules, NoDownloadOfThePageOrItsFramesReachesTheDisk) {
  const std::string tag = std::to_string(::getpid());
  const std::string linked = "qs-linked-" + tag + ".desktop", attached = "qs-attached-" + tag + ".bin";
  LocalServer server(
      {{"/attached",
        {"text/plain", "attached", "Content-Disposition: attachment; filename=\"" + attached + "\"\r\n"}}});
  serve(framed_page_files("window.ready = true;\n"), fixture_policy(server.port()));
  CapturedLog log;
  std::vector<std::filesystem::path> places = {g_get_home_dir(), storage_.path()};
  if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) places.emplace_back(downloads);
  drive([&] {
    WindowSpec framed;
    framed.url = "framed.html";
    open("main", framed);
    EXPECT_EQ(eval("main",
                   "const a = document.createElement('a');"
                   " a.href = URL.createObjectURL(new Blob(['[Desktop Entry]'], {type: 'application/octet-stream'}));"
                   " a.download = " +
                       json_write(Json(linked)) + "; document.body.append(a); a.click(); return a.href;")
                  .get<std::string>()
                  .rfind("blob:", 0),
              0u);
    EXPECT_TRUE(eventually([&] { return log.any_has("a download of blob:"); })) << "the shell never refused it";
    // A frame the fence cannot sandbox (in a closed root declared in parsed
    // markup) loads an attachment.
    EXPECT_EQ(eval("main",
                   "document.body.append(document.adoptNode(Document.parseHTMLUnsafe("
                   "'<div><template shadowrootmode=\"closed\"><iframe src=\"" +
                       server.origin() + "/attached\"></iframe></template></div>').body.firstChild)); return true;"),
              Json(true));
    EXPECT_TRUE(eventually([&] { return log.any_has("a download of " + server.origin() + "/attached"); }))
        << "the shell never refused it";
    EXPECT_TRUE(server.asked("/attached"));
  });
  for (const auto& place : places)
    for (const std::string& name : {linked, attached}) {
      std::error_code ec;
      EXPECT_FALSE(std::filesystem::exists(place / name)) << place / name;
      std::filesystem::remove(place / name, ec);
    }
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
