// Windows: one GtkWindow with one WebKitWebView per label, their events,
// operations, queries and the monitors.
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "base/log.h"
#include "platform_gtk/desktop_core.h"
#include "platform_gtk/web_process.h"

namespace qs {

using desktop::own_scheme;
using desktop::Window;
using Core = DesktopShell::Core;

bool desktop::own_scheme(const char* uri) {
  if (!uri) return false;
  const std::string prefix = std::string(kAssetScheme) + ":";
  return std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

namespace {

Error windows_no_window(std::string_view label) { return fail("no window labelled " + std::string(label)); }

std::string page_url(std::string_view url) {
  if (url.find("://") != std::string_view::npos) return std::string(url);
  std::string out(kAssetScheme);
  out += "://localhost/";
  while (!url.empty() && url.front() == '/') url.remove_prefix(1);
  out.append(url);
  return out;
}

// Schemes a frame of our pages may load: ours, the web, and the page's own
// in-memory ones.
bool frame_scheme_allowed(const char* uri) {
  if (!uri) return false;
  for (const char* s : {"http:", "https:", "about:", "data:", "blob:"})
    if (std::strncmp(uri, s, std::strlen(s)) == 0) return true;
  return own_scheme(uri);
}

// An address as the engine writes it in the navigations it asks about. Its
// request object reads the text as Latin-1, so bytes beyond ASCII (and
// spaces and controls) are escaped first, as its parser would.
std::string engine_address(const std::string& url) {
  gchar* ascii = g_uri_escape_string(url.c_str(), "!#$%&'()*+,/:;=?@[]\"<>\\^`{|}", FALSE);
  WebKitURIRequest* request = webkit_uri_request_new(ascii);
  const char* parsed = webkit_uri_request_get_uri(request);
  std::string out = parsed ? parsed : ascii;
  g_object_unref(request);
  g_free(ascii);
  return out;
}

int round_int(double v) { return static_cast<int>(std::lround(v)); }

GdkPixbuf* pixbuf_of(const RgbaImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                                            image.width * 4);
  g_bytes_unref(bytes);
  return pb;
}

MonitorInfo monitor_info(GdkMonitor* m, int index) {
  MonitorInfo info;
  const char* model = gdk_monitor_get_model(m);
  info.name = model && *model ? model : "monitor-" + std::to_string(index);
  GdkRectangle g{}, wa{};
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &wa);
  const int s = gdk_monitor_get_scale_factor(m);
  info.scale = s;
  info.bounds = Rect{g.x * s, g.y * s, g.width * s, g.height * s};
  info.work_area = Rect{wa.x * s, wa.y * s, wa.width * s, wa.height * s};
  info.primary = gdk_monitor_is_primary(m);
  return info;
}

// The paths of the local files among dropped URIs, in drop order.
std::vector<std::string> local_paths(const std::vector<std::string>& uris) {
  std::vector<std::string> out;
  for (const auto& uri : uris) {
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!path) continue;
    // Paths that are not UTF-8 are shown with U+FFFD in their place.
    gchar* text = g_utf8_make_valid(path, -1);
    out.emplace_back(text);
    g_free(text);
    g_free(path);
  }
  return out;
}

bool is_file_drag(GtkWidget* widget, GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;  // a drag inside the page
  (void)widget;
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
    const bool uris = name && std::strcmp(name, "text/uri-list") == 0;
    g_free(name);
    if (uris) return true;
  }
  return false;
}

PhysicalPoint scaled(Window* w, gint x, gint y) {
  const int s = gtk_widget_get_scale_factor(w->window);
  return PhysicalPoint{x * s, y * s};
}

// --- signal handlers --------------------------------------------------------

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->core->exiting) return FALSE;
  WindowEvent ev;
  ev.kind = WindowEvent::Kind::close_requested;
  w->core->window_event(*w, ev);
  return ev.close_prevented ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->core->on_destroyed(w);
}

gboolean on_geometry_check(gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->geometry_source = 0;
  Core* c = w->core;
  if (c->exiting) return G_SOURCE_REMOVE;
  WindowState s = c->state_of(*w);
  // Where the owner or the window manager put it is what it reports once
  // it is off the screen again.
  if (s.position_known && gtk_widget_get_mapped(w->window)) w->asked_position = s.outer_position;
  if (s.position_known && s.outer_position != w->last_position) {
    const bool first = w->last_position.x == -1 && w->last_position.y == -1;
    w->last_position = s.outer_position;
    if (!first) {
      WindowEvent ev;
      ev.kind = WindowEvent::Kind::moved;
      ev.position = s.outer_position;
      c->window_event(*w, ev);
    }
  }
  if (w->pending_size && s.inner_size == *w->pending_size) w->pending_size.reset();
  if (s.inner_size != w->last_size) {
    const bool first = w->last_size.width == -1;
    w->last_size = s.inner_size;
    if (!first) {
      WindowEvent ev;
      ev.kind = WindowEvent::Kind::resized;
      ev.size = s.inner_size;
      c->window_event(*w, ev);
    }
  }
  return G_SOURCE_REMOVE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // GTK settles its own idea of the geometry after this event; one look
  // covers a burst of them.
  if (!w->geometry_source) w->geometry_source = g_idle_add_full(G_PRIORITY_HIGH_IDLE, on_geometry_check, data, nullptr);
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  WindowEvent ev;
  ev.kind = WindowEvent::Kind::focused;
  w->core->window_event(*w, ev);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  WindowEvent ev;
  ev.kind = WindowEvent::Kind::unfocused;
  w->core->window_event(*w, ev);
  return FALSE;
}

void on_scale(GObject*, GParamSpec*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const int s = gtk_widget_get_scale_factor(w->window);
  if (s == w->last_scale) return;
  w->last_scale = s;
  WindowEvent ev;
  ev.kind = WindowEvent::Kind::scale_changed;
  ev.scale = s;
  w->core->window_event(*w, ev);
}

void on_realize(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // An input region asked before the window existed on the display.
  if (w->input_region) (void)w->core->apply(*w, window_op::SetInputRegion{w->input_region});
}

void on_show(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->page_waits) w->core->load_page(*w, w->spec.url);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event == WEBKIT_LOAD_FINISHED) return w->core->page_process_busy();
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document: its registrations start afresh and its answers belong
  // to it alone.
  ++w->generation;
  w->loaded = true;
  w->listens.clear();
  w->core->drop_pending_of(w->label);
  w->core->mirror_set(*w);
}

gboolean on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->loaded = false;
  w->give_back_asked = false;
  w->given_back.reset();
  w->listens.clear();
  w->core->drop_pending_of(w->label);
  w->core->mirror_set(*w);
  log_line("shell", "the page of window " + w->label + " ended");
  return FALSE;
}

// Whether a move of the top page to `uri` may go ahead: to the page the
// shell asked for, or a reload of the page shown. A frame of another origin
// may point the top page at any address (its `top.location`, a link or a
// form aimed at the top), but it cannot reload it.
bool top_move_admitted(Window& w, WebKitNavigationAction* action, const char* uri) {
  if (!w.asked_page.empty() && w.asked_page == uri) {
    w.asked_page.clear();
    return true;
  }
  const char* shown = webkit_web_view_get_uri(w.view);
  return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD && shown &&
         std::strcmp(shown, uri) == 0;
}

// Addresses the engine loads with no response to judge (an empty document).
bool about_address(const char* uri) { return std::strncmp(uri, "about:", 6) == 0; }

void refuse_move(Window& w, WebKitPolicyDecision* decision, const char* uri) {
  log_line("shell", "window " + w.label + ": a move to " + uri + " that the shell did not start was refused");
  webkit_policy_decision_ignore(decision);
}

// A frame's srcdoc document goes ahead when the fence has seen a frame of
// the page ask for one; the top page's move to it is refused.
void decide_srcdoc(Window& w, WebKitPolicyDecision* decision) {
  struct Asked {
    WebKitPolicyDecision* decision;
    std::string label;
  };
  static constexpr std::string_view kAsk = "window.__qsFence.srcdocAwaited()";
  webkit_web_view_evaluate_javascript(
      w.view, kAsk.data(), static_cast<gssize>(kAsk.size()), desktop::kBridgeWorld, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        const bool awaited = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        if (awaited) {
          webkit_policy_decision_use(asked->decision);
        } else {
          log_line("shell", "window " + asked->label + ": a move to about:srcdoc that no frame asked for was refused");
          webkit_policy_decision_ignore(asked->decision);
        }
        g_object_unref(asked->decision);
      },
      new Asked{WEBKIT_POLICY_DECISION(g_object_ref(decision)), w.label});
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* w = static_cast<Window*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // window.open and target=_blank open nothing here; links go through
      // the opener.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (!frame_scheme_allowed(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // The engine does not say which frame a navigation moves. A move of
      // the top page to an address with a response of its own is judged at
      // that response, where it does (below); our own addresses and about:
      // have none to judge there, so a navigation to one is judged here,
      // whatever it moves, as a move of the top page. No frame of ours loads
      // one of our pages, and a frame refused about:blank keeps the empty
      // document it was made with.
      if ((own_scheme(uri) || about_address(uri)) && !top_move_admitted(*w, action, uri)) {
        if (std::strcmp(uri, "about:srcdoc") == 0)
          decide_srcdoc(*w, decision);
        else
          refuse_move(*w, decision, uri);
        return TRUE;
      }
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Every other move of the top page is refused here: it stays on our
      // own addresses, judged above. Frames load what the page's policy
      // admits.
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (webkit_response_policy_decision_is_main_frame_main_resource(response) && !own_scheme(uri)) {
        refuse_move(*w, decision, uri);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// A load that failed or was refused leaves the page as it was: no error
// page of the engine takes its place.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) { return TRUE; }

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  // Our pages' alert and confirm go through the dialog plug-in; what still
  // arrives here comes from frames and is dismissed.
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    default:
      break;
  }
  return TRUE;
}

gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto* w = static_cast<Window*>(data);
  bool allow = false;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Only the microphone, only for our own page in the two windows that
    // record the owner's voice.
    allow = webkit_user_media_permission_is_for_audio_device(media) &&
            !webkit_user_media_permission_is_for_video_device(media) &&
            (w->label == kMainWindow || w->label == kCompanionWindow) && own_scheme(webkit_web_view_get_uri(view));
  }
  if (allow)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

// A key, a button or the wheel on a window's page: the owner at work.
gboolean on_owner_input(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Window*>(data)->core->page_process_busy();
  return FALSE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    w->press_button = event->button;
    w->press_x_root = event->x_root;
    w->press_y_root = event->y_root;
    w->press_time = event->time;
  }
  return FALSE;
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!is_file_drag(widget, context)) return FALSE;
  WindowEvent ev;
  ev.kind = w->drag_inside ? WindowEvent::Kind::drag_over : WindowEvent::Kind::drag_enter;
  ev.position = scaled(w, x, y);
  w->drag_inside = true;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  w->core->window_event(*w, ev);
  return TRUE;  // the page itself never sees the files
}

void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!w->drag_inside) return;
  w->drag_inside = false;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  WindowEvent ev;
  ev.kind = WindowEvent::Kind::drag_leave;
  w->core->window_event(*w, ev);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!is_file_drag(widget, context)) return FALSE;
  w->drop_pending = true;
  w->drop_at = scaled(w, x, y);
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
                  gpointer user) {
  auto* w = static_cast<Window*>(user);
  if (!w->drop_pending) return;
  w->drop_pending = false;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(data)) {
    for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
    g_strfreev(list);
  }
  gtk_drag_finish(context, TRUE, FALSE, time);
  WindowEvent ev;
  ev.kind = WindowEvent::Kind::drop;
  ev.position = w->drop_at;
  ev.paths = local_paths(uris);
  w->core->window_event(*w, ev);
}

}  // namespace

// ---------------------------------------------------------------------------

bool Core::is_x11() const {
  GdkDisplay* d = gdk_display_get_default();
  return d && GDK_IS_X11_DISPLAY(d);
}

bool Core::is_wayland() const {
  GdkDisplay* d = gdk_display_get_default();
  return d && std::strcmp(G_OBJECT_TYPE_NAME(d), "GdkWaylandDisplay") == 0;
}

Window* Core::find(std::string_view label) {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

void Core::window_event(Window& w, WindowEvent& ev) {
  if (exiting) return;
  std::string label = w.label;
  shell->dispatch_window_event(label, ev);
}

Status Core::create(const WindowSpec& spec) {
  if (exiting) return fail("the program is ending");
  if (find(spec.label)) return fail("a window labelled " + spec.label + " exists");
  ensure_context();
  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->core = this;
  w->label = spec.label;
  w->spec = spec;
  w->always_on_top = spec.always_on_top;
  w->skip_taskbar = spec.skip_taskbar;

  w->ucm = webkit_user_content_manager_new();
  install_page_scripts(*w);
  w->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", w->ucm, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The hardware-acceleration policy stays the engine's default: with
  // "never" a page stops painting after the first click into a field under
  // the X input method, GTK's choice for Korean, Japanese, Chinese and Thai
  // when no input method is set. The pages themselves are painted on the
  // processor (open_desktop_display).
  // The owner's voice is recorded by the page; each request still asks
  // on_permission, which grants the microphone only to our own page in the
  // main and companion windows.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // Stand-in capture devices for a display without any (the desktop tests).
  if (std::getenv("QS_WEBVIEW_MOCK_MEDIA")) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  if (std::getenv("QS_WEBVIEW_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w->window);
  gtk_window_set_title(win, spec.title.c_str());
  gtk_window_set_default_size(win, std::max(spec.width, 1), std::max(spec.height, 1));
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(win, spec.resizable);
  // GTK makes a window the owner cannot resize at least 200 x 200 unless
  // its own size is asked for: the companion's square and the mini window's
  // one line are smaller.
  if (!spec.resizable) gtk_widget_set_size_request(w->window, std::max(spec.width, 1), std::max(spec.height, 1));
  gtk_window_set_decorated(win, spec.decorations);
  gtk_window_set_keep_above(win, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, spec.skip_taskbar);
  gtk_window_set_focus_on_map(win, spec.focus);
  if (GdkPixbuf* icon = pixbuf_of(options.window_icon)) {
    gtk_window_set_icon(win, icon);
    g_object_unref(icon);
  }
  if (spec.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(w->window);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w->window, rgba);
    gtk_widget_set_app_paintable(w->window, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
  }
  if (spec.position) {
    const int scale = std::max(1, gtk_widget_get_scale_factor(w->window));
    const double f = spec.position->logical ? 1.0 : 1.0 / scale;
    gtk_window_move(win, round_int(spec.position->x * f), round_int(spec.position->y * f));
    w->asked_position = PhysicalPoint{round_int(spec.position->x * f) * scale, round_int(spec.position->y * f) * scale};
  } else if (spec.center) {
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  }
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w);
  g_signal_connect(w->window, "configure-event", G_CALLBACK(on_configure), w);
  // After GTK's own handler has marked the window active or not: a listener
  // that asks for the focus gets the one the event brought.
  g_signal_connect_after(w->window, "focus-in-event", G_CALLBACK(on_focus_in), w);
  g_signal_connect_after(w->window, "focus-out-event", G_CALLBACK(on_focus_out), w);
  g_signal_connect(w->window, "notify::scale-factor", G_CALLBACK(on_scale), w);
  g_signal_connect_after(w->window, "realize", G_CALLBACK(on_realize), w);
  g_signal_connect(w->window, "show", G_CALLBACK(on_show), w);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_process_gone), w);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(w->view, "create", G_CALLBACK(on_create), w);
  g_signal_connect(w->view, "load-failed", G_CALLBACK(on_load_failed), w);
  g_signal_connect(w->view, "script-dialog", G_CALLBACK(on_script_dialog), w);
  g_signal_connect(w->view, "permission-request", G_CALLBACK(on_permission), w);
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_button_press), w);
  for (const char* input : {"key-press-event", "button-press-event", "scroll-event"})
    g_signal_connect(w->view, input, G_CALLBACK(on_owner_input), w);
  g_signal_connect(w->view, "drag-motion", G_CALLBACK(on_drag_motion), w);
  g_signal_connect(w->view, "drag-leave", G_CALLBACK(on_drag_leave), w);
  g_signal_connect(w->view, "drag-drop", G_CALLBACK(on_drag_drop), w);
  g_signal_connect(w->view, "drag-data-received", G_CALLBACK(on_drag_data), w);

  gtk_widget_show(GTK_WIDGET(w->view));
  gtk_widget_realize(w->window);
  w->last_scale = gtk_widget_get_scale_factor(w->window);
  if (spec.fullscreen) {
    gtk_window_fullscreen(win);
    w->fullscreen = true;
  }
  windows.emplace(spec.label, std::move(owned));
  order.push_back(spec.label);
  if (spec.visible) {
    gtk_widget_show(w->window);
    if (spec.focus) gtk_window_present(win);
  }
  if (spec.visible || !spec.page_when_shown)
    load_page(*w, spec.url);
  else
    w->page_waits = true;
  mirror_set(*w);
  return {};
}

void Core::load_page(Window& w, std::string_view url) {
  w.loaded = false;
  w.page_waits = false;
  if (!accessibility_bus_answered) {
    std::erase_if(waiting_pages, [&](const auto& p) { return p.first == w.label; });
    waiting_pages.emplace_back(w.label, std::string(url));
    return;
  }
  w.asked_page = engine_address(page_url(url));
  webkit_web_view_load_uri(w.view, w.asked_page.c_str());
}

void Core::accessibility_bus_known() {
  if (accessibility_bus_answered) return;
  accessibility_bus_answered = true;
  for (auto& [label, url] : std::exchange(waiting_pages, {}))
    if (Window* w = find(label); w && !w->destroying) load_page(*w, url);
}

Status Core::destroy(std::string_view label) {
  Window* w = find(label);
  if (!w) return windows_no_window(label);
  if (w->destroying) return {};
  w->destroying = true;
  gtk_widget_destroy(w->window);
  return {};
}

void Core::on_destroyed(Window* w) {
  const std::string label = w->label;
  // The widgets still send a few signals while they go; none may reach the
  // record freed below.
  g_signal_handlers_disconnect_by_data(w->window, w);
  g_signal_handlers_disconnect_by_data(w->view, w);
  drop_pending_of(label);
  for (auto it = downloads.begin(); it != downloads.end();)
    it = it->second.label == label ? downloads.erase(it) : std::next(it);
  for (auto it = uploads.begin(); it != uploads.end();)
    it = it->second.label == label ? uploads.erase(it) : std::next(it);
  g_object_unref(w->ucm);
  if (w->geometry_source) g_source_remove(w->geometry_source);
  w->geometry_source = 0;
  auto it = windows.find(label);
  std::unique_ptr<Window> gone = std::move(it->second);
  windows.erase(it);
  order.erase(std::remove(order.begin(), order.end(), label), order.end());
  mirror_erase(label);
  if (exiting) return;
  WindowEvent ev;
  ev.kind = WindowEvent::Kind::destroyed;
  shell->dispatch_window_event(label, ev);
  // The last window gone asks to exit, without a code.
  if (windows.empty()) post([this] { handle_exit_request(std::nullopt); });
}

// ---------------------------------------------------------------------------
// Operations

Status Core::apply(Window& w, const WindowOp& op) {
  GtkWindow* win = GTK_WINDOW(w.window);
  const int scale = std::max(1, gtk_widget_get_scale_factor(w.window));
  const bool wayland = is_wayland();
  GdkWindow* gw = gtk_widget_get_window(w.window);

  if (std::holds_alternative<window_op::Focus>(op)) {
    if (!gtk_widget_get_visible(w.window)) gtk_widget_show(w.window);
    if (gw && is_x11())
      gtk_window_present_with_time(win, gdk_x11_get_server_time(gw));
    else
      gtk_window_present(win);
  } else if (std::holds_alternative<window_op::Center>(op)) {
    if (wayland) return unsupported("placing a window");
    auto m = monitor_of(w);
    if (!m) return fail("the window lies on no monitor");
    WindowState s = state_of(w);
    // A size just asked for counts before the window system confirms it;
    // the frame adds what it adds now.
    PhysicalSize outer = s.outer_size;
    if (w.pending_size) {
      outer.width += w.pending_size->width - s.inner_size.width;
      outer.height += w.pending_size->height - s.inner_size.height;
    }
    const Rect& a = m->work_area;
    const int cx = (a.x + (a.width - outer.width) / 2) / scale, cy = (a.y + (a.height - outer.height) / 2) / scale;
    gtk_window_move(win, cx, cy);
    w.asked_position = PhysicalPoint{cx * scale, cy * scale};
  } else if (std::holds_alternative<window_op::Minimize>(op)) {
    gtk_window_iconify(win);
  } else if (std::holds_alternative<window_op::Unminimize>(op)) {
    gtk_window_deiconify(win);
  } else if (std::holds_alternative<window_op::Maximize>(op)) {
    gtk_window_maximize(win);
  } else if (std::holds_alternative<window_op::Unmaximize>(op)) {
    gtk_window_unmaximize(win);
  } else if (std::holds_alternative<window_op::ToggleMaximize>(op)) {
    if (gtk_window_is_maximized(win))
      gtk_window_unmaximize(win);
    else
      gtk_window_maximize(win);
  } else if (std::holds_alternative<window_op::StartDragging>(op)) {
    if (!w.press_button) return fail("no pointer button was pressed on the window");
    gtk_window_begin_move_drag(win, static_cast<gint>(w.press_button), round_int(w.press_x_root),
                               round_int(w.press_y_root), w.press_time);
  } else if (std::holds_alternative<window_op::RequestAttention>(op)) {
    gtk_window_set_urgency_hint(win, TRUE);
  } else if (std::holds_alternative<window_op::ToggleDevtools>(op)) {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.view);
    if (w.inspector_open)
      webkit_web_inspector_close(inspector);
    else
      webkit_web_inspector_show(inspector);
    w.inspector_open = !w.inspector_open;
  } else if (auto* p = std::get_if<window_op::SetPosition>(&op)) {
    if (wayland) return unsupported("placing a window");
    const double f = p->position.logical ? 1.0 : 1.0 / scale;
    gtk_window_move(win, round_int(p->position.x * f), round_int(p->position.y * f));
    w.asked_position = PhysicalPoint{round_int(p->position.x * f) * scale, round_int(p->position.y * f) * scale};
  } else if (auto* z = std::get_if<window_op::SetSize>(&op)) {
    const double f = z->size.logical ? 1.0 : 1.0 / scale;
    const int lw = std::max(1, round_int(z->size.width * f)), lh = std::max(1, round_int(z->size.height * f));
    if (!gtk_window_get_resizable(win)) gtk_widget_set_size_request(w.window, lw, lh);
    gtk_window_resize(win, lw, lh);
    w.pending_size = PhysicalSize{lw * scale, lh * scale};
  } else if (auto* m = std::get_if<window_op::SetMinSize>(&op)) {
    const double f = m->size.logical ? 1.0 : 1.0 / scale;
    GdkGeometry hints{};
    hints.min_width = round_int(m->size.width * f);
    hints.min_height = round_int(m->size.height * f);
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  } else if (auto* t = std::get_if<window_op::SetTitle>(&op)) {
    gtk_window_set_title(win, t->title.c_str());
    mirror_set(w);
  } else if (auto* a = std::get_if<window_op::SetAlwaysOnTop>(&op)) {
    if (wayland) return unsupported("keeping a window on top");
    gtk_window_set_keep_above(win, a->on);
    w.always_on_top = a->on;
  } else if (auto* d = std::get_if<window_op::SetDecorations>(&op)) {
    gtk_window_set_decorated(win, d->on);
  } else if (auto* r = std::get_if<window_op::SetResizable>(&op)) {
    // A fixed window keeps the size it has; a size asked for one that the
    // owner may resize would hold the owner back.
    int cw = 0, ch = 0;
    gtk_window_get_size(win, &cw, &ch);
    gtk_widget_set_size_request(w.window, r->on ? -1 : cw, r->on ? -1 : ch);
    gtk_window_set_resizable(win, r->on);
  } else if (auto* k = std::get_if<window_op::SetSkipTaskbar>(&op)) {
    if (wayland) return unsupported("hiding a taskbar entry");
    gtk_window_set_skip_taskbar_hint(win, k->on);
    gtk_window_set_skip_pager_hint(win, k->on);
    w.skip_taskbar = k->on;
  } else if (auto* f = std::get_if<window_op::SetFullscreen>(&op)) {
    w.fullscreen = f->on;
    if (!f->on) {
      gtk_window_unfullscreen(win);
    } else if (f->monitor.empty()) {
      gtk_window_fullscreen(win);
    } else {
      GdkDisplay* display = gdk_display_get_default();
      const int n = gdk_display_get_n_monitors(display);
      int index = -1;
      for (int i = 0; i < n && index < 0; ++i)
        if (monitor_info(gdk_display_get_monitor(display, i), i).name == f->monitor) index = i;
      if (index < 0) return fail("no monitor named " + f->monitor);
      gtk_window_fullscreen_on_monitor(win, gtk_widget_get_screen(w.window), index);
    }
  } else if (std::holds_alternative<window_op::SetContentProtected>(op)) {
    // No Linux equivalent: nothing changes (capabilities() says so).
  } else if (auto* i = std::get_if<window_op::SetInputRegion>(&op)) {
    w.input_region = i->rects;
    if (!gtk_widget_get_realized(w.window)) return {};
    if (!i->rects) {
      gtk_widget_input_shape_combine_region(w.window, nullptr);
    } else {
      cairo_region_t* region = cairo_region_create();
      for (const Rect& r : *i->rects) {
        const cairo_rectangle_int_t c{r.x, r.y, r.width, r.height};
        cairo_region_union_rectangle(region, &c);
      }
      gtk_widget_input_shape_combine_region(w.window, region);
      cairo_region_destroy(region);
    }
  }
  return {};
}

// ---------------------------------------------------------------------------
// Queries

WindowState Core::state_of(Window& w) {
  WindowState s;
  GtkWindow* win = GTK_WINDOW(w.window);
  s.label = w.label;
  s.title = gtk_window_get_title(win) ? gtk_window_get_title(win) : "";
  s.url = w.spec.url;
  const int scale = std::max(1, gtk_widget_get_scale_factor(w.window));
  s.scale = scale;
  s.visible = gtk_widget_get_visible(w.window);
  s.focused = gtk_window_is_active(win);
  s.decorated = gtk_window_get_decorated(win);
  s.resizable = gtk_window_get_resizable(win);
  s.always_on_top = w.always_on_top;
  s.skip_taskbar = w.skip_taskbar;
  s.transparent = w.spec.transparent;
  s.maximized = gtk_window_is_maximized(win);
  int iw = 0, ih = 0;
  gtk_window_get_size(win, &iw, &ih);
  s.inner_size = {iw * scale, ih * scale};
  s.outer_size = s.inner_size;
  if (!is_wayland() && w.asked_position) s.outer_position = s.inner_position = *w.asked_position;
  if (GdkWindow* gw = gtk_widget_get_window(w.window)) {
    const GdkWindowState st = gdk_window_get_state(gw);
    s.minimized = st & GDK_WINDOW_STATE_ICONIFIED;
    s.fullscreen = st & GDK_WINDOW_STATE_FULLSCREEN;
    if (st & GDK_WINDOW_STATE_ABOVE) s.always_on_top = true;
    if (is_wayland()) {
      s.position_known = false;
    } else {
      int ox = 0, oy = 0, ix = 0, iy = 0;
      gdk_window_get_root_origin(gw, &ox, &oy);
      gdk_window_get_origin(gw, &ix, &iy);
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gw, &frame);
      s.outer_position = {ox * scale, oy * scale};
      s.inner_position = {ix * scale, iy * scale};
      s.outer_size = {frame.width * scale, frame.height * scale};
      // Off the screen the window system tells nothing: the place asked for.
      // Just shown, the window manager may hold it in a frame not yet
      // placed (at 0, 0) until it maps the frame where the window asked.
      bool off_screen = !gtk_widget_get_mapped(w.window);
      if (XWindowAttributes a{}; !off_screen && is_x11())
        off_screen = XGetWindowAttributes(GDK_WINDOW_XDISPLAY(gw), GDK_WINDOW_XID(gw), &a) && a.map_state != IsViewable;
      if (off_screen && w.asked_position) s.outer_position = s.inner_position = *w.asked_position;
      // The server's own size of the window, read with its frame, so the
      // two agree (GTK learns of a resize a little later).
      if (is_x11()) {
        ::Window root = 0;
        int gx = 0, gy = 0;
        unsigned int cw = 0, ch = 0, border = 0, depth = 0;
        if (XGetGeometry(GDK_WINDOW_XDISPLAY(gw), GDK_WINDOW_XID(gw), &root, &gx, &gy, &cw, &ch, &border, &depth))
          s.inner_size = {static_cast<int>(cw), static_cast<int>(ch)};
      }
    }
  }
  return s;
}

std::vector<MonitorInfo> Core::list_monitors() const {
  std::vector<MonitorInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) out.push_back(monitor_info(gdk_display_get_monitor(display, i), i));
  return out;
}

std::optional<MonitorInfo> Core::monitor_of(Window& w) const {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* gw = gtk_widget_get_window(w.window);
  if (!display || !gw) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_window(display, gw);
  if (!m) return std::nullopt;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i)
    if (gdk_display_get_monitor(display, i) == m) return monitor_info(m, i);
  return monitor_info(m, 0);
}

// ---------------------------------------------------------------------------

Status DesktopShell::drop_files_for_tests(std::string_view label, const std::vector<std::string>& uris) {
  return core_->call_status([c = core_.get(), l = std::string(label), uris]() -> Status {
    Window* w = c->find(l);
    if (!w) return windows_no_window(l);
    for (auto kind : {WindowEvent::Kind::drag_enter, WindowEvent::Kind::drag_over, WindowEvent::Kind::drag_leave}) {
      WindowEvent ev;
      ev.kind = kind;
      c->window_event(*w, ev);
    }
    WindowEvent drop;
    drop.kind = WindowEvent::Kind::drop;
    drop.paths = local_paths(uris);
    c->window_event(*w, drop);
    return {};
  });
}

// The start of the windows' page processes is over at the first quiet
// spell after their pages have loaded: no page load and none of the
// owner's input for a few seconds, so that the screen the owner opened
// first is in. Each page process is asked once then to give back the pages
// its start read; one that several windows share gives them back for the
// first ask. A page process started again (after its end) is asked anew.
void DesktopShell::Core::page_process_busy() {
  constexpr guint kQuietSeconds = 3;
  if (options.web_process_folder.empty()) return;
  bool waiting = false;
  for (const auto& [_, w] : windows) waiting = waiting || (w->loaded && !w->give_back_asked);
  if (!waiting) return;
  if (give_back_source) g_source_remove(give_back_source);
  give_back_source = g_timeout_add_seconds(
      kQuietSeconds,
      +[](gpointer data) -> gboolean {
        auto* core = static_cast<Core*>(data);
        core->give_back_source = 0;
        for (auto& [_, w] : core->windows)
          if (w->loaded && !w->destroying && !w->give_back_asked) core->ask_page_process_give_back(*w);
        return G_SOURCE_REMOVE;
      },
      this);
}

void DesktopShell::Core::stop_page_process_give_back() {
  if (give_back_source) g_source_remove(give_back_source);
  give_back_source = 0;
}

void DesktopShell::Core::ask_page_process_give_back(Window& w) {
  w.give_back_asked = true;
  struct Ask {
    std::weak_ptr<Core> core;
    std::string label;
  };
  webkit_web_view_send_message_to_page(
      w.view, webkit_user_message_new(desktop::kGiveBackStartUpPages, nullptr), nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Ask> ask(static_cast<Ask*>(data));
        GError* error = nullptr;
        WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (error) {
          log_line("shell", "window " + ask->label + ": its page process gave nothing back: " + error->message);
          g_error_free(error);
          return;
        }
        GVariant* bytes = webkit_user_message_get_parameters(reply);
        const std::shared_ptr<Core> core = ask->core.lock();
        Window* w = core ? core->find(ask->label) : nullptr;
        if (w && bytes && g_variant_is_of_type(bytes, G_VARIANT_TYPE_UINT64)) {
          w->given_back = g_variant_get_uint64(bytes);
          if (*w->given_back)
            log_line("shell", "window " + ask->label + ": its page process gave back " +
                                  std::to_string(*w->given_back >> 20) + " MiB of its start's pages");
        }
        g_object_unref(reply);
      },
      new Ask{weak_from_this(), w.label});
}

}  // namespace qs
