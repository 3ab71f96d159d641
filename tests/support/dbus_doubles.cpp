/*
 * Puts fake desktop services on the session bus and lets a test drive them from its own thread.
 * Each double pairs a BusThread, whose private connection and main loop dispatch the D-Bus
 * handlers, with a State that those handlers fill and the test reads under its mutex. A
 * constructor publishes the object and requests the name inside a bus thread job, then waits
 * outside it for the grant. Handlers record what arrived and signal the condition variable that
 * the wait methods sleep on. Teardown gives up the name and object before State is freed, since
 * GDBus holds a plain pointer to it.
 */
#include "support/dbus_doubles.h"

#include <gio/gio.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace qs::test {

// A bus connection of its own whose objects answer on a thread of its own.
struct BusThread {
  GMainContext* ctx = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(ctx, FALSE);
  GDBusConnection* conn = nullptr;
  std::thread thread;

  BusThread() {
    // With no session bus the address is null and conn stays null. The thread is started all the
    // same, so run() and the destructor work alike in both cases, and the doubles check conn
    // before they publish.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address) {
      // A private connection instead of GLib's shared one, so the destructor can close it without
      // cutting off other users of the bus in this process. The message bus flag makes GDBus say
      // Hello, which gives the connection its unique name.
      conn = g_dbus_connection_new_for_address_sync(
          address,
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      g_free(address);
    }
    thread = std::thread([this] {
      // GDBus delivers method calls and name callbacks to the context that was thread-default when
      // the object or name was registered. Pushing ctx here is what makes registrations done
      // through run() answer on this thread rather than on the test's.
      g_main_context_push_thread_default(ctx);
      g_main_loop_run(loop);
      g_main_context_pop_thread_default(ctx);
    });
  }

  ~BusThread() {
    run([this] {
      if (conn) g_dbus_connection_close_sync(conn, nullptr, nullptr);
    });
    // The job above ran from inside the loop, so the loop is known to be running by now. A quit
    // that came before g_main_loop_run would be lost, and the join would never return.
    g_main_loop_quit(loop);
    thread.join();
    // Released after the join, when no handler can still be using the connection.
    if (conn) g_object_unref(conn);
    g_main_loop_unref(loop);
    g_main_context_unref(ctx);
  }

  // Runs `fn` on the bus thread and waits for it.
  void run(std::function<void()> fn) {
    struct Job {
      std::function<void()> fn;
      std::promise<void> done;
    };
    auto* job = new Job{std::move(fn), {}};
    // Taken before the job is handed over: the bus thread may run and delete the job at once,
    // while the future keeps its shared state alive on its own.
    auto done = job->done.get_future();
    g_main_context_invoke_full(
        ctx, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* j = static_cast<Job*>(data);
          j->fn();
          j->done.set_value();
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<Job*>(data); });
    done.wait();
  }
};

// Depth first, the node itself before its children, so with equal labels a parent wins over its
// descendants and an earlier branch over a later one. The result points into this tree and dies
// with it; keep the root while using it.
const MenuNode* MenuNode::find(const std::string& text) const {
  if (label == text) return this;
  for (const auto& c : children)
    if (const MenuNode* f = c.find(text)) return f;
  return nullptr;
}

namespace {

// An absent key and a value of another type both give an empty string, so callers can't tell them
// apart. Object paths are taken too because an item's Menu property is one, not a plain string.
std::string string_of(GVariant* dict, const char* key) {
  GVariant* v = g_variant_lookup_value(dict, key, nullptr);
  if (!v) return {};
  std::string out;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH))
    out = g_variant_get_string(v, nullptr);
  g_variant_unref(v);
  return out;
}

// Turns one (id, properties, children) node of a dbusmenu layout into a MenuNode, recursing into
// the children. It borrows `node`; the caller keeps its reference.
MenuNode parse_layout(GVariant* node) {
  MenuNode n;
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  // The @ formats hand back new references to the two containers, which is why both are released
  // at the end.
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  n.id = id;
  n.label = string_of(props, "label");
  n.type = string_of(props, "type");
  // dbusmenu leaves out properties that hold their default value. A missing type therefore means
  // "standard", and a missing enabled or visible leaves the true that MenuNode starts with.
  if (n.type.empty()) n.type = "standard";
  n.toggle_type = string_of(props, "toggle-type");
  // Looking up with an expected type gives null for a mismatch as well as for a missing key, so a
  // toggle state that isn't an int32 leaves the default 0.
  if (GVariant* v = g_variant_lookup_value(props, "toggle-state", G_VARIANT_TYPE_INT32)) {
    n.toggle_state = g_variant_get_int32(v);
    g_variant_unref(v);
  }
  if (GVariant* v = g_variant_lookup_value(props, "enabled", G_VARIANT_TYPE_BOOLEAN)) {
    n.enabled = g_variant_get_boolean(v);
    g_variant_unref(v);
  }
  if (GVariant* v = g_variant_lookup_value(props, "visible", G_VARIANT_TYPE_BOOLEAN)) {
    n.visible = g_variant_get_boolean(v);
    g_variant_unref(v);
  }
  GVariantIter it;
  g_variant_iter_init(&it, children);
  while (GVariant* child = g_variant_iter_next_value(&it)) {
    // Each child arrives boxed in a variant. It has to be unwrapped before its tuple can be read,
    // and both the box and the content are references to release.
    GVariant* inner = g_variant_get_variant(child);
    n.children.push_back(parse_layout(inner));
    g_variant_unref(inner);
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return n;
}

// GDBus checks incoming calls against this description and rejects unknown methods or wrong
// argument types before the handler sees them. The format strings in the handlers rely on that, so
// change the two together.
constexpr const char* kWatcherXml = R"(<node>
  <interface name='org.kde.StatusNotifierWatcher'>
    <method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>
    <method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>
    <property name='RegisteredStatusNotifierItems' type='as' access='read'/>
    <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
    <property name='ProtocolVersion' type='i' access='read'/>
    <signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>
    <signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>
    <signal name='StatusNotifierHostRegistered'/>
    <signal name='StatusNotifierHostUnregistered'/>
  </interface>
</node>)";

constexpr const char* kNotificationsXml = R"(<node>
  <interface name='org.freedesktop.Notifications'>
    <method name='Notify'>
      <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>
      <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>
      <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>
    </method>
    <method name='GetCapabilities'><arg type='as' direction='out'/></method>
    <method name='GetServerInformation'>
      <arg type='s' direction='out'/><arg type='s' direction='out'/><arg type='s' direction='out'/>
      <arg type='s' direction='out'/>
    </method>
    <method name='CloseNotification'><arg type='u' direction='in'/></method>
    <signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>
    <signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>
  </interface>
</node>)";

// Publishes `vtable` at `path` and asks for the well-known `name`; `st->owned`
// turns true, and `st->cv` is told, once the bus grants the name.
template <class S>
void publish_and_own(GDBusConnection* conn, const char* xml, const char* path, const char* name,
                     const GDBusInterfaceVTable& vtable, S* st) {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
  // The object goes up before the name is requested, so a client that reacts to the name appearing
  // finds the object already there. `st` is passed as a bare pointer and must outlive both
  // registrations.
  st->object_id = g_dbus_connection_register_object(conn, path, info->interfaces[0], &vtable, st, nullptr, nullptr);
  g_dbus_node_info_unref(info);
  // This returns before the bus has answered. If another process owns the name, the request
  // queues, and the callback runs only if the name is later handed over.
  st->owner_id = g_bus_own_name_on_connection(
      conn, name, G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer data) {
        auto* granted = static_cast<S*>(data);
        {
          std::lock_guard lock(granted->mu);
          granted->owned = true;
        }
        granted->cv.notify_all();
      },
      nullptr, st, nullptr);
}

// Waits (at most 10 s) until the bus granted the name.
template <class S>
void wait_owned(S* st) {
  // Call this from outside a bus thread job: the grant callback needs that thread's loop to be
  // free, so waiting inside the job would hold up the very event awaited.
  std::unique_lock lock(st->mu);
  // A timeout isn't reported here; `owned` simply stays false, and started() shows it.
  st->cv.wait_for(lock, std::chrono::seconds(10), [&] { return st->owned; });
}

}  // namespace

// ---------------------------------------------------------------------------

struct StatusNotifierDouble::State {
  bool host = true;
  mutable std::mutex mu;
  std::condition_variable cv;
  bool owned = false;
  std::vector<std::pair<std::string, std::string>> items;  // (bus name, path)
  guint owner_id = 0;
  guint object_id = 0;
};

StatusNotifierDouble::StatusNotifierDouble(bool host) : bus_(std::make_unique<BusThread>()), st_(std::make_shared<State>()) {
  st_->host = host;
  // Without a bus nothing is published: started() stays false and no item can register.
  if (!bus_->conn) return;
  bus_->run([this] {
    // The handlers capture nothing, so one static table serves every instance; the State to work
    // on comes in as the user data pointer.
    static const GDBusInterfaceVTable vtable = {
        // method calls
        [](GDBusConnection* conn, const gchar* sender, const gchar*, const gchar*, const gchar* method,
           GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
          auto* st = static_cast<State*>(data);
          if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* arg = nullptr;
            g_variant_get(params, "(&s)", &arg);
            // The argument may be a path or a bus name. From sender ":1.42", "/a/b" is stored as
            // (":1.42", "/a/b"), "org.x.Item" as ("org.x.Item", "/StatusNotifierItem"), and an
            // empty string as (":1.42", "/StatusNotifierItem").
            std::string name = sender, path = "/StatusNotifierItem";
            if (arg && arg[0] == '/')
              path = arg;
            else if (arg && *arg)
              name = arg;
            {
              std::lock_guard lock(st->mu);
              st->items.emplace_back(name, path);
            }
            st->cv.notify_all();
            // Name and path are joined without a separator, as in ":1.42/StatusNotifierItem"; the
            // property below lists items in the same form.
            g_dbus_connection_emit_signal(conn, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                          "StatusNotifierItemRegistered",
                                          g_variant_new("(s)", (name + path).c_str()), nullptr);
          }
          // A host registration comes straight here: it gets an empty reply and changes nothing,
          // so `host` stays as the constructor set it.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        // properties
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
           gpointer data) -> GVariant* {
          auto* st = static_cast<State*>(data);
          std::lock_guard lock(st->mu);
          if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(st->host);
          if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
          // What remains is the list of registered items. Giving the builder its type up front
          // lets an empty list still form a valid "as" value.
          GVariantBuilder b;
          g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
          for (const auto& [name, path] : st->items) g_variant_builder_add(&b, "s", (name + path).c_str());
          return g_variant_builder_end(&b);
        },
        nullptr,
        {}};
    publish_and_own(bus_->conn, kWatcherXml, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", vtable,
                    st_.get());
  });
  wait_owned(st_.get());
}

// The body must unpublish first: st_ is declared after bus_, so it is destroyed while the bus
// thread still runs, and a handler still registered would reach a freed State.
StatusNotifierDouble::~StatusNotifierDouble() { stop(); }

void StatusNotifierDouble::stop() {
  if (!bus_ || !bus_->conn) return;
  // Done on the bus thread, where the handlers run, so none is halfway through when its object
  // goes away.
  bus_->run([this] {
    if (st_->owner_id) g_bus_unown_name(st_->owner_id);
    if (st_->object_id) g_dbus_connection_unregister_object(bus_->conn, st_->object_id);
    // Zeroed ids make a second stop() skip both calls, as happens when a test stops the double and
    // the destructor follows. Recorded items are kept and stay readable.
    st_->owner_id = st_->object_id = 0;
  });
  std::lock_guard lock(st_->mu);
  st_->owned = false;
}

bool StatusNotifierDouble::started() const {
  std::lock_guard lock(st_->mu);
  return st_->owned;
}

std::optional<TrayItem> StatusNotifierDouble::wait_item(std::chrono::milliseconds bound) {
  {
    // The lock ends with this block because read_item() takes the same mutex, which isn't
    // recursive.
    std::unique_lock lock(st_->mu);
    if (!st_->cv.wait_for(lock, bound, [&] { return !st_->items.empty(); })) return std::nullopt;
  }
  return read_item();
}

std::vector<std::pair<std::string, std::string>> StatusNotifierDouble::registrations() const {
  std::lock_guard lock(st_->mu);
  return st_->items;
}

// Reads the latest registration, so after an item registers again the newer one counts. With no
// items it returns before touching conn, which may be null.
std::optional<TrayItem> StatusNotifierDouble::read_item() {
  std::pair<std::string, std::string> where;
  {
    std::lock_guard lock(st_->mu);
    if (st_->items.empty()) return std::nullopt;
    where = st_->items.back();
  }
  // Called without the lock: the item may take up to 5 s to answer, and meanwhile the handlers on
  // the bus thread need the mutex to serve others.
  GVariant* reply = g_dbus_connection_call_sync(bus_->conn, where.first.c_str(), where.second.c_str(),
                                                "org.freedesktop.DBus.Properties", "GetAll",
                                                g_variant_new("(s)", "org.kde.StatusNotifierItem"),
                                                G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  // No reply covers an item that has left the bus, one that returned an error and one that timed
  // out. Single missing properties don't fail the read; they come out as empty strings.
  if (!reply) return std::nullopt;
  GVariant* props = g_variant_get_child_value(reply, 0);
  TrayItem item;
  item.bus_name = where.first;
  item.path = where.second;
  item.id = string_of(props, "Id");
  item.title = string_of(props, "Title");
  item.status = string_of(props, "Status");
  item.icon_name = string_of(props, "IconName");
  item.icon_theme_path = string_of(props, "IconThemePath");
  item.label = string_of(props, "XAyatanaLabel");
  item.menu_path = string_of(props, "Menu");
  g_variant_unref(props);
  g_variant_unref(reply);
  return item;
}

std::optional<MenuNode> StatusNotifierDouble::menu() {
  auto item = read_item();
  if (!item || item->menu_path.empty()) return std::nullopt;
  const gchar* none[] = {nullptr};
  // Parent 0 is the root, depth -1 asks for the full tree, and an empty name list asks for every
  // property.
  GVariant* reply = g_dbus_connection_call_sync(
      bus_->conn, item->bus_name.c_str(), item->menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii^as)", 0, -1, none), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return std::nullopt;
  // Child 0 of the reply is the layout's revision number; the root node is child 1.
  GVariant* layout = g_variant_get_child_value(reply, 1);
  MenuNode root = parse_layout(layout);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return root;
}

// Polls, since nothing here signals that a menu was exported. The deadline is checked after a
// failed attempt, so even a zero bound tries once, and an attempt stuck on a slow item can overrun
// the bound.
std::optional<MenuNode> StatusNotifierDouble::wait_menu(std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (auto m = menu()) return m;
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// `id` is a MenuNode id from menu(). True means the item answered the event call, not that the
// entry's action has finished, so wait for its effect separately.
bool StatusNotifierDouble::click(int id) {
  auto item = read_item();
  if (!item) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus_->conn, item->bus_name.c_str(), item->menu_path.c_str(), "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

// ---------------------------------------------------------------------------

struct NotificationServerDouble::State {
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  bool owned = false;
  std::vector<NotificationCall> calls;
  guint owner_id = 0;
  guint object_id = 0;
};

NotificationServerDouble::NotificationServerDouble()
    : bus_(std::make_unique<BusThread>()), st_(std::make_shared<State>()) {
  if (!bus_->conn) return;
  bus_->run([this] {
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer data) {
          auto* st = static_cast<State*>(data);
          if (g_strcmp0(method, "Notify") == 0) {
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            gint32 timeout = 0;
            GVariant* actions = nullptr;
            GVariant* hints = nullptr;
            // The & strings point into `params` and are copied into the record below; the two @
            // containers are references of our own and are released after the loop.
            g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                          &timeout);
            NotificationCall call{app, summary, body, {}};
            GVariantIter it;
            g_variant_iter_init(&it, hints);
            const gchar* key = nullptr;
            GVariant* value = nullptr;
            while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
              // Hints of other types, such as the urgency byte, are dropped without a trace in the
              // record.
              if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
                call.hints[key] = g_variant_get_string(value, nullptr);
              g_variant_unref(value);
            }
            g_variant_unref(actions);
            g_variant_unref(hints);
            guint32 id = 0;
            {
              std::lock_guard lock(st->mu);
              st->calls.push_back(std::move(call));
              // The id is the count after adding, so the first notification gets 1 and 0, which
              // the protocol reserves, is never handed out. `replaces` is ignored: a replacement
              // is recorded as a further call with a new id.
              id = static_cast<guint32>(st->calls.size());
            }
            st->cv.notify_all();
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
          } else if (g_strcmp0(method, "GetCapabilities") == 0) {
            const gchar* caps[] = {"body", "sound", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
          } else if (g_strcmp0(method, "GetServerInformation") == 0) {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(ssss)", "double", "quillstone-tests", "1", "1.2"));
          } else {
            // CloseNotification ends here with an empty reply; the recorded call stays.
            g_dbus_method_invocation_return_value(invocation, nullptr);
          }
        },
        nullptr, nullptr, {}};
    publish_and_own(bus_->conn, kNotificationsXml, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                    vtable, st_.get());
  });
  wait_owned(st_.get());
}

NotificationServerDouble::~NotificationServerDouble() {
  if (!bus_->conn) return;
  // Unpublishes while st_ is still alive, for the same reason as in the watcher's destructor.
  bus_->run([this] {
    if (st_->owner_id) g_bus_unown_name(st_->owner_id);
    if (st_->object_id) g_dbus_connection_unregister_object(bus_->conn, st_->object_id);
  });
}

bool NotificationServerDouble::started() const {
  std::lock_guard lock(st_->mu);
  return st_->owned;
}

std::vector<NotificationCall> NotificationServerDouble::calls() const {
  std::lock_guard lock(st_->mu);
  return st_->calls;
}

// `n` counts from the start of the double, not from the last wait. After two notifications
// wait_calls(2) returns at once, and waiting for another one takes wait_calls(3).
bool NotificationServerDouble::wait_calls(std::size_t n, std::chrono::milliseconds bound) const {
  std::unique_lock lock(st_->mu);
  return st_->cv.wait_for(lock, bound, [&] { return st_->calls.size() >= n; });
}

// ---------------------------------------------------------------------------

namespace {
const char* const kA11yBusXml = R"(<node>
  <interface name='org.a11y.Bus'>
    <method name='GetAddress'><arg type='s' direction='out'/></method>
  </interface>
</node>)";

// Replying uses up the invocation, so the pointer must not be touched afterwards.
void answer_no_bus(GDBusMethodInvocation* invocation) {
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.ServiceUnknown",
                                             "no accessibility bus here");
}
}  // namespace

struct AccessibilityBusDouble::State {
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  bool owned = false;
  bool released = false;
  int asked = 0;
  // Unanswered calls, owned here until they are replied to; their callers keep waiting meanwhile.
  std::vector<GDBusMethodInvocation*> held;
  guint owner_id = 0;
  guint object_id = 0;
};

AccessibilityBusDouble::AccessibilityBusDouble() : bus_(std::make_unique<BusThread>()), st_(std::make_shared<State>()) {
  if (!bus_->conn) return;
  bus_->run([this] {
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer data) {
          auto* st = static_cast<State*>(data);
          bool answer = false;
          {
            // The method name isn't checked, as the description above offers a single method. An
            // ask is counted whether it is held or answered, so wait_asked() also works after
            // release().
            std::lock_guard lock(st->mu);
            ++st->asked;
            if (st->released)
              answer = true;
            else
              st->held.push_back(invocation);
          }
          st->cv.notify_all();
          if (answer) answer_no_bus(invocation);
        },
        nullptr,
        nullptr,
        {}};
    publish_and_own(bus_->conn, kA11yBusXml, "/org/a11y/bus", "org.a11y.Bus", vtable, st_.get());
  });
  wait_owned(st_.get());
}

AccessibilityBusDouble::~AccessibilityBusDouble() {
  if (!bus_->conn) return;
  // Held calls are answered while the connection is still open; otherwise their callers would be
  // left without this reply and the invocations would leak.
  release();
  bus_->run([this] {
    if (st_->owner_id) g_bus_unown_name(st_->owner_id);
    if (st_->object_id) g_dbus_connection_unregister_object(bus_->conn, st_->object_id);
  });
}

bool AccessibilityBusDouble::started() const {
  std::lock_guard lock(st_->mu);
  return st_->owned;
}

bool AccessibilityBusDouble::wait_asked(std::chrono::milliseconds bound) const {
  std::unique_lock lock(st_->mu);
  return st_->cv.wait_for(lock, bound, [&] { return st_->asked > 0; });
}

void AccessibilityBusDouble::release() {
  // Runs on the thread that also takes the asks, so none can slip in between setting `released`
  // and emptying the list. A second release() finds the list empty and does nothing more.
  bus_->run([this] {
    std::vector<GDBusMethodInvocation*> held;
    {
      std::lock_guard lock(st_->mu);
      st_->released = true;
      held.swap(st_->held);
    }
    for (GDBusMethodInvocation* invocation : held) answer_no_bus(invocation);
  });
}

}  // namespace qs::test
