// The yardstick of bench_startup: a bare WebKitGTK window, nothing but a
// web view loading a local page that paints what the program's first frame
// does (a bar with a heading over the page's background, a line of text).
// Its window has the program's main window's size, and its engine is set
// as the program's windows set theirs (a web context and a data manager of
// its own in the profile, the same view settings; the bench gives both the
// same environment, processor painting included).
// It says "bare: content ready" on standard error (where the web engine
// writes page consoles) once the page has loaded and runs until SIGTERM;
// the bench takes its first painted frame, read from the display, for its
// content.
// A few seconds after its load the window paints once more, unseen (the
// view's background under the page's own changes shade). A window that has
// painted again holds two frame buffers for as long as it is shown, and one
// that has painted once holds one; whether the engine's start paints a
// frame before the page's content is chance. Every window an owner uses
// paints again, the program's on every screen, so the yardstick idles as
// one that has.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kPage = R"(<!doctype html>
<html lang="ko"><head><meta charset="utf-8"><title>Bare WebKit window</title>
<style>
body { margin: 0; background: #f6f5f2; color: #1d1f21; font: 15px/1.5 "Noto Sans CJK KR", sans-serif; }
header { padding: 0.6rem 1.25rem; border-bottom: 1px solid #dcdad5; background: #ffffff; }
h1 { font-size: 1.1rem; margin: 0; }
main { padding: 1.25rem; }
</style></head>
<body><header><h1>퀼스톤</h1></header><main><p>불러오는 중…</p></main></body></html>)";

constexpr guint kRepaintAfterLoadMs = 3000;

gboolean paint_again(gpointer view) {
  const GdkRGBA under_the_page{0.98, 0.98, 0.98, 1};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &under_the_page);
  return G_SOURCE_REMOVE;
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::fputs("bare: content ready\n", stderr);
  g_timeout_add(kRepaintAfterLoadMs, paint_again, view);
}

gboolean on_term(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare WebKit window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1120, 780);
  const char* home = g_get_user_data_dir();
  const std::string base = std::string(home) + "/bare-window/webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", (base + "/cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  if (std::getenv("QS_WEBVIEW_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_signal_add(SIGTERM, on_term, nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "file:///");
  gtk_main();
  return 0;
}
