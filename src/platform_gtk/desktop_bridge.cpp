// The road between pages and the core: the asset scheme (pages, the own
// pages' invokes and their answers, raw payloads up, raw and large answers
// down), other pages' invokes through the bridge world's message handler,
// replied to at once, with their answers, as events, by script evaluation
// in that world. A message's value lives in a script context of this
// process, which the own pages' calls never make.
#include <sys/random.h>

#include <cstring>

#include "base/log.h"
#include "base/text.h"
#include "platform_gtk/desktop_core.h"

namespace qs {

using desktop::Window;
using Core = DesktopShell::Core;

namespace {

// The reply to a message whose answer follows by script.
constexpr std::string_view kPendingEnvelope = R"({"k":"p"})";
// Longer answers are fetched from their download address.
constexpr std::size_t kAnswerInScriptBytes = 1u << 20;
// A page's invoke id as JSON text: a number or a short text.
constexpr std::size_t kPageIdMax = 64;

bool bridge_own_page(WebKitWebView* view) { return desktop::own_scheme(webkit_web_view_get_uri(view)); }

void finish_request(WebKitURISchemeRequest* request, int status, const std::vector<std::pair<std::string, std::string>>& headers,
                    std::vector<std::uint8_t> body) {
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer v) { delete static_cast<std::vector<std::uint8_t>*>(v); },
                                             owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    soup_message_headers_append(h, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, h);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_text(WebKitURISchemeRequest* request, int status, const std::string& type, const std::string& text) {
  finish_request(request, status, {{"Content-Type", type}}, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> out;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return out;
  std::uint8_t buf[64 * 1024];
  for (;;) {
    gssize n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  g_object_unref(body);
  return out;
}

// A request of the program's own pages carries no Origin, or one of the
// program's own scheme; a frame's carries its own.
bool from_own_origin(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = h ? soup_message_headers_get_one(h, "Origin") : nullptr;
  return !origin || desktop::own_scheme(origin);
}

// Whether the bridge's secret is what the request shows, compared in a
// time that does not depend on where they differ.
bool shows_secret(WebKitURISchemeRequest* request, const std::string& secret) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  const char* shown = h ? soup_message_headers_get_one(h, "X-Qs-Bridge") : nullptr;
  if (!shown || secret.empty() || std::strlen(shown) != secret.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < secret.size(); ++i) differ |= static_cast<unsigned char>(shown[i] ^ secret[i]);
  return differ == 0;
}

struct AssetJob {
  std::shared_ptr<const AssetProvider> provider;
  std::string path;
  AssetResponse response;
};

}  // namespace

// ---------------------------------------------------------------------------

std::string Core::fresh_token() {
  unsigned char raw[16];
  size_t got = 0;
  while (got < sizeof raw) {
    ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  return hex_encode(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
}

void Core::install_page_scripts(Window& w) {
  w.bridge_secret = fresh_token();
  webkit_user_content_manager_register_script_message_handler_with_reply(w.ucm, desktop::kBridgeHandler,
                                                                         desktop::kBridgeWorld);
  g_signal_connect(w.ucm, "script-message-with-reply-received::qs",
                   G_CALLBACK(+[](WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     return static_cast<Core*>(self)->on_script_message(ucm, value, reply);
                   }),
                   this);
  auto add = [&](std::string_view source, const char* world) {
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(std::string(source).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
              : webkit_user_script_new(std::string(source).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w.ucm, script);
    webkit_user_script_unref(script);
  };
  add(desktop::bridge_script(w.bridge_secret), desktop::kBridgeWorld);
  add(desktop::frame_fence_script(true), desktop::kBridgeWorld);
  add(desktop::frame_fence_script(false), nullptr);
  add(desktop::dialog_script(), nullptr);
  // The window's own init scripts run after the plug-ins' and before the
  // page's scripts.
  for (const auto& s : w.spec.init_scripts) add(s, nullptr);
}

Responder Core::responder_for(std::uint64_t id) {
  std::weak_ptr<Core> weak = weak_from_this();
  return Responder([weak, id](InvokeAnswer a) {
    auto core = weak.lock();
    if (!core) return;
    Core* c = core.get();
    // Answers reach the page on the GTK thread, whoever gives them.
    c->post([c, id, a = std::move(a)]() mutable { c->answer(id, std::move(a)); });
  });
}

void Core::dispatch(Invoke inv) {
  CommandHandler h;
  {
    std::lock_guard lock(wiring_mu);
    h = handler;
  }
  inv.app = shell;
  shell->dispatch_command(h, std::move(inv));
}

gboolean Core::on_script_message(WebKitUserContentManager* ucm, JSCValue* value, WebKitScriptMessageReply* reply) {
  Window* w = nullptr;
  for (auto& [_, win] : windows)
    if (win->ucm == ucm) w = win.get();
  JSCContext* ctx = jsc_value_get_context(value);
  auto reply_now = [&](const std::string& envelope) {
    JSCValue* v = jsc_value_new_string(ctx, envelope.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  };
  if (!w || exiting) {
    reply_now(error_envelope("the window is closing"));
    return TRUE;
  }
  JSCValue* command_value = jsc_value_is_array(value) ? jsc_value_object_get_property_at_index(value, 0) : nullptr;
  JSCValue* body_value = jsc_value_is_array(value) ? jsc_value_object_get_property_at_index(value, 1) : nullptr;
  JSCValue* id_value = jsc_value_is_array(value) ? jsc_value_object_get_property_at_index(value, 2) : nullptr;
  std::string command;
  if (command_value && jsc_value_is_string(command_value)) {
    char* c = jsc_value_to_string(command_value);
    command = c;
    g_free(c);
  }
  // The page's id of the invoke, which its later answer names: a number or
  // a short text, as JSON.
  std::string page_id;
  if (id_value && jsc_value_is_string(id_value)) {
    char* c = jsc_value_to_string(id_value);
    page_id = c;
    g_free(c);
    const auto id = page_id.size() <= kPageIdMax ? json_parse(page_id) : Result<Json>(fail("too long"));
    if (!id || !(id->is_number() || id->is_string())) page_id.clear();
  }
  if (id_value) g_object_unref(id_value);
  const bool raw = body_value && jsc_value_is_null(body_value);
  std::string body;
  if (body_value && jsc_value_is_string(body_value)) {
    GBytes* b = jsc_value_to_string_as_bytes(body_value);
    gsize n = 0;
    const char* p = static_cast<const char*>(g_bytes_get_data(b, &n));
    body.assign(p, n);
    g_bytes_unref(b);
  }
  if (command_value) g_object_unref(command_value);
  if (body_value) g_object_unref(body_value);
  if (command.empty() || (!raw && body.empty())) {
    reply_now(error_envelope("the bridge sent no command"));
    return TRUE;
  }
  const bool own = bridge_own_page(w->view);
  // A page that is not one of ours has none of the program's commands.
  if (!own && command.rfind("plugin:", 0) != 0) {
    reply_now(error_envelope(command_not_found_text(command), ErrorKind::NoCommand));
    return TRUE;
  }
  if (raw) {
    const std::string token = fresh_token();
    uploads[token] = desktop::Upload{w->label, w->generation, command};
    reply_now(json_write(Json{{"k", "u"}, {"t", token}}));
    return TRUE;
  }
  auto payload = json_parse(body);
  if (!payload) {
    reply_now(error_envelope("the payload is not JSON: " + payload.message()));
    return TRUE;
  }
  // Replied to now, while the message's value and its context are alive;
  // the answer follows by script (WebKit keeps its context for the values
  // of messages only while messages come, and wants a reply's value made in
  // the one it has then: a reply made later in one kept alive here is not
  // what it takes).
  reply_now(std::string(kPendingEnvelope));
  const std::uint64_t id = next_pending++;
  desktop::Pending p;
  p.page_id = std::move(page_id);
  p.label = w->label;
  p.generation = w->generation;
  pending.emplace(id, p);
  Invoke inv;
  inv.command = std::move(command);
  inv.payload = std::move(*payload);
  inv.window = w->label;
  inv.own_page = own;
  inv.reply = responder_for(id);
  dispatch(std::move(inv));
  return TRUE;
}

void Core::answer(std::uint64_t id, InvokeAnswer a) {
  auto it = pending.find(id);
  if (it == pending.end()) return;
  desktop::Pending p = it->second;
  pending.erase(it);
  Window* w = find(p.label);
  // An answer for a window that is gone, or for a page it no longer shows,
  // is dropped.
  const bool live = w && w->generation == p.generation && w->loaded && !exiting;
  if (live) {
    std::string envelope;
    switch (a.kind) {
      case InvokeAnswer::Kind::value:
        envelope = json_write(Json{{"k", "v"}, {"v", std::move(a.value)}});
        break;
      case InvokeAnswer::Kind::written: envelope = written_envelope(a.text); break;
      case InvokeAnswer::Kind::error: envelope = error_envelope(a.error, a.error_kind, a.error_code); break;
      case InvokeAnswer::Kind::error_value:
        envelope = json_write(Json{{"k", "x"}, {"v", std::move(a.value)}});
        break;
      case InvokeAnswer::Kind::bytes: {
        const std::string token = fresh_token();
        downloads[token] = desktop::Download{p.label, p.generation, std::move(a.bytes)};
        envelope = json_write(Json{{"k", "b"}, {"t", token}});
        break;
      }
    }
    if (p.request) {
      finish_text(p.request, 200, "application/json", envelope);
    } else if (!p.page_id.empty()) {
      // A large answer is fetched, never made into script.
      const std::string id = json_write(Json(p.page_id));
      if (envelope.size() > kAnswerInScriptBytes) {
        const std::string token = fresh_token();
        downloads[token] =
            desktop::Download{p.label, p.generation, std::vector<std::uint8_t>(envelope.begin(), envelope.end())};
        evaluate_in_bridge(*w, "window.__qsBridge.fetchAnswer(" + id + "," + json_write(Json(token)) + ")");
      } else {
        evaluate_in_bridge(*w, "window.__qsBridge.answer(" + id + "," + json_write(Json(envelope)) + ")");
      }
    }
  } else if (p.request) {
    GError* gone = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "window gone");
    webkit_uri_scheme_request_finish_error(p.request, gone);
    g_error_free(gone);
  }
  if (p.request) g_object_unref(p.request);
}

void Core::drop_pending_of(std::string_view label) {
  // Raw payloads and answers an earlier page never fetched go with it.
  Window* now = find(label);
  const std::uint64_t current = now && now->loaded ? now->generation : 0;
  for (auto it = uploads.begin(); it != uploads.end();)
    it = it->second.label == label && it->second.generation != current ? uploads.erase(it) : std::next(it);
  for (auto it = downloads.begin(); it != downloads.end();)
    it = it->second.label == label && it->second.generation != current ? downloads.erase(it) : std::next(it);
  for (auto it = pending.begin(); it != pending.end();) {
    if (it->second.label != label) {
      ++it;
      continue;
    }
    // Only answers for earlier documents go; the document now showing keeps
    // its own.
    Window* w = find(label);
    if (w && w->generation == it->second.generation && w->loaded) {
      ++it;
      continue;
    }
    desktop::Pending& p = it->second;
    if (p.request) {
      GError* gone = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "page gone");
      webkit_uri_scheme_request_finish_error(p.request, gone);
      g_error_free(gone);
      g_object_unref(p.request);
    }
    it = pending.erase(it);
  }
}

// ---------------------------------------------------------------------------
// The asset scheme

void Core::on_scheme_request(WebKitURISchemeRequest* request) {
  const std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto window_of_view = [&]() -> Window* {
    for (auto& [_, win] : windows)
      if (win->view == view) return win.get();
    return nullptr;
  };

  if (path.rfind(desktop::kCallPath, 0) == 0)
    return on_call_request(request, window_of_view(), path.substr(desktop::kCallPath.size()));

  if (path.rfind(desktop::kUploadPath, 0) == 0) {
    auto it = uploads.find(path.substr(desktop::kUploadPath.size()));
    Window* w = window_of_view();
    // One upload per token, only from the page that was handed it.
    if (it == uploads.end() || !w || w->label != it->second.label || w->generation != it->second.generation) {
      if (it != uploads.end()) uploads.erase(it);
      return finish_text(request, 404, "text/plain", "");
    }
    desktop::Upload up = it->second;
    uploads.erase(it);
    const std::uint64_t id = next_pending++;
    desktop::Pending p;
    p.request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    p.label = up.label;
    p.generation = up.generation;
    pending.emplace(id, p);
    Invoke inv;
    inv.command = up.command;
    inv.payload = nullptr;
    inv.raw = read_body(request);
    inv.window = up.label;
    inv.own_page = bridge_own_page(w->view);
    inv.reply = responder_for(id);
    dispatch(std::move(inv));
    return;
  }

  if (path.rfind(desktop::kDownloadPath, 0) == 0) {
    auto it = downloads.find(path.substr(desktop::kDownloadPath.size()));
    Window* w = window_of_view();
    if (it == downloads.end() || !w || w->label != it->second.label || w->generation != it->second.generation)
      return finish_text(request, 404, "text/plain", "");
    std::vector<std::uint8_t> bytes = std::move(it->second.bytes);
    downloads.erase(it);
    return finish_request(request, 200, {{"Content-Type", "application/octet-stream"}}, std::move(bytes));
  }

  std::shared_ptr<const AssetProvider> provider;
  {
    std::lock_guard lock(wiring_mu);
    provider = assets;
  }
  if (!provider || !*provider) return finish_text(request, 404, "text/plain", "");
  // Large files are decompressed off the GTK thread.
  auto* job = new AssetJob{std::move(provider), path, {}};
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* req = static_cast<WebKitURISchemeRequest*>(data);
        auto* j = static_cast<AssetJob*>(g_task_get_task_data(G_TASK(result)));
        finish_request(req, j->response.status, j->response.headers, std::move(j->response.body));
        g_object_unref(req);
      },
      g_object_ref(request));
  g_task_set_task_data(task, job, [](gpointer j) { delete static_cast<AssetJob*>(j); });
  g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
    auto* j = static_cast<AssetJob*>(data);
    try {
      j->response = (*j->provider)(j->path);
    } catch (const std::exception& e) {
      log_line("shell", std::string("asset request failed: ") + e.what());
      j->response = AssetResponse{500, {}, {}};
    }
    g_task_return_boolean(t, TRUE);
  });
  g_object_unref(task);
}

void Core::on_call_request(WebKitURISchemeRequest* request, Window* w, std::string_view command_part) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // Only the bridge's world of a window's page knows its secret, and no
  // frame of another origin may call even with it.
  if (!w || !method || std::strcmp(method, "POST") != 0 || !from_own_origin(request) ||
      !shows_secret(request, w->bridge_secret))
    return finish_text(request, 404, "text/plain", "");
  auto refuse = [&](const std::string& envelope) { finish_text(request, 200, "application/json", envelope); };
  if (exiting) return refuse(error_envelope("the window is closing"));
  char* unescaped = g_uri_unescape_string(std::string(command_part).c_str(), nullptr);
  const std::string command = unescaped ? unescaped : "";
  g_free(unescaped);
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  const char* kind = h ? soup_message_headers_get_one(h, "X-Qs-Body") : nullptr;
  const bool raw = kind && std::strcmp(kind, "raw") == 0;
  std::vector<std::uint8_t> body = read_body(request);
  if (command.empty() || (!raw && body.empty())) return refuse(error_envelope("the bridge sent no command"));
  const bool own = bridge_own_page(w->view);
  if (!own && command.rfind("plugin:", 0) != 0)
    return refuse(error_envelope(command_not_found_text(command), ErrorKind::NoCommand));
  Invoke inv;
  if (raw) {
    inv.payload = nullptr;
    inv.raw = std::move(body);
  } else {
    auto payload = json_parse(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!payload) return refuse(error_envelope("the payload is not JSON: " + payload.message()));
    inv.payload = std::move(*payload);
  }
  const std::uint64_t id = next_pending++;
  desktop::Pending p;
  p.request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  p.label = w->label;
  p.generation = w->generation;
  pending.emplace(id, p);
  inv.command = command;
  inv.window = w->label;
  inv.own_page = own;
  inv.reply = responder_for(id);
  dispatch(std::move(inv));
}

// ---------------------------------------------------------------------------
// Events

void Core::evaluate_in_bridge(Window& w, const std::string& script) {
  webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), desktop::kBridgeWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

Status Core::deliver(Window& w, std::string_view event, const Json& payload) {
  if (!w.loaded) return fail("the page of window " + w.label + " is not loaded");
  auto it = w.listens.find(event);
  if (it == w.listens.end() || it->second.empty()) return {};
  Json ids = Json::array();
  for (auto id : it->second) ids.push_back(id);
  // The page receives the text the program's JSON writer made; nothing of
  // it becomes script.
  const std::string text = json_write(Json::array({std::move(ids), std::string(event), payload}));
  evaluate_in_bridge(w, "window.__qsBridge.event(" + json_write(Json(text)) + ")");
  return {};
}

}  // namespace qs
