/*
 * Builds GTK message and file dialogs from the plugin's requests and hands each answer to its
 * callback. Each callback lives in a heap object owned by the response signal's closure, whose
 * destroy notify deletes it once the closure is released. The response handler moves the callback
 * out before destroying or unreffing the dialog, because that teardown can free the heap object.
 * It then calls the callback.
 */
#include "shell/gtk/gtk_dialogs.h"

#include <memory>

#include "platform/file_system.h"

namespace veloxa::shell::gtk {
namespace {

// Any other kind, empty included, shows as information.
GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// The labels map a response number back to its button text after the request is gone.
struct MessageAnswer {
  std::vector<std::string> labels;
  std::function<void(std::string)> done;
};

struct FileAnswer {
  std::function<void(std::vector<std::filesystem::path>)> done;
};

}  // namespace

void GtkDialogHost::show_message(MessageDialogRequest request, std::function<void(std::string)> done) {
  // Only the requested buttons appear. The message goes through "%s", so a percent sign in it is
  // shown rather than read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             message_type(request.kind), GTK_BUTTONS_NONE, "%s", request.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title ? request.title->c_str() : "Veloxa");
  // Each button's response id is its index, which the handler uses to find its label.
  for (std::size_t i = 0; i < request.buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons[i].c_str(), static_cast<gint>(i));

  auto* answer = new MessageAnswer{std::move(request.buttons), std::move(done)};
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        auto* a = static_cast<MessageAnswer*>(data);
        // A button answers its own label; closing the box otherwise answers the last
        // (declining) one.
        const bool pressed = response >= 0 && static_cast<std::size_t>(response) < a->labels.size();
        // With buttons {"Yes","No"}, response 0 answers "Yes". A negative response, such as
        // closing the box, answers "No".
        std::string label = pressed ? a->labels[static_cast<std::size_t>(response)] : a->labels.back();
        auto done_fn = std::move(a->done);
        a->done = nullptr;
        gtk_widget_destroy(GTK_WIDGET(self));
        // The answer is given only after the box is destroyed.
        if (done_fn) done_fn(std::move(label));
      }),
      answer, [](gpointer data, GClosure*) { delete static_cast<MessageAnswer*>(data); }, G_CONNECT_DEFAULT);
  gtk_widget_show_all(dialog);
}

void GtkDialogHost::show_file_dialog(FileDialogRequest request,
                                     std::function<void(std::vector<std::filesystem::path>)> done) {
  // save wins over directory, so a request with both opens a save chooser.
  const GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = request.title ? request.title->c_str() : nullptr;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title, parent_, action, request.save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_select_multiple(files, request.multiple);
  // Saving asks before replacing an existing file.
  if (request.save) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  const std::filesystem::path home = g_get_home_dir();
  // An empty start folder leaves the choice of starting folder to GTK.
  if (const auto start = dialog_start_folder(request, home); !start.empty())
    gtk_file_chooser_set_current_folder(files, start.c_str());
  // The suggested name is the default path's last part, and only when platform::is_folder says the
  // path is not a folder: for /home/u/notes.txt the name field reads notes.txt.
  if (request.save && request.default_path && request.default_path->has_filename() &&
      !platform::is_folder(*request.default_path))
    gtk_file_chooser_set_current_name(files, request.default_path->filename().c_str());
  for (const auto& filter : request.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    // Extensions come without the dot: "png" becomes the pattern *.png.
    for (const auto& extension : filter.extensions) gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    gtk_file_chooser_add_filter(files, gtk_filter);
  }

  auto* answer = new FileAnswer{std::move(done)};
  g_signal_connect_data(
      chooser, "response",
      G_CALLBACK(+[](GtkNativeDialog* self, gint response, gpointer data) {
        auto* a = static_cast<FileAnswer*>(data);
        std::vector<std::filesystem::path> chosen;
        // Cancel, or any other response, answers an empty list.
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(self));
          for (GSList* it = names; it != nullptr; it = it->next) {
            // Each name is copied into a path and then freed, and the list itself is freed after
            // the loop.
            chosen.emplace_back(static_cast<const char*>(it->data));
            g_free(it->data);
          }
          g_slist_free(names);
        }
        auto done_fn = std::move(a->done);
        a->done = nullptr;
        // Drops the reference taken by gtk_file_chooser_native_new.
        g_object_unref(self);
        if (done_fn) done_fn(std::move(chosen));
      }),
      answer, [](gpointer data, GClosure*) { delete static_cast<FileAnswer*>(data); }, G_CONNECT_DEFAULT);
  // Returns at once; the answer arrives through the response signal.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace veloxa::shell::gtk
