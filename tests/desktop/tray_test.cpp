// The tray as a StatusNotifier host sees it over the session bus, the
// commands that lean on it, and notifications as a server receives them.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include "desktop_fixture.h"
#include "program/startup.h"
#include "support/dbus_doubles.h"

namespace qs::test {
namespace {

using Tray = DesktopTest;

// Builds an opaque, single-colour picture in R, G, B, A byte order. A size of 32 gives 32 * 32 * 4
// = 4096 bytes. The first byte is the red value, which the tray test reads back from the written
// PNG.
RgbaImage square(int size, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  RgbaImage img{size, size, {}};
  for (int i = 0; i < size * size; ++i) img.pixels.insert(img.pixels.end(), {r, g, b, 255});
  return img;
}

// The tray the tests here create. Its top level has five entries, and the sixth sits inside the
// submenu. Expectations below repeat its count, labels and ids, so a change here has to be carried
// into them.
TraySpec companion_tray() {
  TraySpec t;
  t.id = "main";
  t.icon = square(32, 0x2b, 0x4c, 0x8c);
  t.tooltip = "퀼스톤 · 타빅";
  t.title = "3";
  MenuEntry call{MenuEntry::Kind::item, "tavik-call", "타빅 부르기 / 숨기기"};
  // The two flags at the end are enabled, then checked. The host is expected to report this entry
  // with toggle state 1.
  MenuEntry greeting{MenuEntry::Kind::check, "tavik-greeting", "시작 인사", true, true};
  MenuEntry sep{MenuEntry::Kind::separator, "sep-1"};
  MenuEntry mini{MenuEntry::Kind::submenu, "mini-menu", "미니 창"};
  // The child goes in before the entries are put into t.menu. That list holds copies, so a later
  // push_back on mini would not reach the tray.
  mini.children.push_back(MenuEntry{MenuEntry::Kind::item, "mini-toggle", "미니 창 열기"});
  MenuEntry quit{MenuEntry::Kind::item, "tavik-quit", "종료 (손님 주문도 멈춥니다)"};
  t.menu = {call, greeting, sep, mini, quit};
  return t;
}

// Lists one level of the menu, without descending into submenus: the companion menu gives five
// labels although it has six entries. A separator becomes "---", so its place in the order can be
// compared too.
std::vector<std::string> labels(const MenuNode& node) {
  std::vector<std::string> out;
  for (const auto& c : node.children) out.push_back(c.type == "separator" ? "---" : c.label);
  return out;
}

TEST_F(Tray, AHostSeesTheIconTextsAndMenuAndItsClicksReachTheHandlerById) {
  StatusNotifierDouble host;
  ASSERT_TRUE(host.started());
  std::mutex mu;
  std::vector<std::string> clicked;
  shell().set_menu_handler([&](Shell&, const std::string& id) {
    std::lock_guard lock(mu);
    clicked.push_back(id);
  });
  // Returns a copy made under the lock, so an expectation can look at the list while the handler
  // may still be appending to it.
  auto clicks = [&] {
    std::lock_guard lock(mu);
    return clicked;
  };
  drive([&] {
    ASSERT_TRUE(shell().tray_create(companion_tray()).ok());
    EXPECT_TRUE(shell().tray_exists("main"));
    auto item = host.wait_item();
    ASSERT_TRUE(item.has_value()) << "no item registered with the watcher";
    // The indicator registers before it has exported every property and its
    // menu: wait for the last of them rather than read the first answer.
    EXPECT_TRUE(eventually([&] {
      // Both readings are taken afresh on each poll. item is replaced only when the label and all
      // five menu entries are there, so the checks below work on one complete answer.
      auto i = host.read_item();
      auto m = host.menu();
      if (!i || !m || i->label != "3" || labels(*m).size() != 5) return false;
      item = i;
      return true;
    }));
    // Tooltip: the indicator's title; title: its label.
    EXPECT_EQ(item->title, "퀼스톤 · 타빅");
    EXPECT_EQ(item->label, "3");
    EXPECT_EQ(item->status, "Active");
    // The picture is a PNG of the pixels in an owner-only folder.
    const auto png = std::filesystem::path(item->icon_theme_path) / (item->icon_name + ".png");
    // The mask 0777 drops the file type bits from st_mode and leaves the permissions to compare.
    struct stat st {};
    ASSERT_EQ(::stat(png.c_str(), &st), 0) << png;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(item->icon_theme_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    GdkPixbuf* pb = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(pb), 32);
    // The first byte is red. Had the channels been swapped on the way to the file, blue (0x8c)
    // would stand here instead of 0x2b.
    EXPECT_EQ(gdk_pixbuf_get_pixels(pb)[0], 0x2b);
    g_object_unref(pb);

    auto menu = host.menu();
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(labels(*menu),
              (std::vector<std::string>{"타빅 부르기 / 숨기기", "시작 인사", "---", "미니 창", "종료 (손님 주문도 멈춥니다)"}));
    const MenuNode* greeting = menu->find("시작 인사");
    ASSERT_NE(greeting, nullptr);
    EXPECT_EQ(greeting->toggle_type, "checkmark");
    EXPECT_EQ(greeting->toggle_state, 1);

    // Clicks over the bus reach the handler by our ids, submenus included.
    ASSERT_TRUE(host.click(menu->find("타빅 부르기 / 숨기기")->id));
    // This label lies one level down, so find has to look inside the submenu. The id it yields is
    // the bus menu's own; the handler is expected to get "mini-toggle".
    ASSERT_TRUE(host.click(menu->find("미니 창 열기")->id));
    // Both clicks are awaited before the lists are compared, as they arrive after the bus calls
    // return.
    ASSERT_TRUE(eventually([&] { return clicks().size() == 2; }));
    EXPECT_EQ(clicks(), (std::vector<std::string>{"tavik-call", "mini-toggle"}));

    // A mark the program sets is not a click.
    ASSERT_TRUE(shell().menu_set_checked("tavik-greeting", false).ok());
    ASSERT_TRUE(shell().menu_set_text("tavik-call", "Call / hide Tavik").ok());
    // Index 0 puts the entry above the others, and the closing false makes it disabled. The poll
    // below checks both.
    ASSERT_TRUE(shell().menu_insert("", 0, MenuEntry{MenuEntry::Kind::item, "dm-sum-status", "● 노드 정상", false}).ok());
    // With one entry inserted and one removed the count is five again, so the poll below also
    // compares the first two labels. A second removal of the same id has to report failure.
    ASSERT_TRUE(shell().menu_remove("sep-1").ok());
    EXPECT_FALSE(shell().menu_remove("sep-1").ok());
    EXPECT_TRUE(eventually([&] {
      auto m = host.menu();
      // The order of the conditions matters: the menu and the entry are tested before they are
      // dereferenced, and the size before indexes 0 and 1 are read.
      return m && m->find("시작 인사") && m->find("시작 인사")->toggle_state == 0 && labels(*m).size() == 5 &&
             labels(*m)[0] == "● 노드 정상" && labels(*m)[1] == "Call / hide Tavik" && !m->find("● 노드 정상")->enabled;
    }));
    // Counted after the host has seen the cleared mark. Checked earlier, a click wrongly raised by
    // the change might not have arrived yet.
    EXPECT_EQ(clicks().size(), 2u);

    // A new title and tooltip reach the host.
    ASSERT_TRUE(shell().tray_set_title("main", "99").ok());
    ASSERT_TRUE(shell().tray_set_tooltip("main", "Quillstone · Tavik").ok());
    // Title and tooltip are set by separate calls, so the host may see one before the other. The
    // poll waits for both in the same reading.
    EXPECT_TRUE(eventually([&] {
      auto i = host.read_item();
      return i && i->label == "99" && i->title == "Quillstone · Tavik";
    }));
    EXPECT_TRUE(shell().capabilities().tray);
    EXPECT_FALSE(shell().capabilities().tray_left_click_reaches_program);
  });
}

// The indicator library can miss the watcher on a busy machine (its item
// exported, never registered): the tray then registers that item itself.
TEST_F(Tray, AnItemTheIndicatorLibraryNeverRegisteredIsRegisteredForIt) {
  StatusNotifierDouble host;
  ASSERT_TRUE(host.started());
  // Switched on before the tray is created, and put back by Reset's destructor even when an
  // assertion leaves the test early, so later tests do not inherit it.
  tray_unconnected_for_tests(true);
  struct Reset {
    ~Reset() { tray_unconnected_for_tests(false); }
  } reset;
  drive([&] {
    ASSERT_TRUE(shell().tray_create(companion_tray()).ok());
    // The library's own registration, then the tray's of the same item.
    ASSERT_TRUE(eventually([&] { return host.registrations().size() >= 2; }, std::chrono::seconds(30)))
        << host.registrations().size() << " registration(s)";
    const auto regs = host.registrations();
    // Equal pairs mean that the same item was registered twice, not that a second one appeared.
    // The path ends in the tray's own id, "main".
    EXPECT_EQ(regs[1], regs[0]);
    EXPECT_EQ(regs[1].second, "/org/ayatana/NotificationItem/main");
    auto item = host.read_item();
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->id, "main");
    auto menu = host.menu();
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(labels(*menu).size(), 5u);
  });
}

TEST_F(Tray, HideMainHidesTheWindowWithATrayAndTheHostLeavingShowsItAgain) {
  use_program_handler();
  StatusNotifierDouble host;
  ASSERT_TRUE(host.started());
  drive([&] {
    ASSERT_TRUE(program::open_main_window(shell()).ok());
    ASSERT_TRUE(wait_ready("main"));
    ASSERT_TRUE(shell().tray_create(companion_tray()).ok());
    // The hide command is sent after the host has seen the item, because hiding depends on a
    // working tray.
    ASSERT_TRUE(host.wait_item().has_value());
    // Null is the result of a successful hide. A refusal rejects the promise instead, as the next
    // test shows.
    EXPECT_EQ(eval("main", "return await t.invoke('tavik_hide_main');"), Json(nullptr));
    EXPECT_TRUE(eventually([&] { return !shell().window("main")->visible; }));
    // The owner is never left without a window.
    host.stop();
    // No command asks for the window here; the host's departure alone has to bring it back.
    EXPECT_TRUE(eventually([&] { return shell().window("main")->visible; }));
  });
}

TEST_F(Tray, WithoutAHostThereIsNoTrayAndHideMainRefuses) {
  use_program_handler();
  // The argument false gives a watcher with no host behind it: the service answers, but nothing
  // would display an item.
  StatusNotifierDouble watcher_without_host(false);
  ASSERT_TRUE(watcher_without_host.started());
  drive([&] {
    ASSERT_TRUE(program::open_main_window(shell()).ok());
    ASSERT_TRUE(wait_ready("main"));
    EXPECT_FALSE(shell().tray_create(companion_tray()).ok());
    EXPECT_FALSE(shell().tray_exists("main"));
    // The catch turns the rejection into the script's value, so the refusal text can be compared.
    // A hide that went through would return 'hidden' and fail the comparison.
    EXPECT_EQ(eval("main", "try { await t.invoke('tavik_hide_main'); return 'hidden'; } catch (e) { return e; }"),
              Json("트레이를 사용할 수 없어요."));
    EXPECT_TRUE(shell().window("main")->visible);
    EXPECT_FALSE(shell().capabilities().tray);
  });
}

TEST_F(Tray, WithoutAWatcherAtAllThereIsNoTrayEither) {
  drive([&] {
    EXPECT_FALSE(shell().tray_create(companion_tray()).ok());
    EXPECT_FALSE(shell().tray_exists("main"));
  });
}

using Notifications = DesktopTest;

TEST_F(Notifications, TitleBodyAndHintsReachTheServer) {
  NotificationServerDouble server;
  ASSERT_TRUE(server.started());
  drive([&] {
    shell().notify(Notification{"입금 확인", "1.5 RVN이 들어왔어요", true});
    // Waiting for the first call before sending the second fixes the order that calls[0] and
    // calls[1] rely on.
    ASSERT_TRUE(server.wait_calls(1));
    shell().notify(Notification{"주문", "새 주문", false});
    ASSERT_TRUE(server.wait_calls(2));
    // The capability is an optional, so an empty one matches neither true here nor false in the
    // next test. It is polled because delivery is reported later than notify returns.
    EXPECT_TRUE(eventually([&] { return shell().capabilities().notifications == std::optional<bool>(true); }));
  });
  auto calls = server.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].summary, "입금 확인");
  EXPECT_EQ(calls[0].body, "1.5 RVN이 들어왔어요");
  EXPECT_EQ(calls[0].hints["desktop-entry"], "se.tolm.ex.quorn.dorod");
  EXPECT_EQ(calls[0].hints["sound-name"], "message-new-instant");
  // The second notification was sent with its last field false, so it carries no sound hint. count
  // looks the key up without inserting it, which operator[] would do.
  EXPECT_EQ(calls[1].hints.count("sound-name"), 0u);
}

TEST_F(Notifications, WithoutAServerNothingFails) {
  drive([&] {
    shell().notify(Notification{"입금 확인", "아무도 듣지 않아요", false});
    EXPECT_TRUE(eventually([&] { return shell().capabilities().notifications == std::optional<bool>(false); }));
    // A window that opens and runs a script shows that the shell still works after the undelivered
    // notification.
    open("main");
    EXPECT_EQ(eval("main", "return 1;"), Json(1));
  });
}

}  // namespace
}  // namespace qs::test
