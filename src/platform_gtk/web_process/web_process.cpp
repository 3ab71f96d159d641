// The desktop shell's part in the web engine's page processes, which the
// engine loads into each from the folder the shell names. The start of a
// page process reads far more of the engine's files than an idle page uses
// (the parsers and compilers of the page's scripts, its first style, layout
// and paint, the shader compiler, the fonts' tables): asked by the shell
// once a window's first page has been shown a while, it gives those pages
// back, once for the process, as the program does for its own. They come
// back from their files when used again.
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <string_view>

#include "base/heap.h"
#include "platform_gtk/web_process.h"

namespace {

bool g_given_back = false;

gboolean on_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
  if (std::string_view(webkit_user_message_get_name(message)) != qs::desktop::kGiveBackStartUpPages) return FALSE;
  std::uint64_t bytes = 0;
  if (!g_given_back) {
    g_given_back = true;
    bytes = qs::give_back_pages_of_every_file();
  }
  webkit_user_message_send_reply(
      message, webkit_user_message_new(qs::desktop::kGiveBackStartUpPages, g_variant_new_uint64(bytes)));
  return TRUE;
}

void on_page(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page), nullptr);
}
