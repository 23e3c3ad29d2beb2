#pragma once

#include <gtk/gtk.h>

#include "shell/dialog_plugin.h"

namespace veloxa::shell::gtk {

// The dialog plugin's native dialogs: GtkMessageDialog with the requested buttons and
// GtkFileChooserNative for folders and files, modal to the main window. Called and
// answered on the main thread; neither blocks the main loop.
class GtkDialogHost : public DialogHost {
 public:
  void set_parent(GtkWindow* parent) { parent_ = parent; }

  void show_message(MessageDialogRequest request, std::function<void(std::string)> done) override;
  void show_file_dialog(FileDialogRequest request,
                        std::function<void(std::vector<std::filesystem::path>)> done) override;

 private:
  GtkWindow* parent_ = nullptr;
};

}  // namespace veloxa::shell::gtk
