// The yardstick of bench_startup: a bare WebKitGTK window, nothing but a
// web view loading a local page that paints what the program's first frame
// does (a bar with a heading over the page's background, a line of text).
// It says "bare: content ready" on standard error (where the web engine
// writes page consoles) once the page has loaded and runs until SIGTERM.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>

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

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::fputs("bare: content ready\n", stderr);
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
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_signal_add(SIGTERM, on_term, nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "file:///");
  gtk_main();
  return 0;
}
