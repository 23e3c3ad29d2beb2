#include "shell/opener_plugin.h"

#include <algorithm>
#include <vector>

#include "core/path_text.h"
#include "platform/file_system.h"
#include "platform/opener.h"
#include "shell/access_rules.h"

namespace veloxa::shell {
namespace {

// Opens each target in turn on a task of its own. The call answers when the last
// launcher has finished, with the first launcher's failure, or with the failure's text
// when the task fails or cannot start.
void launch(commands::TaskRunner& tasks, std::vector<std::string> targets, commands::ReplyFn reply) {
  auto answer = commands::answer_once(std::move(reply));
  tasks.spawn(
      [answer, targets = std::move(targets)] {
        for (const auto& target : targets) {
          auto opened = platform::open_with_default_app(target);
          if (!opened) return answer({.ok = false, .value = Json(std::move(opened).error())});
        }
        answer({.ok = true, .value = nullptr});
      },
      [answer](const std::string& failure) { answer({.ok = false, .value = Json(failure)}); });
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
  launch(tasks_, {*url}, std::move(call.reply));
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
  launch(tasks_, std::move(folders), std::move(call.reply));
}

}  // namespace veloxa::shell
