// What a page may and may not do: embedded frames get no road to the core,
// the top-level page stays one of ours, window.open opens nothing, and the
// page policy served with each page holds.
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
    WindowSpec spec;
    spec.url = "framed.html";
    open("main", spec);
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
