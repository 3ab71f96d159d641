// The tray: a StatusNotifier item (libayatana-appindicator) with a GTK 3
// menu, made only while a StatusNotifier host is registered on the session
// bus. There is no fallback to the old embedded tray.
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <filesystem>

#include "base/files.h"
#include "base/log.h"
#include "platform_gtk/desktop_core.h"

namespace qs::desktop {

struct Tray {
  std::string id;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;                   // the root GtkMenu
  std::map<std::string, GtkWidget*> items;     // menu items by id
  std::map<std::string, GtkWidget*> submenus;  // the GtkMenu of a submenu entry, by its id
  std::filesystem::path icon_dir;
  std::filesystem::path icon_file;
  unsigned icon_serial = 0;
  bool menu_on_left_click = false;
  DesktopShell::Core* core = nullptr;
  // The watch over the indicator's registration (see watch_registration).
  guint check_source = 0;
  GCancellable* probe = nullptr;  // the look at the exported item in flight
  int checks = 0;
  int exported_unregistered = 0;
};

}  // namespace qs::desktop

namespace qs {

using desktop::Tray;
using Core = DesktopShell::Core;

// Made and ended here, where the tray it holds is a complete type.
Core::Core(DesktopShell* owner, DesktopOptions opts)
    : shell(owner), options(std::move(opts)), owner_thread(std::this_thread::get_id()) {}

Core::~Core() = default;

namespace {

Error tray_missing(std::string_view id) { return fail("no tray icon " + std::string(id)); }
Error menu_item_missing(std::string_view id) { return fail("no menu item " + std::string(id)); }

std::atomic<bool> g_tray_unconnected_for_tests{false};

// The shared session connection, the one the indicator library uses too. It
// is kept for the life of the process: dropping its last reference while the
// library was still fetching the same connection left the library without one.
GDBusConnection* session_bus() {
  static GDBusConnection* const bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

// Whether a StatusNotifier host is registered on the session bus; none when
// there is no session bus at all.
std::optional<bool> status_notifier_host() {
  GDBusConnection* const bus = session_bus();
  GError* error = nullptr;
  if (!bus) return std::nullopt;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
  if (!reply) {
    if (error) g_error_free(error);
    return false;
  }
  GVariant* inner = nullptr;
  g_variant_get(reply, "(v)", &inner);
  const bool registered = inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner);
  if (inner) g_variant_unref(inner);
  g_variant_unref(reply);
  return registered;
}

void on_item_activate(GtkMenuItem* item, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "qs-id"));
  if (!id || tray->core->exiting) return;
  tray->core->menu_event(id);
}

GtkWidget* make_item(Tray& tray, const MenuEntry& e);

void fill_menu(Tray& tray, GtkWidget* menu, const std::vector<MenuEntry>& entries) {
  for (const auto& e : entries) gtk_menu_shell_append(GTK_MENU_SHELL(menu), make_item(tray, e));
}

GtkWidget* make_item(Tray& tray, const MenuEntry& e) {
  GtkWidget* item = nullptr;
  switch (e.kind) {
    case MenuEntry::Kind::separator:
      item = gtk_separator_menu_item_new();
      break;
    case MenuEntry::Kind::check:
      item = gtk_check_menu_item_new_with_label(e.text.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.checked);
      break;
    case MenuEntry::Kind::submenu: {
      item = gtk_menu_item_new_with_label(e.text.c_str());
      GtkWidget* sub = gtk_menu_new();
      fill_menu(tray, sub, e.children);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
      if (!e.id.empty()) tray.submenus[e.id] = sub;
      break;
    }
    case MenuEntry::Kind::item:
      item = gtk_menu_item_new_with_label(e.text.c_str());
      break;
  }
  gtk_widget_set_sensitive(item, e.enabled);
  if (!e.id.empty()) {
    g_object_set_data_full(G_OBJECT(item), "qs-id", g_strdup(e.id.c_str()), g_free);
    tray.items[e.id] = item;
  }
  // Connected after the initial check mark, so building fires nothing.
  if (e.kind == MenuEntry::Kind::item || e.kind == MenuEntry::Kind::check)
    g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), &tray);
  gtk_widget_show_all(item);
  return item;
}

void forget_item(Tray& tray, GtkWidget* widget) {
  for (auto it = tray.items.begin(); it != tray.items.end();)
    it = it->second == widget ? tray.items.erase(it) : std::next(it);
  if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) {
    for (auto it = tray.submenus.begin(); it != tray.submenus.end();)
      it = it->second == sub ? tray.submenus.erase(it) : std::next(it);
    GList* children = gtk_container_get_children(GTK_CONTAINER(sub));
    for (GList* c = children; c; c = c->next) forget_item(tray, GTK_WIDGET(c->data));
    g_list_free(children);
  }
}

Status write_icon(Tray& tray, const RgbaImage& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.pixels.size() != static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height) * 4)
    return fail("the tray icon is no RGBA picture");
  GBytes* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
  GdkPixbuf* pb =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  // Hosts cache pictures by name: every change gets a new file.
  const std::string name = tray.id + "-" + std::to_string(++tray.icon_serial);
  const std::filesystem::path file = tray.icon_dir / (name + ".png");
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pb, file.c_str(), "png", &error, nullptr);
  g_object_unref(pb);
  if (!saved) {
    std::string why = error ? error->message : "?";
    if (error) g_error_free(error);
    return fail("the tray icon could not be written: " + why);
  }
  std::error_code ec;
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  app_indicator_set_icon_full(tray.indicator, name.c_str(), tray.id.c_str());
  if (!tray.icon_file.empty()) std::filesystem::remove(tray.icon_file, ec);
  tray.icon_file = file;
  return {};
}

void on_connection_changed(AppIndicator*, gboolean connected, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  if (connected || tray->core->exiting) return;
  // The host went away: the owner is never left without a window.
  if (desktop::Window* w = tray->core->find(kMainWindow); w && !gtk_widget_get_visible(w->window)) {
    gtk_widget_show(w->window);
    gtk_window_present(GTK_WINDOW(w->window));
    tray->core->mirror_set(*w);
  }
}

// The indicator library watches the watcher's name and its own bus
// connection at once, and when the name's answer comes first (a busy
// machine) it asks for the watcher without a connection: its item is
// exported but never registered, and the icon never shows. So for a while
// after the icon is made, its registration is watched: once the item answers
// on the bus and the library has still not reached the watcher (twice in a
// row, a quarter second apart), the item is registered here, as the library
// would have. A second registration of the same item is no harm to a host.
constexpr guint kRegistrationCheckMs = 250;
constexpr int kRegistrationChecks = 240;  // a minute
constexpr gint kProbeTimeoutMs = 2000;

std::string exported_item_path(std::string_view id) {
  // The library's object path: its prefix, then the id with every character
  // other than a letter or digit made '_'.
  std::string clean(id);
  for (char& c : clean)
    if (!g_ascii_isalnum(c)) c = '_';
  return "/org/ayatana/NotificationItem/" + clean;
}

bool indicator_registered(AppIndicator* indicator) {
  if (g_tray_unconnected_for_tests.load()) return false;
  gboolean connected = FALSE;
  g_object_get(indicator, "connected", &connected, nullptr);
  return connected;
}

void stop_registration_watch(Tray& tray) {
  if (tray.check_source) g_source_remove(tray.check_source);
  tray.check_source = 0;
  if (tray.probe) {
    g_cancellable_cancel(tray.probe);
    g_object_unref(tray.probe);
    tray.probe = nullptr;
  }
}

void register_item_ourselves(Tray& tray) {
  GDBusConnection* const bus = session_bus();
  if (!bus) return;
  log_line("tray", "the indicator library never reached the StatusNotifier watcher; its item is registered here");
  g_dbus_connection_call(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
      "RegisterStatusNotifierItem", g_variant_new("(s)", exported_item_path(tray.id).c_str()), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer) {
        if (GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr)) g_variant_unref(r);
      },
      nullptr);
}

void on_item_probed(GObject* source, GAsyncResult* res, gpointer data) {
  auto* probe = static_cast<GCancellable*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
  const bool exported = reply != nullptr;
  if (reply) g_variant_unref(reply);
  if (error) g_error_free(error);
  // A tray shut down cancels its probe before it goes.
  auto* tray =
      g_cancellable_is_cancelled(probe) ? nullptr : static_cast<Tray*>(g_object_get_data(G_OBJECT(probe), "qs-tray"));
  g_object_unref(probe);
  if (!tray || tray->probe != probe) return;
  g_object_unref(tray->probe);
  tray->probe = nullptr;
  if (tray->core->exiting || indicator_registered(tray->indicator)) return stop_registration_watch(*tray);
  tray->exported_unregistered = exported ? tray->exported_unregistered + 1 : 0;
  if (tray->exported_unregistered >= 2) {
    stop_registration_watch(*tray);
    register_item_ourselves(*tray);
  }
}

gboolean check_registration(gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  if (tray->core->exiting || indicator_registered(tray->indicator) || ++tray->checks > kRegistrationChecks) {
    tray->check_source = 0;
    stop_registration_watch(*tray);
    return G_SOURCE_REMOVE;
  }
  GDBusConnection* const bus = session_bus();
  const char* self = bus ? g_dbus_connection_get_unique_name(bus) : nullptr;
  if (!self || tray->probe) return G_SOURCE_CONTINUE;
  tray->probe = g_cancellable_new();
  g_object_set_data(G_OBJECT(tray->probe), "qs-tray", tray);
  // Asked over the bus, as a host would: the answer comes from this
  // thread's loop, so the call must not wait here.
  g_dbus_connection_call(bus, self, exported_item_path(tray->id).c_str(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kProbeTimeoutMs, tray->probe, on_item_probed,
                         g_object_ref(tray->probe));
  return G_SOURCE_CONTINUE;
}

void watch_registration(Tray& tray) {
  tray.check_source = g_timeout_add(kRegistrationCheckMs, check_registration, &tray);
}

}  // namespace

void tray_unconnected_for_tests(bool on) { g_tray_unconnected_for_tests.store(on); }

std::optional<bool> Core::tray_host_present() const { return status_notifier_host(); }

Status Core::tray_create(const TraySpec& spec) {
  if (tray) {
    if (tray->id != spec.id) return fail("the program has one tray icon");
    tray_shut_down();
  }
  if (!status_notifier_host().value_or(false)) return fail("no tray on this system");
  auto t = std::make_unique<Tray>();
  t->id = spec.id;
  t->core = this;
  t->menu_on_left_click = spec.menu_on_left_click;
  t->icon_dir = options.storage_dir / "tray";
  (void)ensure_owner_only_dir(options.storage_dir);
  (void)ensure_owner_only_dir(t->icon_dir);
  t->indicator = app_indicator_new(spec.id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_icon_theme_path(t->indicator, t->icon_dir.c_str());
  t->menu = gtk_menu_new();
  fill_menu(*t, t->menu, spec.menu);
  gtk_widget_show_all(t->menu);
  app_indicator_set_menu(t->indicator, GTK_MENU(t->menu));
  if (!spec.icon.pixels.empty()) (void)write_icon(*t, spec.icon);
  app_indicator_set_title(t->indicator, spec.tooltip.c_str());
  app_indicator_set_label(t->indicator, spec.title.c_str(), spec.title.c_str());
  g_signal_connect(t->indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(on_connection_changed), t.get());
  app_indicator_set_status(t->indicator, APP_INDICATOR_STATUS_ACTIVE);
  watch_registration(*t);
  tray = std::move(t);
  return {};
}

bool Core::tray_exists(std::string_view id) const { return tray && tray->id == id; }

void Core::tray_remove(std::string_view id) {
  if (tray_exists(id)) tray_shut_down();
}

void Core::tray_shut_down() {
  if (!tray) return;
  stop_registration_watch(*tray);
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_PASSIVE);
  g_signal_handlers_disconnect_by_data(tray->indicator, tray.get());
  g_object_unref(tray->indicator);
  std::error_code ec;
  if (!tray->icon_file.empty()) std::filesystem::remove(tray->icon_file, ec);
  tray.reset();
}

Status Core::tray_icon(std::string_view id, const RgbaImage& icon) {
  if (!tray_exists(id)) return tray_missing(id);
  return write_icon(*tray, icon);
}

Status Core::tray_tooltip(std::string_view id, std::string_view text) {
  if (!tray_exists(id)) return tray_missing(id);
  app_indicator_set_title(tray->indicator, std::string(text).c_str());
  return {};
}

Status Core::tray_title(std::string_view id, std::string_view text) {
  if (!tray_exists(id)) return tray_missing(id);
  const std::string t(text);
  app_indicator_set_label(tray->indicator, t.c_str(), t.c_str());
  return {};
}

Status Core::tray_left_click(std::string_view id, bool on) {
  if (!tray_exists(id)) return tray_missing(id);
  // Hosts of this protocol open the menu on a left click whatever the
  // program asks; the wish is kept for the capability report.
  tray->menu_on_left_click = on;
  return {};
}

Status Core::menu_text(std::string_view id, std::string_view text) {
  if (!tray) return menu_item_missing(id);
  auto it = tray->items.find(std::string(id));
  if (it == tray->items.end()) return menu_item_missing(id);
  gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), std::string(text).c_str());
  return {};
}

Status Core::menu_checked(std::string_view id, bool on) {
  if (!tray) return menu_item_missing(id);
  auto it = tray->items.find(std::string(id));
  if (it == tray->items.end() || !GTK_IS_CHECK_MENU_ITEM(it->second)) return menu_item_missing(id);
  // Setting the mark activates the item in GTK; the handler must not hear it.
  g_signal_handlers_block_by_func(it->second, reinterpret_cast<gpointer>(on_item_activate), tray.get());
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it->second), on);
  g_signal_handlers_unblock_by_func(it->second, reinterpret_cast<gpointer>(on_item_activate), tray.get());
  return {};
}

Status Core::menu_enabled(std::string_view id, bool on) {
  if (!tray) return menu_item_missing(id);
  auto it = tray->items.find(std::string(id));
  if (it == tray->items.end()) return menu_item_missing(id);
  gtk_widget_set_sensitive(it->second, on);
  return {};
}

Status Core::menu_insert(std::string_view parent, std::size_t position, const MenuEntry& entry) {
  if (!tray) return fail("no tray menu");
  GtkWidget* menu = tray->menu;
  if (!parent.empty()) {
    auto it = tray->submenus.find(std::string(parent));
    if (it == tray->submenus.end()) return menu_item_missing(parent);
    menu = it->second;
  }
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  const std::size_t count = g_list_length(children);
  g_list_free(children);
  if (position > count) return fail("menu position out of range");
  if (!entry.id.empty() && tray->items.count(entry.id)) return fail("a menu item " + entry.id + " exists");
  gtk_menu_shell_insert(GTK_MENU_SHELL(menu), make_item(*tray, entry), static_cast<gint>(position));
  return {};
}

Status Core::menu_remove(std::string_view id) {
  if (!tray) return menu_item_missing(id);
  auto it = tray->items.find(std::string(id));
  if (it == tray->items.end()) return menu_item_missing(id);
  GtkWidget* item = it->second;
  forget_item(*tray, item);
  gtk_widget_destroy(item);
  return {};
}

}  // namespace qs
