#include "shell/opener_plugin.h"

#include <algorithm>
#include <vector>

#include "core/path_text.h"
#include "platform/file_system.h"
#include "platform/opener.h"
#include "shell/access_rules.h"

namespace veloxa::shell {
namespace {

void launch(commands::TaskRunner& tasks, std::string target, commands::ReplyFn reply) {
  tasks.spawn([target = std::move(target), reply = std::move(reply)] {
    auto opened = platform::open_with_default_app(target);
    if (opened) reply({.ok = true, .value = nullptr});
    else reply({.ok = false, .value = Json(std::move(opened).error())});
  });
}

}  // namespace

std::string OpenerPlugin::url_not_allowed_text(std::string_view url) {
  return "Not allowed to open url " + std::string(url) + ": only http, https, mailto and tel addresses are opened";
}

bool OpenerPlugin::handle(PluginCall& call) {
  if (call.command == "open_url") {
    open_url(call);
    return true;
  }
  if (call.command == "reveal_item_in_dir") {
    reveal_item_in_dir(call);
    return true;
  }
  return false;
}

void OpenerPlugin::open_url(PluginCall& call) {
  const auto* url = text_argument(call.args, "url");
  if (url == nullptr) return call.reject(bad_argument_text(call, "url", "an address"));
  const auto with = call.args.find("with");
  if (with != call.args.end() && !with->is_null())
    return call.reject("Not allowed to open url " + *url + " with a named program");
  if (!opener_url_in_scope(*url)) return call.reject(url_not_allowed_text(*url));
  launch(tasks_, *url, std::move(call.reply));
}

void OpenerPlugin::reveal_item_in_dir(PluginCall& call) {
  // One path ("path") or a list of them ("paths"); the folders holding them are shown.
  std::vector<std::string> texts;
  if (const auto* one = text_argument(call.args, "path")) texts.push_back(*one);
  const auto many = call.args.find("paths");
  if (many != call.args.end() && many->is_array()) {
    for (const auto& item : *many) {
      if (!item.is_string()) return call.reject(bad_argument_text(call, "paths", "a list of paths"));
      texts.push_back(item.get<std::string>());
    }
  }
  if (texts.empty()) return call.reject(bad_argument_text(call, "paths", "a list of paths"));

  std::vector<std::string> folders;
  for (const auto& text : texts) {
    const auto path = text_to_path(text);
    // The folder shown is the parent of the path as the system resolves it (links, ".."
    // and a trailing "/" included), so what was checked is what is opened.
    const auto resolved = platform::canonical_path(path);
    if (!path.is_absolute() || !resolved) return call.reject("Path does not exist or is not absolute: " + text);
    const auto folder_text = resolved.value().parent_path().string();
    if (std::find(folders.begin(), folders.end(), folder_text) == folders.end()) folders.push_back(folder_text);
  }
  // Every folder is opened; the call answers when the last launcher has finished.
  auto reply = std::move(call.reply);
  tasks_.spawn([folders = std::move(folders), reply = std::move(reply)] {
    for (const auto& folder : folders) {
      auto opened = platform::open_with_default_app(folder);
      if (!opened) return reply({.ok = false, .value = Json(std::move(opened).error())});
    }
    reply({.ok = true, .value = nullptr});
  });
}

}  // namespace veloxa::shell
