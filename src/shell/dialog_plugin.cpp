/*
 * Turns the page's dialog plugin calls into native dialogs: the read functions validate the JSON
 * arguments into request records, and DialogPlugin::handle passes each record to its DialogHost
 * with a callback that answers the call later. Malformed arguments are rejected before any dialog
 * opens.
 */
#include "shell/dialog_plugin.h"

#include "core/path_text.h"
#include "platform/file_system.h"
#include "shell/window_plugin.h"

namespace veloxa::shell {
namespace {

// Copies the text under key, or nullopt when text_argument finds none there.
std::optional<std::string> optional_text(const JsonIn& object, const char* key) {
  const auto* text = text_argument(object, key);
  return text == nullptr ? std::nullopt : std::optional(*text);
}

// The buttons of a message box: a preset name, or one of the custom forms holding the
// labels ({"OkCustom": ok}, {"OkCancelCustom": [ok, cancel]}, {"YesNoCancelCustom": [...]}).
Result<std::vector<std::string>, std::string> read_buttons(const JsonIn& args) {
  using Buttons = Result<std::vector<std::string>, std::string>;
  const auto it = args.find("buttons");
  if (it == args.end() || it->is_null()) return Buttons::success({"Ok"});
  if (it->is_string()) {
    const auto& preset = it->get_ref<const std::string&>();
    if (preset == "Ok") return Buttons::success({"Ok"});
    if (preset == "OkCancel") return Buttons::success({"Ok", "Cancel"});
    if (preset == "YesNo") return Buttons::success({"Yes", "No"});
    if (preset == "YesNoCancel") return Buttons::success({"Yes", "No", "Cancel"});
    return Buttons::failure("unknown message buttons " + preset);
  }
  // A custom form is an object with exactly one key; an unknown key, or labels that are not
  // exactly two or three strings, falls through to the failure below.
  if (it->is_object() && it->size() == 1) {
    const auto first = it->begin();
    const std::string& form = first.key();
    const JsonIn& labels = first.value();
    const auto all_text = [](const JsonIn& list, std::size_t count) {
      if (!list.is_array() || list.size() != count) return false;
      for (const auto& label : list) {
        if (!label.is_string()) return false;
      }
      return true;
    };
    if (form == "OkCustom" && labels.is_string()) return Buttons::success({labels.get<std::string>()});
    if (form == "OkCancelCustom" && all_text(labels, 2))
      return Buttons::success(labels.get<std::vector<std::string>>());
    if (form == "YesNoCancelCustom" && all_text(labels, 3))
      return Buttons::success(labels.get<std::vector<std::string>>());
  }
  // Any other JSON, such as a number or a two-key object, is refused with its dumped text in the
  // message.
  return Buttons::failure("invalid message buttons " + it->dump());
}

std::vector<FileFilter> read_filters(const JsonIn& options) {
  std::vector<FileFilter> filters;
  const auto it = options.find("filters");
  // A missing or non-array filters entry gives no filters; non-object items are skipped, a missing
  // name becomes empty, non-string extensions are dropped, and a filter left with no extensions is
  // still kept.
  if (it == options.end() || !it->is_array()) return filters;
  for (const auto& item : *it) {
    if (!item.is_object()) continue;
    FileFilter filter{.name = optional_text(item, "name").value_or(""), .extensions = {}};
    const auto extensions = item.find("extensions");
    if (extensions != item.end() && extensions->is_array()) {
      for (const auto& extension : *extensions) {
        if (extension.is_string()) filter.extensions.push_back(extension.get<std::string>());
      }
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

}  // namespace

Result<MessageDialogRequest, std::string> read_message_request(const JsonIn& args) {
  using Read = Result<MessageDialogRequest, std::string>;
  // The message is checked before the buttons, so a call wrong in both reports the missing
  // message.
  const auto* message = text_argument(args, "message");
  if (message == nullptr) return Read::failure("invalid args `message` for command `plugin:dialog|message`: expected a text");
  auto buttons = read_buttons(args);
  if (!buttons) return Read::failure(std::move(buttons).error());
  MessageDialogRequest request{.message = *message, .title = optional_text(args, "title"), .kind = "info",
                               .buttons = std::move(buttons).value()};
  // An absent kind keeps the default info; any kind other than info, warning or error is refused.
  if (const auto kind = optional_text(args, "kind")) {
    if (*kind != "info" && *kind != "warning" && *kind != "error") return Read::failure("unknown message kind " + *kind);
    request.kind = *kind;
  }
  return Read::success(std::move(request));
}

Result<FileDialogRequest, std::string> read_file_request(const JsonIn& args, bool save) {
  using Read = Result<FileDialogRequest, std::string>;
  FileDialogRequest request{.save = save};
  const auto options_it = args.find("options");
  // Absent or null options give the defaults, with only the save flag set; a save dialog never
  // reads directory or multiple.
  if (options_it == args.end() || options_it->is_null()) return Read::success(std::move(request));
  if (!options_it->is_object()) return Read::failure("dialog options must be an object");
  const auto& options = *options_it;
  // True only for a JSON boolean true; a string or number under the key counts as false.
  const auto flag = [&](const char* key) {
    const auto it = options.find(key);
    return it != options.end() && it->is_boolean() && it->get<bool>();
  };
  if (!save) {
    request.directory = flag("directory");
    request.multiple = flag("multiple");
  }
  request.title = optional_text(options, "title");
  if (const auto path = optional_text(options, "defaultPath")) request.default_path = text_to_path(*path);
  request.filters = read_filters(options);
  return Read::success(std::move(request));
}

std::filesystem::path dialog_start_folder(const FileDialogRequest& request, const std::filesystem::path& home) {
  if (request.default_path) {
    const auto& path = *request.default_path;
    if (platform::is_folder(path)) return path;
    // Only a file chooser falls back to the parent: /a/clip.mp4, not a folder, with /a a folder,
    // opens in /a; a folder chooser, or a bare name with no parent, opens in home.
    if (!request.directory && path.has_parent_path() && platform::is_folder(path.parent_path()))
      return path.parent_path();
  }
  return home;
}

bool DialogPlugin::handle(PluginCall& call) {
  const bool is_message = call.command == "message";
  const bool is_file = call.command == "open" || call.command == "save";
  // Other commands return false without answering the call; each path below returns true once the
  // call is answered or passed to the host.
  if (!is_message && !is_file) return false;
  if (host_ == nullptr) {
    call.reject(needs_window_text(call.full_name));
    return true;
  }
  if (is_message) {
    auto request = read_message_request(call.args);
    if (!request) {
      call.reject(std::move(request).error());
      return true;
    }
    // The reply is moved into the callback, which answers with the pressed label whenever the host
    // calls it.
    host_->show_message(std::move(request).value(),
                        [reply = std::move(call.reply)](std::string pressed) {
                          reply({.ok = true, .value = Json(std::move(pressed))});
                        });
    return true;
  }
  const bool save = call.command == "save";
  auto request = read_file_request(call.args, save);
  if (!request) {
    call.reject(std::move(request).error());
    return true;
  }
  // The multiple flag is read before the request is moved into the host, so the callback knows
  // whether to answer a list.
  const bool many = request.value().multiple;
  host_->show_file_dialog(std::move(request).value(),
                          [reply = std::move(call.reply), many](std::vector<std::filesystem::path> chosen) {
                            // No chosen path answers null; a single-choice dialog answers only the
                            // first path as text, and a multiple one answers an array of texts.
                            if (chosen.empty()) return reply({.ok = true, .value = nullptr});
                            if (!many) return reply({.ok = true, .value = Json(path_to_text(chosen.front()))});
                            Json list = Json::array();
                            for (const auto& path : chosen) list.push_back(path_to_text(path));
                            reply({.ok = true, .value = std::move(list)});
                          });
  return true;
}

}  // namespace veloxa::shell
