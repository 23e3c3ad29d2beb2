#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "shell/plugin.h"

namespace veloxa::shell {

// A message box: its text, optional title and kind, and the button labels in order
// (the accepting button first). Dismissing the box answers the last label.
struct MessageDialogRequest {
  std::string message;
  std::optional<std::string> title;
  std::string kind = "info";  // info, warning or error
  std::vector<std::string> buttons;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// A file or folder chooser: open (files or folders, one or many) or save.
struct FileDialogRequest {
  bool save = false;
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> title;
  std::optional<std::filesystem::path> default_path;
  std::vector<FileFilter> filters;
};

// The folder a file or folder dialog opens in: the requested path when it is a folder;
// for a file dialog, the folder that holds the requested file; otherwise `home`. A
// dialog given no folder opens on an empty "Recent" view where nothing can be chosen.
std::filesystem::path dialog_start_folder(const FileDialogRequest& request, const std::filesystem::path& home);

// Shows native dialogs; each answer arrives once, on the window's thread.
class DialogHost {
 public:
  virtual ~DialogHost() = default;
  virtual void show_message(MessageDialogRequest request, std::function<void(std::string pressed)> done) = 0;
  // Answers the chosen paths; none when the user cancelled.
  virtual void show_file_dialog(FileDialogRequest request,
                                std::function<void(std::vector<std::filesystem::path>)> done) = 0;
};

// Reads the arguments of "plugin:dialog|message" and "|open" / "|save"; a failure is the
// rejection text.
Result<MessageDialogRequest, std::string> read_message_request(const JsonIn& args);
Result<FileDialogRequest, std::string> read_file_request(const JsonIn& args, bool save);

// "plugin:dialog|message", "|open" and "|save". Without a host (the headless host) every
// command is refused with a text saying so.
class DialogPlugin : public Plugin {
 public:
  explicit DialogPlugin(DialogHost* host) : host_(host) {}

  [[nodiscard]] std::string_view name() const override { return "dialog"; }
  bool handle(PluginCall& call) override;

 private:
  DialogHost* host_;
};

}  // namespace veloxa::shell
