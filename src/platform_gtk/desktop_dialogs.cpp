// Message boxes and file choosers that never block the GTK loop, and
// notifications through libnotify from a short-lived thread.
#include <libnotify/notify.h>

#include <algorithm>
#include <filesystem>

#include "base/log.h"
#include "platform_gtk/desktop_core.h"

namespace qs {

using desktop::Window;
using Core = DesktopShell::Core;

namespace {

// An empty label and a label with no window both give null, so the dialog then opens without a
// parent instead of failing.
GtkWindow* parent_of(Core& c, std::string_view label) {
  if (label.empty()) return nullptr;
  Window* w = c.find(label);
  return w ? GTK_WINDOW(w->window) : nullptr;
}

// The function-local static is built once, on first use, even when two notification threads arrive
// together; from then on they all share it.
std::mutex& notify_lock() {
  static std::mutex mu;
  return mu;
}

// A program run from a build folder has no installed desktop entry to name.
bool runs_from_build_folder() {
  // With the error code passed in, an unreadable link does not throw and counts as an installed
  // program. The link's target decides: /work/build/debug/app gives the folder "debug" and true,
  // /usr/bin/app gives "bin" and false.
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  const auto folder = exe.parent_path().filename().string();
  return folder == "debug" || folder == "release";
}

}  // namespace

void Core::message_dialog(MessageDialog d, DialogDone done) {
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (d.kind == MessageDialog::Kind::warning) type = GTK_MESSAGE_WARNING;
  if (d.kind == MessageDialog::Kind::error) type = GTK_MESSAGE_ERROR;
  // The buttons carry the program's own Korean words unless the caller
  // names others; the toolkit's stock labels follow a locale the computer
  // may not have.
  const bool yes_no = d.buttons == MessageDialog::Buttons::yes_no;
  // A label from the caller wins for either set of buttons. With yes_no and both labels empty the
  // box shows "예" and "아니오"; with ok_label "Save" it shows "Save" and "아니오".
  const std::string ok = !d.ok_label.empty() ? d.ok_label : yes_no ? "예" : "확인";
  const std::string cancel = !d.cancel_label.empty() ? d.cancel_label : yes_no ? "아니오" : "취소";
  // The text goes in as an argument of "%s", so a percent sign in it, as in "50% done", is shown
  // as written and not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent_of(*this, d.parent), GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                             GTK_BUTTONS_NONE, "%s", d.text.c_str());
  if (d.buttons != MessageDialog::Buttons::ok)
    gtk_dialog_add_button(GTK_DIALOG(dialog), cancel.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), ok.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  if (!d.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), d.title.c_str());
  // The signal carries only a plain pointer, so the callback moves to the heap. The closure owns
  // it from here: the notifier passed at the connection deletes it when the closure goes.
  auto* holder = new DialogDone(std::move(done));
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkDialog* dlg, gint response, gpointer data) {
        auto* cb = static_cast<DialogDone*>(data);
        // Closing the box with Escape or its close button sends another response, which counts as
        // no.
        const bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES || response == GTK_RESPONSE_ACCEPT;
        // The box is gone before the callback runs, so the callback may open another at once.
        // GObject keeps the running handler's closure until it returns, so cb can still be read
        // after this.
        gtk_widget_destroy(GTK_WIDGET(dlg));
        if (*cb) {
          // The callback is moved out and the slot cleared before the call, so a second response
          // finds nothing to call and the caller hears one answer at most.
          DialogDone once = std::move(*cb);
          *cb = nullptr;
          once(yes);
        }
      }),
      holder, [](gpointer data, GClosure*) { delete static_cast<DialogDone*>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

void Core::file_dialog(FileDialog d, FileDialogDone done) {
  // Saving is tested first, so a description that sets both save and directory gets a save dialog.
  const GtkFileChooserAction action = d.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : d.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(d.title.empty() ? nullptr : d.title.c_str(), parent_of(*this, d.parent), action,
                                  nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, d.multiple);
  if (d.save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (!d.default_path.empty()) {
    // A default path that is a folder, such as /work/notes, is simply opened. Otherwise
    // /work/notes/a.txt opens /work/notes and, when saving, offers a.txt as the name. A bare a.txt
    // has no parent, so the starting folder is left to GTK. A path that cannot be examined is
    // treated as no folder.
    std::filesystem::path p(d.default_path);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(fc, p.c_str());
    } else {
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
      if (d.save) gtk_file_chooser_set_current_name(fc, p.filename().c_str());
    }
  }
  for (const auto& [name, extensions] : d.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    // Extensions are expected without their dot: "pdf" becomes the pattern "*.pdf".
    for (const auto& e : extensions) gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  auto* holder = new FileDialogDone(std::move(done));
  g_signal_connect_data(
      chooser, "response",
      G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
        auto* cb = static_cast<FileDialogDone*>(data);
        // Stays without a value on any response but accept, so the callback can tell a cancelled
        // dialog from a list of paths.
        std::optional<std::vector<std::string>> paths;
        if (response == GTK_RESPONSE_ACCEPT) {
          paths.emplace();
          // GTK hands over both the list and each name in it, so every name is copied and freed in
          // the loop and the list's nodes after it.
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
          for (GSList* f = files; f; f = f->next) {
            paths->emplace_back(static_cast<char*>(f->data));
            g_free(f->data);
          }
          g_slist_free(files);
        }
        if (*cb) {
          FileDialogDone once = std::move(*cb);
          *cb = nullptr;
          once(std::move(paths));
        }
        // A native chooser is no widget that a parent keeps; this drops the reference its creation
        // gave, and comes last because the paths are read from it above.
        g_object_unref(native);
      }),
      holder, [](gpointer data, GClosure*) { delete static_cast<FileDialogDone*>(data); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Reports what the latest finished notification thread recorded and asks no server itself. That
// thread writes the value, hence the mutex.
std::optional<bool> Core::notification_server() {
  std::lock_guard lock(notify_mu);
  return notify_server_seen;
}

void DesktopShell::notify(Notification n) {
  // The thread may outlive the shell, so it holds the core weakly and takes its own copies of all
  // the text it needs.
  std::weak_ptr<Core> weak = core_;
  // The identifier and name the description gives, unless the options name
  // their own.
  auto policy = builtin_policy();
  std::string app_id = !core_->options.app_id.empty() ? core_->options.app_id : policy ? policy->identifier : "";
  std::string app_name = !core_->options.app_name.empty() ? core_->options.app_name
                         : policy && !policy->app_name.empty() ? policy->app_name
                                                               : "quillstone";
  std::thread([weak, n = std::move(n), app_id = std::move(app_id), app_name = std::move(app_name)] {
    bool shown = false;
    {
      // libnotify keeps process-wide state: one notification at a time.
      std::lock_guard lock(notify_lock());
      // Once the library is initialised the name is not used again, so later calls keep the first
      // one. If initialising fails, shown stays false and is recorded as such.
      if (notify_is_initted() || notify_init(app_name.c_str())) {
        NotifyNotification* note = notify_notification_new(n.title.c_str(), n.body.c_str(), nullptr);
        // The new variant is floating and the hint takes it over, so it is not released here.
        if (!app_id.empty() && !runs_from_build_folder())
          notify_notification_set_hint(note, "desktop-entry", g_variant_new_string(app_id.c_str()));
        if (n.sound) notify_notification_set_hint(note, "sound-name", g_variant_new_string("message-new-instant"));
        GError* error = nullptr;
        // This waits for the notification server's reply, which is why it must not run on the GTK
        // thread.
        shown = notify_notification_show(note, &error);
        if (error) g_error_free(error);
        g_object_unref(note);
      }
    }
    if (auto core = weak.lock()) {
      std::lock_guard lock(core->notify_mu);
      core->notify_server_seen = shown;
    }
  }).detach();
}

namespace {

std::vector<GtkWidget*> showing_message_boxes() {
  std::vector<GtkWidget*> out;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w; w = w->next)
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      out.push_back(GTK_WIDGET(w->data));
  // Only the list is owned; the widgets in it still belong to GTK.
  g_list_free(all);
  // The list holds the newest first.
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<std::string> DesktopShell::message_boxes_for_tests() const {
  // No answer from the GTK thread gives an empty list, which looks the same as no box showing.
  auto r = core_->call([] {
    std::vector<std::string> texts;
    for (GtkWidget* d : showing_message_boxes()) {
      gchar* text = nullptr;
      // The property is read as a fresh copy, to be freed after use.
      g_object_get(d, "text", &text, nullptr);
      texts.emplace_back(text ? text : "");
      g_free(text);
    }
    return texts;
  });
  return r ? *r : std::vector<std::string>{};
}

std::vector<std::string> DesktopShell::message_box_buttons_for_tests() const {
  auto r = core_->call([] {
    std::vector<std::string> labels;
    auto boxes = showing_message_boxes();
    if (boxes.empty()) return labels;
    // The order is fixed, cancel before OK, whatever the box's layout. A box with only an OK
    // button gives one label.
    for (gint response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK}) {
      GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(boxes.front()), response);
      if (b && GTK_IS_BUTTON(b)) labels.emplace_back(gtk_button_get_label(GTK_BUTTON(b)));
    }
    return labels;
  });
  return r ? *r : std::vector<std::string>{};
}

bool DesktopShell::answer_message_box_for_tests(bool accept) {
  auto r = core_->call([accept] {
    auto boxes = showing_message_boxes();
    if (boxes.empty()) return false;
    // The response signal runs its handler inside this call, so the box is destroyed and its
    // callback has run before true is returned.
    gtk_dialog_response(GTK_DIALOG(boxes.front()), accept ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
    return true;
  });
  return r && *r;
}

}  // namespace qs
