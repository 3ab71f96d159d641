/*
 * Turns calls from any thread into work for the one thread that owns the GTK windows. Calls that
 * need a result go through call or call_status and wait for it; the others are queued with post
 * and return before the work has run. A mirror of the window records, under its own mutex, answers
 * simple lookups without that thread. run builds the web context, calls the setup hook and turns
 * the main loop until an exit request is accepted, then shuts everything down. Handlers and
 * listeners are copied under a lock and called outside it.
 */
#include "platform_gtk/desktop_shell.h"

#include <cstdlib>
#include <exception>

#include "base/files.h"
#include "base/log.h"
#include "base/time_slice.h"
#include "platform_gtk/desktop_core.h"

namespace qs {

using desktop::Window;

// Call this before any other GTK use: the choice of backend counts only until the display is
// opened, which the last line does.
bool open_desktop_display() {
  // GTK 3 on native Wayland cannot place windows or tell the pointer;
  // XWayland can. The user's own choice stays.
  const char* backend = std::getenv("GDK_BACKEND");
  // An empty GDK_BACKEND counts as unset. The order is the preference: X11 is tried first, native
  // Wayland only if that fails.
  if (!backend || !*backend) gdk_set_allowed_backends("x11,wayland");
  // Our pages are forms, cards and text: the web processes paint them on
  // the processor and only composite through GL, so a new owner's first
  // start does not wait on the driver compiling the painter's shaders. Set
  // before the first web process starts, which inherits it; the user's
  // own value stays.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  // The checking form returns false when no display can be opened, where gtk_init would end the
  // program.
  return gtk_init_check(nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Core: the queue to the GTK thread

void DesktopShell::Core::post(std::function<void()> fn) {
  std::lock_guard lock(queue_mu);
  // After the shell has closed, work is dropped without notice, so a caller must not count on
  // posted work having run.
  if (closed) return;
  queue.push_back(std::move(fn));
  // A nonzero source means a drain is waiting or running and will reach the item just added: three
  // posts before the loop turns make one source and three runs. The source holds a bare pointer to
  // the core, so the destructor has to remove it.
  if (drain_source) return;
  // One source drains the whole queue, so work keeps the order it was
  // posted in.
  drain_source = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer self) -> gboolean {
        static_cast<Core*>(self)->drain();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void DesktopShell::Core::drain() {
  for (;;) {
    std::function<void()> fn;
    {
      // The lock covers only the taking of one item. Work runs without it, so it may post more,
      // and that runs later in this same drain.
      std::lock_guard lock(queue_mu);
      if (queue.empty()) {
        // Cleared under the same lock as the empty check. A post either comes before it and its
        // item is found, or comes after it, sees zero and adds a new source; no item is left
        // waiting without one.
        drain_source = 0;
        return;
      }
      fn = std::move(queue.front());
      queue.pop_front();
    }
    // An exception must not pass through GLib's C frames. One failed item is logged and the next
    // ones still run.
    try {
      fn();
    } catch (const std::exception& e) {
      log_line("shell", std::string("event-loop work failed: ") + e.what());
    }
  }
}

// Reads the widgets, so it belongs on the GTK thread. Other threads see a change to a window only
// after this has been called for it.
void DesktopShell::Core::mirror_set(const Window& w) {
  std::lock_guard lock(mirror_mu);
  // An existing entry is kept and refreshed. Only a new label joins the order, so none stands
  // there twice.
  auto [it, fresh] = mirror.try_emplace(w.label);
  if (fresh) mirror_order.push_back(w.label);
  it->second.record.label = w.label;
  it->second.record.url = w.spec.url;
  it->second.record.title = gtk_window_get_title(GTK_WINDOW(w.window)) ? gtk_window_get_title(GTK_WINDOW(w.window)) : "";
  it->second.record.visible = gtk_widget_get_visible(w.window);
  it->second.loaded = w.loaded;
}

void DesktopShell::Core::mirror_erase(std::string_view label) {
  // The map and the order change under one lock because windows() looks up each ordered label
  // without checking that it is found. An unknown label changes nothing.
  std::lock_guard lock(mirror_mu);
  if (auto it = mirror.find(label); it != mirror.end()) mirror.erase(it);
  mirror_order.erase(std::remove(mirror_order.begin(), mirror_order.end(), label), mirror_order.end());
}

// The web engine learns the accessibility bus's address from the session
// bus, waiting on this thread (up to 30 s) before its first page process;
// the first ask also starts the bus's launcher, which under load takes
// seconds. Asked here without waiting, the engine's own ask later finds the
// launcher running. Pages load once the answer (or its failure) is in.
void DesktopShell::Core::ask_accessibility_bus() {
  const char* known = std::getenv("AT_SPI_BUS_ADDRESS");
  // An address already in the environment needs no question, so the pages are released at once.
  if (known && *known) return accessibility_bus_known();
  // The weak pointer travels through both callbacks as plain data, and just one of them frees it:
  // the first if there is no session bus, otherwise the second. It is weak because the answer may
  // come after the core has gone.
  auto* weak = new std::weak_ptr<Core>(weak_from_this());
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* res, gpointer data) {
        GDBusConnection* bus = g_bus_get_finish(res, nullptr);
        if (!bus) {
          std::unique_ptr<std::weak_ptr<Core>> w(static_cast<std::weak_ptr<Core>*>(data));
          if (auto core = w->lock()) core->accessibility_bus_known();
          return;
        }
        g_dbus_connection_call(
            bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
            G_DBUS_CALL_FLAGS_NONE, 30000, nullptr,
            [](GObject* source, GAsyncResult* res, gpointer data) {
              std::unique_ptr<std::weak_ptr<Core>> w(static_cast<std::weak_ptr<Core>*>(data));
              // The address itself is not used; only the arrival of a reply or a failure counts.
              // The call gives up after 30000 ms, so the pages are not held back for ever.
              if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr))
                g_variant_unref(reply);
              if (auto core = w->lock()) core->accessibility_bus_known();
            },
            data);
        // The call under way keeps its own reference to the connection, so this one can go.
        g_object_unref(bus);
      },
      weak);
}

namespace {

// The program's pages save files through its own commands (their dialogs),
// never through the engine: whatever the engine would download, for a page
// or any frame it holds, is refused before a place is chosen for it, and
// said in the log.
gboolean refuse_download_place(WebKitDownload* download, gchar*, gpointer) {
  // TRUE tells the engine that the question of a place has been dealt with, so its own default
  // handling does not choose one.
  webkit_download_cancel(download);
  return TRUE;
}

void refuse_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  log_line("shell", std::string("a download of ") + (uri ? uri : "an unknown address") + " was refused");
  // Connected before the cancel, so that a request for a place that still comes is refused as
  // well.
  g_signal_connect(download, "decide-destination", G_CALLBACK(refuse_download_place), nullptr);
  webkit_download_cancel(download);
}

}  // namespace

void DesktopShell::Core::ensure_context() {
  // Later calls do nothing, so whoever needs the context may call this first.
  if (context) return;
  ask_accessibility_bus();
  const fs::path base = options.storage_dir / "webview";
  (void)ensure_owner_only_dir(options.storage_dir);
  (void)ensure_owner_only_dir(base);
  (void)ensure_owner_only_dir(base / "cache");
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", (base / "cache").c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the data manager.
  g_object_unref(data);
  if (!options.web_process_folder.empty())
    webkit_web_context_set_web_extensions_directory(context, options.web_process_folder.c_str());
  g_signal_connect(context, "download-started", G_CALLBACK(refuse_download), nullptr);
  webkit_web_context_register_uri_scheme(
      context, std::string(kAssetScheme).c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<Core*>(self)->on_scheme_request(request); },
      this, nullptr);
  // Pages of the program's own scheme count as a secure origin, as https ones do, and the scheme
  // takes part in cross-origin requests. Both are set before any page loads.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAssetScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAssetScheme).c_str());
}

void DesktopShell::Core::handle_exit_request(std::optional<int> code) {
  // Once an exit is under way further requests are ignored, so the first accepted code stands.
  if (exiting) return;
  // The listener is copied and called without the lock, so it may itself replace the listener or
  // call back into the shell.
  RunEventListener listener;
  {
    std::lock_guard lock(wiring_mu);
    listener = run_listener;
  }
  RunEvent ev;
  ev.kind = RunEvent::Kind::exit_requested;
  ev.exit_code = code;
  if (listener) listener(*shell, ev);
  // A listener that prevents the exit leaves everything as it was, and a later request asks it
  // again.
  if (ev.exit_prevented) return;
  exiting = true;
  // A request without a code ends with 0; exit(3) ends with 3.
  exit_code = code.value_or(0);
  RunEvent end;
  end.kind = RunEvent::Kind::exit;
  if (listener) listener(*shell, end);
  if (loop) g_main_loop_quit(loop);
}

void DesktopShell::Core::shut_down() {
  // Set here too, for a run that ends without an exit request, such as after a failed setup:
  // requests made while the windows go are then ignored.
  exiting = true;
  stop_page_process_give_back();
  tray_shut_down();
  // Destroying the windows ends their web processes before the program does.
  std::vector<std::string> labels = order;
  for (const auto& l : labels) (void)destroy(l);
  // A pending call may hold a reference to its scheme request. It is released here without an
  // answer, as no page is left to read one.
  for (auto& [id, p] : pending)
    if (p.request) g_object_unref(p.request);
  pending.clear();
  uploads.clear();
  downloads.clear();
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// ---------------------------------------------------------------------------
// DesktopShell

DesktopShell::DesktopShell(DesktopOptions options) : core_(std::make_shared<Core>(this, std::move(options))) {}

DesktopShell::~DesktopShell() {
  end_refs();
  // After a normal run the windows are already gone. This serves a shell dropped without one, and
  // runs before the queue's lock is taken because the events it handles may post.
  if (core_->here() && !core_->windows.empty()) core_->shut_down();
  std::lock_guard lock(core_->queue_mu);
  // From here post drops its work, and what is still queued is thrown away unrun. Removing the
  // source matters because it points at the core.
  core_->closed = true;
  core_->queue.clear();
  if (core_->drain_source) g_source_remove(core_->drain_source);
  core_->drain_source = 0;
  if (core_->here()) core_->stop_page_process_give_back();
}

void DesktopShell::set_command_handler(CommandHandler handler) {
  std::lock_guard lock(core_->wiring_mu);
  core_->handler = std::move(handler);
}
void DesktopShell::set_run_event_listener(RunEventListener listener) {
  std::lock_guard lock(core_->wiring_mu);
  core_->run_listener = std::move(listener);
}
// run copies the hook once, before calling it, so it must be set before run.
void DesktopShell::set_setup_hook(SetupHook hook) {
  std::lock_guard lock(core_->wiring_mu);
  core_->setup = std::move(hook);
}
void DesktopShell::set_asset_provider(AssetProvider provider) {
  std::lock_guard lock(core_->wiring_mu);
  // Each call makes a new object and leaves the old one unchanged, so whoever still holds the
  // earlier pointer keeps a whole provider.
  core_->assets = std::make_shared<const AssetProvider>(std::move(provider));
}

void DesktopShell::set_window_icon(const RgbaImage& icon) {
  (void)core_->call([c = core_.get(), icon] {
    // Changes only the stored option; this call does not touch windows that are already open.
    c->options.window_icon = icon;
    return true;
  });
}

Status DesktopShell::create_window(const WindowSpec& spec) {
  // The specification is copied into the work, as labels and texts are in the calls below: the
  // caller may stop waiting before the work runs, so the work must not refer to the caller's
  // arguments.
  return core_->call_status([c = core_.get(), spec] { return c->create(spec); });
}

std::optional<WindowRecord> DesktopShell::window(std::string_view label) const {
  // Answers from the mirror without waiting for the GTK thread, so the copy shows the window as it
  // was at its last mirror_set.
  std::lock_guard lock(core_->mirror_mu);
  auto it = core_->mirror.find(label);
  if (it == core_->mirror.end()) return std::nullopt;
  return it->second.record;
}

std::vector<WindowRecord> DesktopShell::windows() const {
  std::lock_guard lock(core_->mirror_mu);
  std::vector<WindowRecord> out;
  for (const auto& l : core_->mirror_order) out.push_back(core_->mirror.find(l)->second.record);
  return out;
}

namespace {
Error desktop_no_window(std::string_view label) { return fail("no window labelled " + std::string(label)); }
}  // namespace

Status DesktopShell::show_window(std::string_view label) {
  return core_->call_status([c = core_.get(), l = std::string(label)]() -> Status {
    Window* w = c->find(l);
    if (!w) return desktop_no_window(l);
    gtk_widget_show(w->window);
    // Showing alone does not bring back a minimised window or raise one behind others; these two
    // calls do. The mirror follows last, so that it records the window as visible.
    gtk_window_deiconify(GTK_WINDOW(w->window));
    gtk_window_present(GTK_WINDOW(w->window));
    c->mirror_set(*w);
    return {};
  });
}

Status DesktopShell::hide_window(std::string_view label) {
  return core_->call_status([c = core_.get(), l = std::string(label)]() -> Status {
    Window* w = c->find(l);
    if (!w) return desktop_no_window(l);
    gtk_widget_hide(w->window);
    c->mirror_set(*w);
    return {};
  });
}

Status DesktopShell::set_window_url(std::string_view label, std::string_view url) {
  return core_->call_status([c = core_.get(), l = std::string(label), u = std::string(url)]() -> Status {
    Window* w = c->find(l);
    if (!w) return desktop_no_window(l);
    // Stored before the mirror is refreshed, since the mirror takes its address from here.
    w->spec.url = u;
    c->load_page(*w, u);
    c->mirror_set(*w);
    return {};
  });
}

Status DesktopShell::close_window(std::string_view label) {
  // The mirror lets a missing window be reported at once. Success means only that the request was
  // queued: the window may stay open, or be gone already when the work runs.
  if (!window(label)) return desktop_no_window(label);
  // As the close button does: the delete event reaches the listener, which
  // may hold the window back.
  core_->post([c = core_.get(), l = std::string(label)] {
    if (Window* w = c->find(l)) gtk_window_close(GTK_WINDOW(w->window));
  });
  return {};
}

Status DesktopShell::destroy_window(std::string_view label) {
  if (!window(label)) return desktop_no_window(label);
  // On the GTK thread the window is destroyed before this returns and the result is the real one.
  // From any other thread the work is queued and its result dropped.
  if (core_->here()) return core_->destroy(label);
  core_->post([c = core_.get(), l = std::string(label)] { (void)c->destroy(l); });
  return {};
}

Status DesktopShell::window_do(std::string_view label, const WindowOp& op) {
  return core_->call_status([c = core_.get(), l = std::string(label), op]() -> Status {
    Window* w = c->find(l);
    if (!w) return desktop_no_window(l);
    return c->apply(*w, op);
  });
}

Result<WindowState> DesktopShell::window_state(std::string_view label) const {
  auto r = core_->call([c = core_.get(), l = std::string(label)]() -> Result<WindowState> {
    Window* w = c->find(l);
    if (!w) return desktop_no_window(l);
    return c->state_of(*w);
  });
  // Two failures are kept apart: an empty r means that no answer came in time, while a missing
  // window is an error inside the answer.
  if (!r) return fail("the window system did not answer in time");
  return std::move(*r);
}

std::vector<MonitorInfo> DesktopShell::monitors() const {
  auto r = core_->call([c = core_.get()] { return c->list_monitors(); });
  return r ? std::move(*r) : std::vector<MonitorInfo>{};
}

Result<std::optional<MonitorInfo>> DesktopShell::current_monitor(std::string_view label) const {
  auto r = core_->call([c = core_.get(), l = std::string(label)]() -> Result<std::optional<MonitorInfo>> {
    Window* w = c->find(l);
    if (!w) return desktop_no_window(l);
    return c->monitor_of(*w);
  });
  if (!r) return fail("the window system did not answer in time");
  return std::move(*r);
}

Result<std::optional<MonitorInfo>> DesktopShell::primary_monitor() const {
  auto r = core_->call([c = core_.get()]() -> Result<std::optional<MonitorInfo>> {
    // GTK on Wayland has no primary monitor to tell.
    if (c->is_wayland()) return unsupported("primary monitor");
    // A display with no primary monitor is no error: the result succeeds and holds no value.
    for (const auto& m : c->list_monitors())
      if (m.primary) return std::optional<MonitorInfo>(m);
    return std::optional<MonitorInfo>();
  });
  if (!r) return fail("the window system did not answer in time");
  return std::move(*r);
}

Result<std::optional<PhysicalPoint>> DesktopShell::cursor_position() const {
  auto r = core_->call([c = core_.get()]() -> Result<std::optional<PhysicalPoint>> {
    if (c->is_wayland()) return unsupported("pointer position");
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // No pointer device gives a success without a value, unlike Wayland, which gives an error.
    if (!pointer) return std::optional<PhysicalPoint>();
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // GTK counts in logical pixels, so the position is multiplied by the scale of the monitor
    // under the pointer: (500, 300) at scale 2 becomes (1000, 600). Without a monitor there the
    // scale is 1.
    GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
    const int scale = m ? gdk_monitor_get_scale_factor(m) : 1;
    return std::optional<PhysicalPoint>(PhysicalPoint{x * scale, y * scale});
  });
  if (!r) return fail("the window system did not answer in time");
  return std::move(*r);
}

Status DesktopShell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  {
    std::lock_guard lock(core_->mirror_mu);
    auto it = core_->mirror.find(label);
    if (it == core_->mirror.end()) return desktop_no_window(label);
    // Known at once from the mirror, so the caller hears of a page that is not ready. What goes
    // wrong after the work is queued is not reported.
    if (!it->second.loaded) return fail("the page of window " + std::string(label) + " is not loaded");
  }
  core_->post([c = core_.get(), l = std::string(label), e = std::string(event), payload] {
    if (Window* w = c->find(l)) (void)c->deliver(*w, e, payload);
  });
  return {};
}

void DesktopShell::emit_all(std::string_view event, const Json& payload) {
  core_->post([c = core_.get(), e = std::string(event), payload] {
    // Each window is tried in turn and its result ignored, so one page that cannot take the event
    // does not keep it from the rest.
    for (const auto& l : c->order)
      if (Window* w = c->find(l)) (void)c->deliver(*w, e, payload);
  });
}

Status DesktopShell::send_to_channel(std::string_view label, std::uint64_t channel, const Json& message) {
  {
    std::lock_guard lock(core_->mirror_mu);
    auto it = core_->mirror.find(label);
    if (it == core_->mirror.end()) return desktop_no_window(label);
    if (!it->second.loaded) return fail("the page of window " + std::string(label) + " is not loaded");
  }
  // Written twice on purpose: the inner text is the JSON the bridge passes on, the outer one makes
  // it a quoted string in the script. Channel 7 with the message "hi" gives [7,"hi"] and then
  // channel("[7,\"hi\"]").
  std::string script = "window.__qsBridge.channel(" + json_write(Json(json_write(Json::array({channel, message})))) + ")";
  core_->post([c = core_.get(), l = std::string(label), script = std::move(script)] {
    // Checked again, since the page may have started another load after the mirror was read.
    if (Window* w = c->find(l); w && w->loaded) c->evaluate_in_bridge(*w, script);
  });
  return {};
}

Status DesktopShell::listen(std::string_view label, std::string_view event, std::uint64_t handler) {
  return core_->call_status([c = core_.get(), l = std::string(label), e = std::string(event), handler]() -> Status {
    Window* w = c->find(l);
    if (!w) return desktop_no_window(l);
    auto& ids = w->listens[e];
    // Registering the same handler twice for an event keeps it once, so one unlisten is enough to
    // remove it.
    if (std::find(ids.begin(), ids.end(), handler) == ids.end()) ids.push_back(handler);
    return {};
  });
}

void DesktopShell::unlisten(std::string_view label, std::string_view event, std::uint64_t handler) {
  // Queued like the events themselves, so an event emitted before this is still delivered to the
  // handler first.
  core_->post([c = core_.get(), l = std::string(label), e = std::string(event), handler] {
    Window* w = c->find(l);
    if (!w) return;
    auto it = w->listens.find(e);
    if (it == w->listens.end()) return;
    it->second.erase(std::remove(it->second.begin(), it->second.end(), handler), it->second.end());
  });
}

Status DesktopShell::tray_create(const TraySpec& spec) {
  return core_->call_status([c = core_.get(), spec] { return c->tray_create(spec); });
}
bool DesktopShell::tray_exists(std::string_view id) const {
  auto r = core_->call([c = core_.get(), i = std::string(id)] { return c->tray_exists(i); });
  // No answer in time reads as no tray icon.
  return r && *r;
}
void DesktopShell::tray_remove(std::string_view id) {
  (void)core_->call([c = core_.get(), i = std::string(id)] {
    c->tray_remove(i);
    return true;
  });
}
Status DesktopShell::tray_set_icon(std::string_view id, const RgbaImage& icon) {
  return core_->call_status([c = core_.get(), i = std::string(id), icon] { return c->tray_icon(i, icon); });
}
Status DesktopShell::tray_set_tooltip(std::string_view id, std::string_view text) {
  return core_->call_status([c = core_.get(), i = std::string(id), t = std::string(text)] { return c->tray_tooltip(i, t); });
}
Status DesktopShell::tray_set_title(std::string_view id, std::string_view text) {
  return core_->call_status([c = core_.get(), i = std::string(id), t = std::string(text)] { return c->tray_title(i, t); });
}
Status DesktopShell::tray_set_menu_on_left_click(std::string_view id, bool on) {
  return core_->call_status([c = core_.get(), i = std::string(id), on] { return c->tray_left_click(i, on); });
}
Status DesktopShell::menu_set_text(std::string_view item_id, std::string_view text) {
  return core_->call_status([c = core_.get(), i = std::string(item_id), t = std::string(text)] { return c->menu_text(i, t); });
}
Status DesktopShell::menu_set_checked(std::string_view item_id, bool checked) {
  return core_->call_status([c = core_.get(), i = std::string(item_id), checked] { return c->menu_checked(i, checked); });
}
Status DesktopShell::menu_set_enabled(std::string_view item_id, bool enabled) {
  return core_->call_status([c = core_.get(), i = std::string(item_id), enabled] { return c->menu_enabled(i, enabled); });
}
Status DesktopShell::menu_insert(std::string_view parent_id, std::size_t position, const MenuEntry& entry) {
  return core_->call_status(
      [c = core_.get(), p = std::string(parent_id), position, entry] { return c->menu_insert(p, position, entry); });
}
Status DesktopShell::menu_remove(std::string_view item_id) {
  return core_->call_status([c = core_.get(), i = std::string(item_id)] { return c->menu_remove(i); });
}

void DesktopShell::message_dialog(MessageDialog dialog, DialogDone done) {
  // Returns before the box is shown, and the callback later runs on the GTK thread. After the
  // shell has closed the work is dropped and the callback is not called.
  core_->post([c = core_.get(), dialog = std::move(dialog), done = std::move(done)]() mutable {
    c->message_dialog(std::move(dialog), std::move(done));
  });
}

void DesktopShell::file_dialog(FileDialog dialog, FileDialogDone done) {
  core_->post([c = core_.get(), dialog = std::move(dialog), done = std::move(done)]() mutable {
    c->file_dialog(std::move(dialog), std::move(done));
  });
}

ShellCapabilities DesktopShell::capabilities() const {
  auto r = core_->call([c = core_.get()] {
    ShellCapabilities caps;
    const bool x11 = c->is_x11();
    caps.backend = x11 ? "x11" : c->is_wayland() ? "wayland" : "other";
    caps.windows = true;
    // The chain gives all four the same value, so under Wayland each of them is false, as are the
    // three on the next line.
    caps.place_windows = caps.read_positions = caps.keep_on_top = caps.skip_taskbar = x11;
    caps.pointer_position = caps.primary_monitor = caps.precise_work_areas = x11;
    caps.input_region = true;
    caps.fullscreen = true;
    GdkScreen* screen = gdk_screen_get_default();
    caps.transparency = screen && gdk_screen_is_composited(screen);
    // A tray host whose presence is not known yet is reported as absent.
    caps.tray = c->tray_host_present().value_or(false);
    caps.tray_left_click_reaches_program = false;
    // Passed on as it is, so the reader can tell "not known yet" from "no".
    caps.notifications = c->notification_server();
    caps.content_protection = false;
    caps.global_shortcut = false;
    return caps;
  });
  return r ? *r : ShellCapabilities{};
}

Status DesktopShell::open_external(std::string_view url) { return spawn_xdg_open(url); }

void DesktopShell::post(std::function<void()> fn) { core_->post(std::move(fn)); }

void DesktopShell::exit(int code) {
  // Goes through the queue, so work posted earlier runs first, and the listener may still prevent
  // the exit.
  core_->post([c = core_.get(), code] { c->handle_exit_request(code); });
}

// False before and after run, even on the thread that made the shell.
bool DesktopShell::on_loop_thread() const { return core_->running.load() && core_->here(); }

int DesktopShell::run() {
  Core& c = *core_;
  if (!c.here()) {
    log_line("shell", "the desktop shell runs only on the thread that made it");
    return 1;
  }
  // Comes before the setup hook, so windows made there find the context ready.
  c.ensure_context();
  c.loop = g_main_loop_new(nullptr, FALSE);
  // Set before the hook, so on_loop_thread is already true inside it.
  c.running.store(true);
  SetupHook setup;
  RunEventListener listener;
  {
    std::lock_guard lock(c.wiring_mu);
    setup = c.setup;
    // Taken before the hook runs: a listener set inside the hook receives the exit events, which
    // read it afresh, but not the ready event.
    listener = c.run_listener;
  }
  int code = 0;
  bool setup_failed = false;
  if (setup) {
    Status st = setup(*this);
    // A failed setup skips the ready event, the loop and the restart, yet still shuts down,
    // because the hook may have made windows already.
    if (!st) {
      log_line("shell", "setup failed: " + st.message());
      setup_failed = true;
      code = 1;
    }
  }
  if (!setup_failed) {
    if (listener) {
      RunEvent ev;
      ev.kind = RunEvent::Kind::ready;
      listener(*this, ev);
    }
    // The windows' thread waits on every command's answer: woken, it takes
    // the processor at once even when the computer is busy.
    ask_short_time_slice();
    // Quitting a loop that has not started has no effect, so an exit accepted before this point is
    // seen here instead.
    if (!c.exiting) g_main_loop_run(c.loop);
    code = c.exit_code;
  }
  // The windows go while the loop object still exists. The pointer is cleared after its release so
  // that nothing quits a freed loop.
  c.shut_down();
  c.running.store(false);
  g_main_loop_unref(c.loop);
  c.loop = nullptr;
  // Only once the windows and their web processes have been ended, so that a new instance does not
  // run beside them.
  if (!setup_failed) restart_if_requested();
  return code;
}

// ---------------------------------------------------------------------------
// Test hooks

namespace {

// Must be called from a thread other than the GTK one: the script runs as posted work, and waiting
// on that thread would hold back its own answer until the limit. A null world means the page's
// main world.
Result<Json> eval_in_world(const std::shared_ptr<DesktopShell::Core>& core, std::string_view label,
                           std::string_view body, std::chrono::milliseconds limit, const char* world) {
  struct Job {
    std::promise<Result<Json>> done;
  };
  // Shared between the waiting caller and the script's callback. After a timeout the callback can
  // still set its promise, though no one reads it.
  auto job = std::make_shared<Job>();
  auto answer = job->done.get_future();
  core->post([c = core.get(), l = std::string(label), b = std::string(body), world, job] {
    Window* w = c->find(l);
    if (!w) return job->done.set_value(desktop_no_window(l));
    const std::string wrapped = "return JSON.stringify(await (async () => {" + b + "\n})() ?? null);";
    auto* holder = new std::shared_ptr<Job>(job);
    webkit_web_view_call_async_javascript_function(
        w->view, wrapped.c_str(), -1, nullptr, world, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<Job>> j(static_cast<std::shared_ptr<Job>*>(data));
          GError* error = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (!v) {
            (*j)->done.set_value(fail(std::string("script failed: ") + (error ? error->message : "?")));
            if (error) g_error_free(error);
            return;
          }
          // A result that is not a string is reported as JSON null.
          char* text = jsc_value_is_string(v) ? jsc_value_to_string(v) : nullptr;
          (*j)->done.set_value(text ? json_parse(text) : Result<Json>(Json(nullptr)));
          g_free(text);
          g_object_unref(v);
        },
        holder);
  });
  if (answer.wait_for(limit) != std::future_status::ready) return fail("the page did not answer in time");
  return answer.get();
}

}  // namespace

Result<Json> DesktopShell::eval_for_tests(std::string_view label, std::string_view body,
                                          std::chrono::milliseconds limit) {
  return eval_in_world(core_, label, body, limit, nullptr);
}

Result<Json> DesktopShell::eval_in_bridge_world_for_tests(std::string_view label, std::string_view body) {
  return eval_in_world(core_, label, body, std::chrono::seconds(20), desktop::kBridgeWorld);
}

unsigned long DesktopShell::xid_for_tests(std::string_view label) const {
  auto r = core_->call([c = core_.get(), l = std::string(label)]() -> unsigned long {
    Window* w = c->find(l);
    if (!w || !c->is_x11()) return 0;
    // A widget has no window before it is realized, so 0 stands for that as well as for a missing
    // label, a display other than X11 and no answer.
    GdkWindow* gw = gtk_widget_get_window(w->window);
    return gw ? GDK_WINDOW_XID(gw) : 0;
  });
  return r ? *r : 0;
}

std::string DesktopShell::bridge_secret_for_tests(std::string_view label) const {
  auto r = core_->call([c = core_.get(), l = std::string(label)]() -> std::string {
    Window* w = c->find(l);
    return w ? w->bridge_secret : std::string();
  });
  return r ? *r : std::string();
}

Status DesktopShell::screenshot_for_tests(const std::filesystem::path& png) const {
  return core_->call_status([p = png]() -> Status {
    GdkWindow* root = gdk_get_default_root_window();
    // Takes the whole root window, so whatever else is on the screen is in the picture too.
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (!shot) return fail("no screenshot");
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(shot, p.c_str(), "png", &error, nullptr);
    g_object_unref(shot);
    if (!saved) {
      std::string why = error ? error->message : "?";
      if (error) g_error_free(error);
      return fail("screenshot not saved: " + why);
    }
    return {};
  });
}

std::optional<std::uint64_t> DesktopShell::page_process_gave_back_for_tests(std::string_view label) const {
  auto r = core_->call([c = core_.get(), l = std::string(label)]() -> std::optional<std::uint64_t> {
    Window* w = c->find(l);
    // An empty result can mean a missing window, nothing given back so far, or no answer in time.
    return w ? w->given_back : std::nullopt;
  });
  return r ? *r : std::nullopt;
}

bool DesktopShell::page_loaded_for_tests(std::string_view label) const {
  // Reads the mirror without waiting, so a test can ask repeatedly while the page loads. An
  // unknown label counts as not loaded.
  std::lock_guard lock(core_->mirror_mu);
  auto it = core_->mirror.find(label);
  return it != core_->mirror.end() && it->second.loaded;
}

}  // namespace qs
