#pragma once
// Doubles of desktop services on the session bus, for the desktop tests:
// a StatusNotifier watcher (with or without a host registered) that reads
// an item's properties and menu and clicks its entries, and a notification
// server that records what it was asked to show. Each runs its own bus
// connection on a thread of its own, so it answers while the test waits.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qs::test {

struct BusThread;

// One entry of an item's menu as a host reads it (com.canonical.dbusmenu).
struct MenuNode {
  int id = 0;
  std::string label;
  std::string type;         // "standard" or "separator"
  std::string toggle_type;  // "checkmark" for check items
  int toggle_state = 0;     // 1 when checked
  bool enabled = true;
  bool visible = true;
  std::vector<MenuNode> children;
  // The first entry, in this tree, whose label is `text`.
  const MenuNode* find(const std::string& text) const;
};

struct TrayItem {
  std::string bus_name;
  std::string path;
  std::string id;
  std::string title;
  std::string status;
  std::string icon_name;
  std::string icon_theme_path;
  std::string label;  // the ayatana label (the short text beside the icon)
  std::string menu_path;
};

class StatusNotifierDouble {
 public:
  // With `host` false the watcher runs but says no host is registered.
  explicit StatusNotifierDouble(bool host = true);
  ~StatusNotifierDouble();
  StatusNotifierDouble(const StatusNotifierDouble&) = delete;
  StatusNotifierDouble& operator=(const StatusNotifierDouble&) = delete;

  // True once the watcher's name is owned on the bus.
  bool started() const;
  // Waits for the first item to register and reads its properties.
  std::optional<TrayItem> wait_item(std::chrono::milliseconds bound = std::chrono::seconds(10));
  std::optional<TrayItem> read_item();
  // Every registration the watcher took, as (bus name, path), in order.
  std::vector<std::pair<std::string, std::string>> registrations() const;
  // The item's whole menu; none when it cannot be read.
  std::optional<MenuNode> menu();
  // The menu once it reads: an item can register before its menu is
  // exported (the two reach the bus apart).
  std::optional<MenuNode> wait_menu(std::chrono::milliseconds bound = std::chrono::seconds(20));
  // Clicks an entry as a host does (the "clicked" event).
  bool click(int id);
  // The watcher (and its host) leave the bus.
  void stop();

 private:
  struct State;
  std::unique_ptr<BusThread> bus_;
  std::shared_ptr<State> st_;
};

struct NotificationCall {
  std::string app_name;
  std::string summary;
  std::string body;
  std::map<std::string, std::string> hints;  // string hints only
};

class NotificationServerDouble {
 public:
  NotificationServerDouble();
  ~NotificationServerDouble();
  NotificationServerDouble(const NotificationServerDouble&) = delete;
  NotificationServerDouble& operator=(const NotificationServerDouble&) = delete;

  bool started() const;
  std::vector<NotificationCall> calls() const;
  bool wait_calls(std::size_t n, std::chrono::milliseconds bound = std::chrono::seconds(10)) const;

 private:
  struct State;
  std::unique_ptr<BusThread> bus_;
  std::shared_ptr<State> st_;
};

// The accessibility bus's launcher (org.a11y.Bus): asked where the bus is,
// it holds every answer until released, then answers that there is none.
class AccessibilityBusDouble {
 public:
  AccessibilityBusDouble();
  ~AccessibilityBusDouble();
  AccessibilityBusDouble(const AccessibilityBusDouble&) = delete;
  AccessibilityBusDouble& operator=(const AccessibilityBusDouble&) = delete;

  bool started() const;
  // Waits until someone asked for the address.
  bool wait_asked(std::chrono::milliseconds bound = std::chrono::seconds(20)) const;
  // Answers the asks held so far and every later one at once.
  void release();

 private:
  struct State;
  std::unique_ptr<BusThread> bus_;
  std::shared_ptr<State> st_;
};

}  // namespace qs::test
